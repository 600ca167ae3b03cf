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
// value (u64), both in the machine's byte order.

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

// What packing needs to know of a value before its text is written.
struct ValueShape {
  std::uint32_t field = 0;
  std::size_t length = 0;  // bytes of UTF-8 text
};

// Packs the values into `store`; write_text(i, out) writes the text of value i
// (exactly shapes[i].length bytes) at `out`.
template <class WriteText>
FieldValues pack(ValueStore& store, std::span<const ValueShape> shapes, WriteText&& write_text) {
  const std::size_t entries = index_entry_count(shapes.size());
  std::size_t size = varint_size(shapes.size()) + entries * kIndexEntrySize;
  std::uint64_t next_field = 0;
  for (const ValueShape& shape : shapes) {
    const std::uint64_t gap = shape.field - next_field;
    size += varint_size(shape.length * 2 + (gap != 0)) + (gap != 0 ? varint_size(gap) : 0) + shape.length;
    next_field = std::uint64_t{shape.field} + 1;
  }

  std::uint8_t* const packed = store.allocate(size);
  std::uint8_t* index = write_varint(packed, shapes.size());
  std::uint8_t* const first_value = index + entries * kIndexEntrySize;
  std::uint8_t* out = first_value;
  next_field = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (i != 0 && i % kIndexStride == 0) {
      const auto field_before = static_cast<std::uint32_t>(next_field - 1);
      const std::uint64_t offset = static_cast<std::uint64_t>(out - first_value);
      std::memcpy(index, &field_before, 4);
      std::memcpy(index + 4, &offset, 8);
      index += kIndexEntrySize;
    }
    const std::uint64_t gap = shapes[i].field - next_field;
    out = write_varint(out, shapes[i].length * 2 + (gap != 0));
    if (gap != 0) out = write_varint(out, gap);
    write_text(i, out);
    out += shapes[i].length;
    next_field = std::uint64_t{shapes[i].field} + 1;
  }
  return FieldValues(packed);
}

}  // namespace morvelan::fmp::detail
