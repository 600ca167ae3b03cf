#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morvelan {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct ByteRange {
  std::uint8_t low;
  std::uint8_t high;
};

// Length of the well-formed sequence starting at `at`, or, when it is
// ill-formed, the negated length of its maximal subpart (at least 1).
std::ptrdiff_t sequence_length(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(bytes[at]);
  if (lead < 0x80) return 1;

  std::size_t continuations = 0;
  ByteRange second{0x80, 0xBF};
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) second = {0xA0, 0xBF};  // no overlong forms
    if (lead == 0xED) second = {0x80, 0x9F};  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) second = {0x90, 0xBF};  // no overlong forms
    if (lead == 0xF4) second = {0x80, 0x8F};  // nothing above U+10FFFF
  } else {
    return -1;  // a continuation byte, C0, C1 or F5..FF
  }

  std::size_t taken = 1;
  for (std::size_t i = 0; i < continuations; ++i) {
    if (at + taken >= bytes.size()) return -static_cast<std::ptrdiff_t>(taken);
    const auto byte = static_cast<std::uint8_t>(bytes[at + taken]);
    const ByteRange allowed = i == 0 ? second : ByteRange{0x80, 0xBF};
    if (byte < allowed.low || byte > allowed.high) return -static_cast<std::ptrdiff_t>(taken);
    ++taken;
  }
  return static_cast<std::ptrdiff_t>(taken);
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::ptrdiff_t length = sequence_length(bytes, at);
    if (length > 0) {
      text.append(bytes.substr(at, static_cast<std::size_t>(length)));
      at += static_cast<std::size_t>(length);
    } else {
      text.append(kReplacement);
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
    const std::ptrdiff_t length = sequence_length(bytes, at);
    if (length < 0) return false;
    at += static_cast<std::size_t>(length);
  }
  return true;
}

bool is_ascii(std::string_view bytes) {
  // Eight bytes at a time: one of them is not ASCII when its high bit is set.
  constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080;
  std::uint64_t all = 0;
  std::size_t at = 0;
  for (; at + sizeof all <= bytes.size(); at += sizeof all) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    all |= word;
  }
  for (; at < bytes.size(); ++at) all |= static_cast<std::uint8_t>(bytes[at]);
  return (all & kHighBits) == 0;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace morvelan
