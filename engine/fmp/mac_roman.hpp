#pragma once
// Mac OS Roman text (the version with the euro sign at 0xDB) as UTF-8, and the
// creator name stored in a database file's header.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fmp/byte_view.hpp"

namespace morvelan::fmp {

// Every byte decoded, 0x00 included (it becomes U+0000).
std::string decode_mac_roman(ByteView bytes);

// Every byte decoded except 0x00, which leaves nothing; used for names and values.
std::string decode_mac_roman_text(ByteView bytes);

// The most UTF-8 bytes that one Mac OS Roman byte decodes to.
inline constexpr std::size_t kMaxUtf8PerByte = 3;

// Writes what decode_mac_roman_text gives at `out` and returns the end of it.
// `out` needs room for kMaxUtf8PerByte bytes per input byte: the bytes past
// the end may be written as scratch.
std::uint8_t* write_mac_roman_text(std::uint8_t* out, ByteView bytes);

// The creator name: the length byte at offset 541 (1 to 63) and that many bytes
// after it, all printable ASCII; none when any of that does not hold.
std::optional<std::string> read_creator_string(ByteView file);

}  // namespace morvelan::fmp
