#include "fmp/table_builder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "fmp/item_decoder.hpp"
#include "fmp/mac_roman.hpp"
#include "fmp/packed_values.hpp"

namespace morvelan::fmp {
namespace {

constexpr std::uint32_t kNameItem = 1;
constexpr std::uint32_t kTypeItem = 2;
constexpr std::uint32_t kRefusedRecordPathField = 252;

// The path 3, 5, i holds field definition i; 5, r and 5, r, f hold record r's values.
bool is_field_definition_path(const detail::PathHead& path) {
  return path.depth == 3 && path.head[0] == 3 && path.head[1] == 5;
}
bool is_record_path(const detail::PathHead& path) { return path.depth == 2 && path.head[0] == 5; }
bool is_record_field_path(const detail::PathHead& path) { return path.depth == 3 && path.head[0] == 5; }

// A name or type item filed under a field definition's path.
struct FieldItem {
  std::uint32_t index = 0;
  std::uint32_t number = 0;
  ByteView data;
};

// The order in which a record's items are packed: by record, field, form and
// number, so that a field's FieldPath items lie in the order they are joined.
// Segments of a long text can be met out of order (their blocks need not lie in
// the order they were written), and their numbers put them back in place.
inline bool item_order(const RecordItem& a, const RecordItem& b) {
  if (a.record != b.record) return a.record < b.record;
  if (a.field != b.field) return a.field < b.field;
  if (a.form != b.form) return a.form < b.form;
  return a.number < b.number;
}

// A record whose values have so far all come as RecordPath items in strictly
// ascending field order, the usual case. Each value is written in its packed
// form as its item comes; the value count and the index are put in front when
// the record is packed into the store.
class DirectRecord {
 public:
  struct Value {
    std::uint32_t field = 0;
    std::uint32_t offset = 0;  // from the first value; a record of at most 255 values of up to 65,535 bytes fits
    ByteView data;
  };

  DirectRecord() : bytes_(kInitialBytes) {}

  bool empty() const { return count_ == 0; }
  std::span<const Value> values() const { return {values_.data(), count_}; }
  // True when a value for `field` can be added: a RecordPath item's number is
  // at most 255, so a strictly ascending record never outgrows the values.
  bool takes(std::uint32_t field) const {
    return count_ == 0 || (field > values_[count_ - 1].field && count_ < values_.size());
  }

  void add(std::uint32_t field, ByteView data) {
    const std::size_t room = detail::kMaxHeadAndGapSize + data.size() * kMaxUtf8PerByte;
    if (bytes_.size() - used_ < room) [[unlikely]]
      bytes_.resize(std::max(2 * bytes_.size(), used_ + room));
    const std::uint64_t next_field = count_ == 0 ? 0 : std::uint64_t{values_[count_ - 1].field} + 1;
    values_[count_++] = {field, static_cast<std::uint32_t>(used_), data};
    std::uint8_t* const end =
        detail::write_value(bytes_.data() + used_, field - next_field, data.size(),
                            [&](std::uint8_t* text_at) { return write_mac_roman_text(text_at, data); });
    used_ = static_cast<std::size_t>(end - bytes_.data());
  }

  // Packs the values into `store` and starts over.
  FieldValues pack(ValueStore& store) {
    const std::size_t entries = detail::index_entry_count(count_);
    std::uint8_t* const packed = store.allocate(detail::varint_size(count_) + entries * detail::kIndexEntrySize + used_);
    std::uint8_t* out = detail::write_varint(packed, count_);
    for (std::size_t j = 1; j <= entries; ++j) {
      const std::size_t i = j * detail::kIndexStride;
      out = detail::write_index_entry(out, values_[i - 1].field, values_[i].offset);
    }
    std::memcpy(out, bytes_.data(), used_);
    clear();
    return FieldValues(packed);
  }

  void clear() {
    count_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kInitialBytes = 4096;

  std::array<Value, 256> values_;
  std::size_t count_ = 0;
  std::vector<std::uint8_t> bytes_;  // the packed values, `used_` bytes of it
  std::size_t used_ = 0;
};

// Packs records from their items, keeping its scratch space from one record to
// the next.
class RecordPacker {
 public:
  RecordPacker(ValueStore& store, RecordList& records) : store_(store), records_(records) {}

  // Packs the records of `items`; `in_order` tells that they are already in
  // item order.
  void add(std::span<RecordItem> items, bool in_order = false);
  // Packs `direct` as the record `id` and starts it over.
  void add(std::uint32_t id, DirectRecord& direct) {
    largest_field_ = std::max(largest_field_, direct.values().back().field);
    records_.push_back({id, direct.pack(store_)});
  }
  // The largest field number of any value packed so far, 0 when there is none.
  std::uint32_t largest_field() const { return largest_field_; }

 private:
  // One field's value and where it comes from: the joined FieldPath items of
  // `items`, or the single RecordPath item `record_path`.
  struct Source : detail::ValueShape {
    std::span<const RecordItem> items;
    const RecordItem* record_path = nullptr;
  };

  void add_record(std::span<const RecordItem> items);
  static std::uint8_t* write_text(const Source& source, std::uint8_t* out);

