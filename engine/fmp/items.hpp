#pragma once
// The items a block payload holds: path components, numbered and keyed data.

#include <cstdint>
#include <vector>

#include "fmp/byte_view.hpp"

namespace morvelan::fmp {

// One decoded item. Its byte views point into the payload it was decoded from.
struct Chunk {
  enum class Kind : std::uint8_t {
    Push,       // pushes `number` onto the path
    PushBytes,  // pushes the component 0xFFFFFFFF, which stands for `bytes` (4 to 62 bytes)
    Pop,        // removes the last path component
    Ref,        // numbered data: `number` (0 to 255) and `bytes`
    KeyValue,   // keyed data: the key in `bytes` (2 to 63 bytes) and `value`
  };
  Kind kind = Kind::Pop;
  std::uint32_t number = 0;
  ByteView bytes;
  ByteView value;
};

// The key under which a data item is filed: a Ref's number or a KeyValue's key.
struct PathKey {
  enum class Kind : std::uint8_t { Number, Key };
  Kind kind = Kind::Number;
  std::uint32_t number = 0;  // Number
  ByteView key;              // Key
};

// The path component that a PushBytes item pushes.
inline constexpr std::uint32_t kBytesComponent = 0xFFFFFFFF;

// Decodes a payload's items up to its end or up to the first item that does not fit.
std::vector<Chunk> decode_items(ByteView payload);

// Appends a Ref numbered by the key byte when the key is one byte long, else a KeyValue.
void push_kv(std::vector<Chunk>& items, ByteView key, ByteView value);

}  // namespace morvelan::fmp
