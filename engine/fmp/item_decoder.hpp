#pragma once
// Internal: the item decoder and the path walk, written once as templates so that
// decode_items and the table builder share them without building item lists.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fmp/items.hpp"

namespace morvelan::fmp::detail {

inline Chunk key_value_chunk(ByteView key, ByteView value) {
  if (key.size() == 1) return {Chunk::Kind::Ref, key[0], value, {}};
  return {Chunk::Kind::KeyValue, 0, key, value};
}

// Decodes the next item of the payload from offset `q` into `item` and moves
// `q` past it. Passed-over items are stepped over. False at the end of the
// payload and at the first item that does not fit in it. Kept inline in each
// walk, which then handles each kind of item in place.
[[gnu::always_inline]] inline bool next_item(ByteView payload, std::size_t& q, Chunk& item) {
  const std::uint8_t* p = payload.data();
  const std::size_t n = payload.size();
  // True when `count` more bytes from `at` lie inside the payload.
  auto fits = [n](std::size_t at, std::size_t count) { return at <= n && n - at >= count; };
  auto view = [p](std::size_t at, std::size_t count) { return ByteView(p + at, count); };

  while (q < n) {
    const std::uint8_t w = p[q];
    if (w == 0x00 || (w >= 0x40 && w <= 0x7F)) {  // Ref with a one-byte length
      if (!fits(q + 1, 1) || !fits(q + 2, p[q + 1])) return false;
      const std::size_t length = p[q + 1];
      item = Chunk{Chunk::Kind::Ref, w == 0 ? 0u : w - 0x40u, view(q + 2, length), {}};
      q += 2 + length;
      return true;
    }
    if (w <= 0x3F) {  // a key of w bytes, a one-byte length and the value
      if (w == 0x01 && fits(q + 1, 2) && p[q + 1] == 0xFF && p[q + 2] == 0x05) {
        if (!fits(q, 8)) return false;
        q += 8;
        continue;
      }
      const std::size_t length_at = q + 1 + w;
      if (!fits(length_at, 1) || !fits(length_at + 1, p[length_at])) return false;
      item = key_value_chunk(view(q + 1, w), view(length_at + 1, p[length_at]));
      q = length_at + 1 + p[length_at];
      return true;
    }
    if (w <= 0xBF) {  // passed over
      const std::size_t skipped = w & 0x3F;
      if (!fits(q + 1, skipped)) return false;
      q += 1 + skipped;
      continue;
    }
    if (w == 0xC0) {
      item = Chunk{Chunk::Kind::Pop, 0, {}, {}};
      q += 1;
      return true;
    }
    if (w <= 0xC3) {  // Push in one, two or three bytes
      const std::size_t width = w - 0xC0u;
      if (!fits(q + 1, width)) return false;
      const std::uint8_t* b = p + q + 1;
      std::uint32_t number = b[0];
      if (width == 2) number = ((b[0] & 0x7Fu) << 8 | b[1]) + 0x80u;
      if (width == 3) number = ((b[0] & 0x3Fu) << 16 | static_cast<std::uint32_t>(b[1]) << 8 | b[2]) + 0xC000u;
      item = Chunk{Chunk::Kind::Push, number, {}, {}};
      q += 1 + width;
      return true;
    }
    if (w <= 0xFE) {
      const std::size_t width = w - 0xC0u;
      if (!fits(q + 1, width)) return false;
      item = Chunk{Chunk::Kind::PushBytes, kBytesComponent, view(q + 1, width), {}};
      q += 1 + width;
      return true;
    }
    // 0xFF: a second byte, then data with a two-byte length
    if (!fits(q + 1, 1)) return false;
    const std::uint8_t m = p[q + 1];
    if (m >= 1 && m <= 4) {
      const std::size_t length_at = q + 2 + m;
      const auto length = read_u16be(payload, length_at);
      if (!length || !fits(length_at + 2, *length)) return false;
      item = key_value_chunk(view(q + 2, m), view(length_at + 2, *length));
      q = length_at + 2 + *length;
      return true;
    }
    if (m >= 0x40 && m <= 0x80) {
      const auto length = read_u16be(payload, q + 2);
      if (!length || !fits(q + 4, *length)) return false;
      item = Chunk{Chunk::Kind::Ref, m - 0x40u, view(q + 4, *length), {}};
      q += 4 + *length;
      return true;
    }
    return false;
  }
  return false;
}

// Calls emit(const Chunk&) for each item of the payload, in order, and stops at
// the end of the payload or at the first item that does not fit in it.
template <class Emit>
void for_each_item(ByteView payload, Emit&& emit) {
  Chunk item;
  for (std::size_t q = 0; next_item(payload, q, item);) emit(item);
}

// What the table needs of a path: its length and its first three components.
struct PathHead {
  std::size_t depth = 0;
  std::array<std::uint32_t, 3> head{};
};

// Walks the payload's items with a path that starts empty and calls
// file(const PathHead&, const PathKey&, ByteView data) for each data item.
template <class File>
void file_items(ByteView payload, File&& file) {
  PathHead path;
  for_each_item(payload, [&](const Chunk& item) {
    switch (item.kind) {
      case Chunk::Kind::Push:
      case Chunk::Kind::PushBytes:
        if (path.depth < path.head.size()) path.head[path.depth] = item.number;
        ++path.depth;
        break;
      case Chunk::Kind::Pop:
        if (path.depth > 0) --path.depth;
        break;
      case Chunk::Kind::Ref:
        file(path, PathKey{PathKey::Kind::Number, item.number, {}}, item.bytes);
        break;
      case Chunk::Kind::KeyValue:
        file(path, PathKey{PathKey::Kind::Key, 0, item.bytes}, item.value);
        break;
    }
  });
}

}  // namespace morvelan::fmp::detail
