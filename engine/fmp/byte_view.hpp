#pragma once
// Read-only views of file bytes and bounds-checked big-endian readers over them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvelan::fmp {

using ByteView = std::span<const std::uint8_t>;

// The bytes of a text held in memory (a whole file read into a std::string, say).
inline ByteView byte_view(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::optional<std::uint8_t> read_u8(ByteView bytes, std::size_t offset) {
  if (offset >= bytes.size()) return std::nullopt;
  return bytes[offset];
}

inline std::optional<std::uint16_t> read_u16be(ByteView bytes, std::size_t offset) {
  if (offset >= bytes.size() || bytes.size() - offset < 2) return std::nullopt;
  return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

inline std::optional<std::uint32_t> read_u32be(ByteView bytes, std::size_t offset) {
  if (offset >= bytes.size() || bytes.size() - offset < 4) return std::nullopt;
  return static_cast<std::uint32_t>(bytes[offset]) << 24 | static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | static_cast<std::uint32_t>(bytes[offset + 3]);
}

}  // namespace morvelan::fmp