  ValueStore& store_;
  RecordList& records_;
  std::vector<Source> sources_;
  std::uint32_t largest_field_ = 0;
};

// Keeps the items that the table is made of and drops every other one.
//
// Record items usually arrive record by record in ascending record number; each
// record is then finished as soon as the next one begins, so only one record's
// items are held at a time, and a record whose values all come as RecordPath
// items in ascending field order is packed as they come. An item that goes back
// to a lower record number stops that: the caller then files everything again
// with streaming off, which holds every record item until the end.
class TableItems {
 public:
  TableItems(bool stream_records, std::size_t record_bound)
      : stream_records_(stream_records), store_(std::make_shared<ValueStore>()), packer_(*store_, records_) {
    records_.reserve(record_bound);
  }
  TableItems(const TableItems&) = delete;
  TableItems& operator=(const TableItems&) = delete;

  void operator()(const detail::PathHead& path, const PathKey& key, ByteView data) {
    if (key.kind != PathKey::Kind::Number) return;
    const std::uint32_t number = key.number;
    if (is_record_path(path)) {
      if (number != 0 && number != kRefusedRecordPathField) add_record_path_item(path.head[1], number, data);
    } else if (is_field_definition_path(path)) {
      if (number == kNameItem || number == kTypeItem) fields_.push_back({path.head[2], number, data});
    } else if (is_record_field_path(path)) {
      // Empty data adds nothing to the joined bytes, so it can be dropped here.
      if (number != 0 && path.head[2] != 0 && !data.empty())
        add_record_item({path.head[1], path.head[2], RecordItem::Form::FieldPath, number, data});
    }
  }

  bool went_back() const { return went_back_; }
  std::vector<FieldItem>& fields() { return fields_; }

  // The records and the store that holds their values, with the values above
  // `largest_field` left out.
  std::pair<RecordList, std::shared_ptr<ValueStore>> take_records(std::uint32_t largest_field) {
    finish_record();
    if (packer_.largest_field() > largest_field) drop_fields_above(largest_field);
    return {std::move(records_), std::move(store_)};
  }

 private:
  void add_record_path_item(std::uint32_t record, std::uint32_t field, ByteView data) {
    if (direct_open_ && record == current_record_ && direct_.takes(field)) [[likely]] {
      direct_.add(field, data);
      return;
    }
    add_record_item({record, field, RecordItem::Form::RecordPath, field, data});
  }

  void add_record_item(const RecordItem& item) {
    if (went_back_) return;
    if (stream_records_ && (!any_record_ || item.record != current_record_)) {
      if (any_record_ && item.record < current_record_) {
        went_back_ = true;
        direct_open_ = false;
        return;
      }
      finish_record();
      any_record_ = true;
      current_record_ = item.record;
      if (item.form == RecordItem::Form::RecordPath) {
        direct_open_ = true;
        direct_.add(item.field, item.data);
        return;
      }
    } else if (direct_open_) {
      hand_over_direct();
    }
    if (pending_in_order_ && !pending_.empty() && item_order(item, pending_.back())) pending_in_order_ = false;
    pending_.push_back(item);
  }

  // The current record's values no longer come in order: its items so far go
  // the general way.
  void hand_over_direct() {
    for (const DirectRecord::Value& value : direct_.values())
      pending_.push_back({current_record_, value.field, RecordItem::Form::RecordPath, value.field, value.data});
    direct_.clear();
    direct_open_ = false;
  }

  void finish_record() {
    if (direct_open_) {
      packer_.add(current_record_, direct_);
      direct_open_ = false;
    } else if (!pending_.empty()) {
      packer_.add(pending_, pending_in_order_);
      pending_.clear();
      pending_in_order_ = true;
    }
  }

  void drop_fields_above(std::uint32_t largest_field);

