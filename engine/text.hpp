#pragma once
// Turning paths and names into UTF-8 text for reports, messages and file names.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvelan {

// The bytes as UTF-8 text: valid sequences pass unchanged, and each maximal
// invalid subpart becomes one U+FFFD (the Unicode Standard's recommended practice).
std::string lossy_utf8(std::string_view bytes);

// A path's bytes as UTF-8 text, invalid sequences replaced as in lossy_utf8.
std::string path_text(const std::filesystem::path& path);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The length of the well-formed UTF-8 sequence that starts at `at` (1 to 4), or, when
// it is ill-formed, the length of its maximal subpart negated (-1 to -3).
inline std::ptrdiff_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return 1;

  std::size_t continuations = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
    if (lead == 0xED) second_high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) second_low = 0x90;   // no overlong forms
    if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
  } else {
    return -1;  // a continuation byte, C0, C1 or F5..FF
  }

  std::ptrdiff_t taken = 1;
  for (std::size_t i = 0; i < continuations; ++i, ++taken) {
    if (at + static_cast<std::size_t>(taken) >= bytes.size()) return -taken;
    const auto byte = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(taken)]);
    const bool allowed = i == 0 ? byte >= second_low && byte <= second_high : (byte & 0xC0) == 0x80;
    if (!allowed) return -taken;
  }
  return taken;
}

}  // namespace morvelan
