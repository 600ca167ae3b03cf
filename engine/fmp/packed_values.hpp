#pragma once
// Internal: the packed form of a record's values, written by the reader and by
// hand-built tables, read by FieldValues and find_value.
//
// A record's values are packed as the value count (varint); for a record of
// more than kIndexStride values, an index with one entry per kIndexStride
// values, so that a lookup can skip ahead; then each value in ascending field
// order as a head varint (text length × 2, plus 1 when a gap follows), the gap
// varint (how far the field number lies above the previous one plus 1, the
// first value's "previous plus 1" being 0) and the UTF-8 text. Fields that
// follow one another without a gap thus cost one byte each for short texts.
//
// Index entry j describes value number (j + 1) × kIndexStride: the field
// number of the value before it (u32) and the value's offset from the first
// value (u64), both in the machine's byte order. A varint may carry more
// bytes than its value needs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "fmp/table.hpp"

namespace morvelan::fmp::detail {

inline constexpr std::size_t kIndexStride = 16;
inline constexpr std::size_t kIndexEntrySize = 12;

inline std::size_t varint_size(std::uint64_t value) {
  std::size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

inline std::uint8_t* write_varint(std::uint8_t* out, std::uint64_t value) {
  for (; value >= 0x80; value >>= 7) *out++ = static_cast<std::uint8_t>(value | 0x80);
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

inline std::uint64_t read_varint(const std::uint8_t*& in) {
  std::uint64_t value = *in & 0x7F;
  for (unsigned shift = 7; *in++ & 0x80; shift += 7) value |= std::uint64_t{*in & 0x7Fu} << shift;
  return value;
}

inline std::size_t index_entry_count(std::size_t value_count) {
  return value_count > kIndexStride ? (value_count - 1) / kIndexStride : 0;
}

struct IndexEntry {
  std::uint32_t field_before = 0;
  std::uint64_t offset = 0;
};

inline IndexEntry read_index_entry(const std::uint8_t* index, std::size_t j) {
  IndexEntry entry;
  std::memcpy(&entry.field_before, index + j * kIndexEntrySize, 4);
  std::memcpy(&entry.offset, index + j * kIndexEntrySize + 4, 8);
  return entry;
}

// Writes `value` as a varint of exactly `width` bytes (at least varint_size(value)).
inline std::uint8_t* write_varint(std::uint8_t* out, std::uint64_t value, std::size_t width) {
  for (; width > 1; --width, value >>= 7) *out++ = static_cast<std::uint8_t>(value | 0x80);
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

// What packing needs to know of a value before its text is written.
struct ValueShape {
  std::uint32_t field = 0;
  std::size_t max_length = 0;     // the most bytes of text the value can have
  std::size_t likely_length = 0;  // its length as far as can be told cheaply, at most max_length
};

// The most bytes a value's head and gap varints take: a 64-bit head and a 32-bit gap.
inline constexpr std::size_t kMaxHeadAndGapSize = 10 + 5;

// Writes one packed value at `out` and returns its end: the head with room for
// a text of `likely_length` bytes, the gap when it is not 0, and the text that
// write_text(text_at) writes, which ends where it returns. The rare text that
// needs a longer head is moved up.
template <class WriteText>
std::uint8_t* write_value(std::uint8_t* out, std::uint64_t gap, std::size_t likely_length, WriteText&& write_text) {
  std::size_t head_width = varint_size(likely_length * 2 + 1);
  std::uint8_t* const gap_at = out + head_width;
  std::uint8_t* const text_at = gap != 0 ? write_varint(gap_at, gap) : gap_at;
  std::uint8_t* end = write_text(text_at);
  const std::uint64_t head = static_cast<std::uint64_t>(end - text_at) * 2 + (gap != 0);
  if (varint_size(head) > head_width) [[unlikely]] {
    const std::size_t shift = varint_size(head) - head_width;
    std::memmove(gap_at + shift, gap_at, static_cast<std::size_t>(end - gap_at));
    end += shift;
    head_width += shift;
  }
  write_varint(out, head, head_width);
  return end;
}

// Writes an index entry at `index` and returns the end of it.
inline std::uint8_t* write_index_entry(std::uint8_t* index, std::uint32_t field_before, std::uint64_t offset) {
  std::memcpy(index, &field_before, 4);
  std::memcpy(index + 4, &offset, 8);
  return index + kIndexEntrySize;
}

// Packs `values` (a vector or span of ValueShape or of types derived from it)
// into `store`; write_text(i, out) writes the text of value i (at most
// values[i].max_length bytes) at `out` and returns its end.
template <class Values, class WriteText>
FieldValues pack(ValueStore& store, const Values& values, WriteText&& write_text) {
  const std::size_t entries = index_entry_count(values.size());
  std::size_t bound = varint_size(values.size()) + entries * kIndexEntrySize;
  for (const ValueShape& value : values) bound += kMaxHeadAndGapSize + value.max_length;

  std::uint8_t* const packed = store.allocate(bound);
  std::uint8_t* index = write_varint(packed, values.size());
  std::uint8_t* const first_value = index + entries * kIndexEntrySize;
  std::uint8_t* out = first_value;
  std::uint64_t next_field = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ValueShape& shape = values[i];
    if (i != 0 && i % kIndexStride == 0)
      index = write_index_entry(index, static_cast<std::uint32_t>(next_field - 1),
                                static_cast<std::uint64_t>(out - first_value));
    out = write_value(out, shape.field - next_field, shape.likely_length,
                      [&](std::uint8_t* text_at) { return write_text(i, text_at); });
    next_field = std::uint64_t{shape.field} + 1;
  }
  store.give_back(bound - static_cast<std::size_t>(out - packed));
  return FieldValues(packed);
}

}  // namespace morvelan::fmp::detail