  bool stream_records_;
  bool went_back_ = false;
  bool any_record_ = false;
  std::uint32_t current_record_ = 0;  // when streaming, the record that is being filed
  bool direct_open_ = false;          // the current record is packed as its items come
  DirectRecord direct_;
  bool pending_in_order_ = true;
  std::vector<FieldItem> fields_;
  std::vector<RecordItem> pending_;
  std::shared_ptr<ValueStore> store_;
  RecordList records_;
  RecordPacker packer_;
};

// Values are only kept for field numbers up to the largest column index. Since
// values are in ascending field order, those above it end each record; a
// record that has any is packed anew without them, or left out when none remain.
void TableItems::drop_fields_above(std::uint32_t largest_field) {
  RecordList kept_records;
  kept_records.reserve(records_.size());
  std::vector<FieldValue> kept;
  for (const Record record : records_) {
    kept.clear();
    bool any_above = false;
    for (const FieldValue& value : record.values) {
      if (value.field > largest_field) {
        any_above = true;
        break;
      }
      kept.push_back(value);
    }
    if (!any_above) kept_records.push_back(record);
    else if (!kept.empty()) kept_records.push_back({record.id, pack_values(*store_, kept)});
  }
  records_ = std::move(kept_records);
}

void file_payloads(std::span<const ByteView> payloads, TableItems& items) {
  for (const ByteView payload : payloads) {
    detail::file_items(payload, items);
    if (items.went_back()) return;
  }
}

std::uint8_t type_code_of(const Bytes& type_record) {
  if (type_record.size() >= 2) return type_record[1];
  return type_record.empty() ? 0 : type_record[0];
}

// One column per field index that has a name item; the last name and the last
// type item filed for an index win.
std::vector<Column> make_columns(std::vector<FieldItem>& items) {
  auto by_index = [](const FieldItem& a, const FieldItem& b) { return a.index < b.index; };
  if (!std::is_sorted(items.begin(), items.end(), by_index)) std::stable_sort(items.begin(), items.end(), by_index);

  std::vector<Column> columns;
  for (auto first = items.begin(); first != items.end();) {
    const auto last = std::find_if(first, items.end(), [&](const FieldItem& item) { return item.index != first->index; });
    const FieldItem* name = nullptr;
    const FieldItem* type = nullptr;
    for (auto it = first; it != last; ++it) (it->number == kNameItem ? name : type) = &*it;
    if (name != nullptr) {
      Column column;
      column.name = decode_mac_roman_text(name->data);
      if (type != nullptr) column.type_record.assign(type->data.begin(), type->data.end());
      column.index = first->index;
      column.type_code = type_code_of(column.type_record);
      columns.push_back(std::move(column));
    }
    first = last;
  }
  return columns;
}

// Splits a sorted range into runs of equal `key(item)` and calls visit(run) for each.
template <class Key, class Visit>
void for_each_run(std::span<const RecordItem> items, Key key, Visit visit) {
  const std::size_t n = items.size();
  for (std::size_t first = 0, last; first < n; first = last) {
    const auto run_key = key(items[first]);
    for (last = first + 1; last < n && key(items[last]) == run_key;) ++last;
    visit(items.subspan(first, last - first));
  }
}


void RecordPacker::add(std::span<RecordItem> items, bool in_order) {
  if (!in_order && !std::is_sorted(items.begin(), items.end(), item_order))
    std::stable_sort(items.begin(), items.end(), item_order);
  for_each_run(items, [](const RecordItem& item) { return item.record; },
               [&](std::span<const RecordItem> record_items) { add_record(record_items); });
}

// One field's items are sorted RecordPath first, then FieldPath by number. The
// joined FieldPath data wins when it is not empty; otherwise the last RecordPath
// item gives the value.
void RecordPacker::add_record(std::span<const RecordItem> items) {
  sources_.clear();
  for_each_run(items, [](const RecordItem& item) { return item.field; }, [&](std::span<const RecordItem> field_items) {
    Source source;
    std::size_t joined_bytes = 0;
    for (const RecordItem& item : field_items) {
      if (item.form == RecordItem::Form::RecordPath) source.record_path = &item;
      else joined_bytes += item.data.size();
    }
    if (joined_bytes != 0) {
      source.record_path = nullptr;
      source.items = field_items;
    } else if (source.record_path == nullptr) {
      return;
    }
    const std::size_t data_bytes = joined_bytes != 0 ? joined_bytes : source.record_path->data.size();
    source.field = field_items.front().field;
    source.max_length = data_bytes * kMaxUtf8PerByte;
    source.likely_length = data_bytes;
    sources_.push_back(source);
  });
  if (sources_.empty()) return;
  largest_field_ = std::max(largest_field_, sources_.back().field);
  const FieldValues values =
      detail::pack(store_, sources_, [&](std::size_t i, std::uint8_t* out) { return write_text(sources_[i], out); });
  records_.push_back({items.front().record, values});
}

std::uint8_t* RecordPacker::write_text(const Source& source, std::uint8_t* out) {
  if (source.record_path != nullptr) return write_mac_roman_text(out, source.record_path->data);
  for (const RecordItem& item : source.items) {
    if (item.form == RecordItem::Form::FieldPath) out = write_mac_roman_text(out, item.data);
  }
  return out;
}

}  // namespace

void collect_records(std::span<RecordItem> items, ValueStore& store, RecordList& records) {
  RecordPacker(store, records).add(items);
}

// No record can take fewer than four payload bytes of its own: a push of its
// number and a data item.
std::size_t record_bound(std::span<const ByteView> payloads) {
  std::size_t bytes = 0;
  for (const ByteView payload : payloads) bytes += payload.size();
  return bytes / 4;
}

Table build_table(std::span<const ByteView> payloads, const std::optional<std::string>& creator) {
  auto items = std::make_unique<TableItems>(true, record_bound(payloads));
  file_payloads(payloads, *items);
  if (items->went_back()) {
    items.reset();  // drops what streaming built before everything is filed again
    items = std::make_unique<TableItems>(false, record_bound(payloads));
    file_payloads(payloads, *items);
  }

  std::vector<Column> columns = make_columns(items->fields());
  auto [records, store] = items->take_records(columns.empty() ? 0 : columns.back().index);
  Table table(creator ? "Table (" + *creator + ")" : "Table", std::move(columns), std::move(records),
              std::move(store));
  table.mark_values_utf8();  // every value was decoded from Mac OS Roman
  return table;
}

}  // namespace morvelan::fmp
