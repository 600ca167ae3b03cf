/*
 * Stores and reads the packed values of records. read_value and FieldValues::iterator decode one
 * value at a time from a record's packed bytes, and find_value uses the index to jump near the
 * wanted field. RecordList keeps each record as an id and a 32-bit offset from the base of a run,
 * and starts a new run when an address does not fit. ValueStore hands out packed bytes from chunks
 * that grow from 64 KiB to 64 MiB. A Table packs the records it is built from into a store it owns
 * through a shared_ptr.
 */
#include "fmp/table.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "fmp/packed_values.hpp"

namespace morvelan::fmp {
namespace {

// Chunk sizes double from here (64 KiB, 128 KiB, …) and stay at the largest size.
constexpr std::size_t kFirstChunkSize = std::size_t{64} << 10;
constexpr std::size_t kLargestChunkSize = std::size_t{64} << 20;

// The start of the first value and the value count of packed values.
struct PackedStart {
  const std::uint8_t* index = nullptr;
  const std::uint8_t* first_value = nullptr;
  std::size_t count = 0;
};

// With 40 values there are (40 − 1) / 16 = 2 index entries, so the first value begins 24 bytes
// after the count.
PackedStart packed_start(const std::uint8_t* packed) {
  PackedStart start;
  start.count = detail::read_varint(packed);
  start.index = packed;
  start.first_value = packed + detail::index_entry_count(start.count) * detail::kIndexEntrySize;
  return start;
}

// Reads the value at `next` and moves past it; `next_field` is the smallest field number
// it can have, and becomes the one after its own. Kept inline: a returned copy was slow to
// read back.
[[gnu::always_inline]] inline FieldValue read_value(const std::uint8_t*& next, std::uint64_t& next_field) {
  const std::uint64_t head = detail::read_varint(next);
  // An odd head means a gap varint follows: a head of 7 is a 3-byte text with a gap.
  const std::uint64_t gap = (head & 1) != 0 ? detail::read_varint(next) : 0;
  const std::size_t length = head >> 1;
  // If the previous field was 4, next_field is 5, and a gap of 2 gives field 7; without a gap the
  // field is 5.
  const FieldValue value{static_cast<std::uint32_t>(next_field + gap),
                         std::string_view(reinterpret_cast<const char*>(next), length)};
  next += length;
  next_field = std::uint64_t{value.field} + 1;
  return value;
}

}  // namespace

// ---- FieldValues --------------------------------------------------------------------

FieldValues::iterator::iterator(const std::uint8_t* next, std::size_t remaining, std::uint64_t next_field)
    : next_(next), remaining_(remaining), next_field_(next_field) {
  // An iterator with nothing left reads nothing, so it never touches bytes past the last value.
  if (remaining_ != 0) read_current();
}

void FieldValues::iterator::read_current() { current_ = read_value(next_, next_field_); }

FieldValues::iterator& FieldValues::iterator::operator++() {
  // The last step only counts down, without reading past the final value.
  if (--remaining_ != 0) read_current();
  return *this;
}

FieldValues::iterator FieldValues::iterator::operator++(int) {
  iterator before = *this;
  ++*this;
  return before;
}

FieldValues::iterator FieldValues::begin() const {
  if (packed_ == nullptr) return {};
  const PackedStart start = packed_start(packed_);
  return iterator(start.first_value, start.count, 0);
}

// Only the count varint is decoded, not the values.
std::size_t FieldValues::size() const { return packed_ == nullptr ? 0 : packed_start(packed_).count; }

void FieldValues::append_to(std::vector<FieldValue>& out) const {
  if (packed_ == nullptr) return;
  const PackedStart start = packed_start(packed_);
  const std::uint8_t* next = start.first_value;
  std::uint64_t next_field = 0;
  out.reserve(out.size() + start.count);
  for (std::size_t i = 0; i < start.count; ++i) out.push_back(read_value(next, next_field));
}

bool FieldValues::operator==(const FieldValues& other) const {
  // Counts are compared first because this std::equal walks only this side's range.
  return size() == other.size() && std::equal(begin(), end(), other.begin());
}

std::optional<std::string_view> find_value(const Record& record, std::uint32_t field) {
  if (record.values.packed_ == nullptr) return std::nullopt;
  const PackedStart start = packed_start(record.values.packed_);
  // Skip to the last index entry whose value comes after a field below `field`.
  const std::size_t entries = detail::index_entry_count(start.count);
  std::size_t skipped = 0;
  for (std::size_t low = 0, high = entries; low < high;) {
    const std::size_t middle = low + (high - low) / 2;
    if (detail::read_index_entry(start.index, middle).field_before < field) {
      skipped = middle + 1;
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  FieldValues::iterator it(start.first_value, start.count, 0);
  if (skipped != 0) {
    const detail::IndexEntry entry = detail::read_index_entry(start.index, skipped - 1);
    // Entry skipped − 1 describes value skipped × 16, so the iterator resumes there with that many
    // fewer values left and with the field just after field_before.
    it = FieldValues::iterator(start.first_value + entry.offset, start.count - skipped * detail::kIndexStride,
                               std::uint64_t{entry.field_before} + 1);
  }
  for (; it.remaining_ != 0; ++it) {
    // Fields ascend, so the first field at or above the one sought settles the answer.
    if (it->field >= field) return it->field == field ? std::optional(it->text) : std::nullopt;
  }
  return std::nullopt;
}

// ---- RecordList --------------------------------------------------------------------

namespace {
// A record without values still gets an address, so it can take a slot in a run.
constexpr std::uint8_t kNoValues[] = {0};  // packed values with a count of 0
}  // namespace

void RecordList::push_back(const Record& record) {
  const std::uint8_t* const packed = record.values.packed_ != nullptr ? record.values.packed_ : kNoValues;
  // Addresses are compared as numbers: the values may lie in another chunk than the run's.
  const auto at = reinterpret_cast<std::uintptr_t>(packed);
  const auto base = runs_.empty() ? 0 : reinterpret_cast<std::uintptr_t>(runs_.back().base);
  // A new run starts for the first record, for an address below the base, or for one more than
  // 2^32 − 1 above it.
  if (runs_.empty() || at < base || at - base > std::numeric_limits<std::uint32_t>::max()) {
    runs_.push_back({slots_.size(), packed});
    slots_.push_back({record.id, 0});
    return;
  }
  slots_.push_back({record.id, static_cast<std::uint32_t>(at - base)});
}

Record RecordList::record(std::size_t index, std::size_t run) const {
  const Slot slot = slots_[index];
  // run must come from run_of(index), since an offset means something only against its own run's
  // base.
  return {slot.id, FieldValues(runs_[run].base + slot.offset)};
}

std::size_t RecordList::run_of(std::size_t index) const {
  // Runs ascend by first slot: with runs starting at 0 and 500, index 700 finds none after it, so
  // run 1 is chosen.
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                      [](std::size_t i, const Run& run) { return i < run.first; });
  return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

// ---- ValueStore ---------------------------------------------------------------------

ValueStore::~ValueStore() {
  for (const Chunk& chunk : chunks_) detail::release_block(chunk.bytes, chunk.size);
}

std::uint8_t* ValueStore::allocate(std::size_t bytes) {
  // Whatever is left in the old chunk is abandoned once a new chunk is made.
  if (chunks_.empty() || chunks_.back().size - used_ < bytes) {
    const std::size_t grown = chunks_.empty() ? kFirstChunkSize : std::min(2 * chunks_.back().size, kLargestChunkSize);
    // A request larger than the next size gets a chunk of its own size: a 10 MiB request after a
    // 128 KiB chunk gets 10 MiB, not 256 KiB.
    const std::size_t size = std::max(grown, bytes);
    // Reserving first means push_back cannot throw after the block is allocated, so no block is
    // left unowned.
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back({static_cast<std::uint8_t*>(detail::allocate_block(size)), size});
    used_ = 0;
  }
  std::uint8_t* memory = chunks_.back().bytes + used_;
  used_ += bytes;
  return memory;
}

FieldValues pack_values(ValueStore& store, std::span<const FieldValue> values) {
  std::vector<detail::ValueShape> shapes;
  shapes.reserve(values.size());
  // The text is copied unchanged, so its likely and its largest length are both its size, and the
  // head is never moved.
  for (const FieldValue& value : values) shapes.push_back({value.field, value.text.size(), value.text.size()});
  return detail::pack(store, shapes, [&](std::size_t i, std::uint8_t* out) {
    // An empty text may have a null data pointer, which memcpy must not be given.
    if (!values[i].text.empty()) std::memcpy(out, values[i].text.data(), values[i].text.size());
    return out + values[i].text.size();
  });
}

// ---- Table --------------------------------------------------------------------------

Table::Table(std::string table_name, std::vector<Column> table_columns, const std::vector<RecordSpec>& table_records)
    : name(std::move(table_name)), columns(std::move(table_columns)) {
  records.reserve(table_records.size());
  for (const RecordSpec& record : table_records) add_record(record);
}

Table::Table(std::string table_name, std::vector<Column> table_columns, RecordList table_records,
             std::shared_ptr<ValueStore> store)
    : name(std::move(table_name)),
      columns(std::move(table_columns)),
      records(std::move(table_records)),
      store_(std::move(store)) {}

void Table::add_record(const RecordSpec& record) {
  values_are_utf8_ = false;
  // The store is created when the first record is added.
  if (store_ == nullptr) store_ = std::make_shared<ValueStore>();
  records.push_back({record.id, pack_values(*store_, record.values)});
}

const char* type_word(std::uint8_t type_code) {
  switch (type_code) {
    case 1: return "text";
    case 2: return "number";
    // Any other code gives "unknown".
    default: return "unknown";
  }
}

}  // namespace morvelan::fmp
