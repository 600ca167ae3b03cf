/*
 * Implements the UTF-8 helpers on top of utf8_sequence_length. lossy_utf8 copies each well-formed
 * sequence and puts a replacement in place of each ill-formed subpart, while is_valid_utf8 walks
 * the same sequences and stops at the first bad one. path_text runs a path's native string through
 * lossy_utf8.
 */
#include "text.hpp"

#include <cstddef>
#include <cstdint>

namespace morvelan {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  // Valid input copies byte for byte. Each replacement adds three bytes for one to three input
  // bytes, so the output can grow past this reserve.
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::ptrdiff_t length = utf8_sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      text.append(kReplacement);
      // The negated length is at least 1, so the loop always advances. For example, E0 41 gives
      // -1: one replacement is written and 41 is read next.
      at += static_cast<std::size_t>(-length);
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {  // ASCII, by far the most common
      ++at;
      continue;
    }
    const std::ptrdiff_t length = utf8_sequence_length(bytes, at);
    // A sequence cut off by the end of the input also returns a negative length, so it counts as
    // invalid.
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace morvelan
