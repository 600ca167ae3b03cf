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

// Writes what decode_mac_roman_text gives (at most three bytes per input byte)
// at `out` and returns the end of it.
std::uint8_t* write_mac_roman_text(std::uint8_t* out, ByteView bytes);

// The creator name: the length byte at offset 541 (1 to 63) and that many bytes
// after it, all printable ASCII; none when any of that does not hold.
std::optional<std::string> read_creator_string(ByteView file);

}  // namespace morvelan::fmp
