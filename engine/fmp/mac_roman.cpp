#include "fmp/mac_roman.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace morvelan::fmp {
namespace {

// Code points of the bytes 0x80 to 0xFF, Apple's mapping with the euro sign.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// The UTF-8 form of one byte: one to three bytes, or none for 0x00 in the text form.
struct Utf8 {
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t size = 0;
};

constexpr Utf8 encode(char32_t code_point) {
  Utf8 out;
  if (code_point < 0x80) {
    out.bytes = {static_cast<std::uint8_t>(code_point), 0, 0};
    out.size = 1;
  } else if (code_point < 0x800) {
    out.bytes = {static_cast<std::uint8_t>(0xC0 | code_point >> 6), static_cast<std::uint8_t>(0x80 | (code_point & 0x3F)),
                 0};
    out.size = 2;
  } else {
    out.bytes = {static_cast<std::uint8_t>(0xE0 | code_point >> 12),
                 static_cast<std::uint8_t>(0x80 | (code_point >> 6 & 0x3F)),
                 static_cast<std::uint8_t>(0x80 | (code_point & 0x3F))};
    out.size = 3;
  }
  return out;
}

// The UTF-8 form of every byte; the text form gives 0x00 none.
template <bool skip_nul>
constexpr std::array<Utf8, 256> kUtf8 = [] {
  std::array<Utf8, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte)
    table[byte] = encode(byte < 0x80 ? static_cast<char32_t>(byte) : kUpperHalf[byte - 0x80]);
  if (skip_nul) table[0].size = 0;
  return table;
}();

using detail::load_word;
using detail::unchanged_word;

// Copies the bytes to `out` when all of them decode to themselves; tells
// whether it did.
template <bool skip_nul>
bool copy_unchanged(ByteView bytes, std::uint8_t* out) {
  const std::uint8_t* data = bytes.data();
  const std::size_t n = bytes.size();
  if (n <= detail::kShortText) return detail::copy_short_unchanged<skip_nul>(bytes, out);
  for (std::size_t i = 0; i < n; i += 8) {
    if (!unchanged_word<skip_nul>(load_word<std::uint64_t>(data + std::min(i, n - 8)))) return false;
  }
  std::memcpy(out, data, n);
  return true;
}

// Writes one decoded byte at `out`. Three bytes are always written, which
// spares a branch on the byte; the room for three bytes per input byte holds them.
template <bool skip_nul>
std::uint8_t* write_byte(std::uint8_t* out, std::uint8_t byte) {
  const Utf8& utf8 = kUtf8<skip_nul>[byte];
  std::memcpy(out, utf8.bytes.data(), utf8.bytes.size());
  return out + utf8.size;
}

// Writes the decoded bytes at `out`, which has room for three bytes per input
// byte, one by one, except that runs of eight ASCII bytes are passed at once;
// returns their end.
template <bool skip_nul>
std::uint8_t* write_each_byte(std::uint8_t* out, ByteView bytes) {
  const std::uint8_t* data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    if (unchanged_word<skip_nul>(load_word<std::uint64_t>(data + i))) {
      std::memcpy(out, data + i, 8);
      out += 8;
    } else {
      for (std::size_t k = i; k < i + 8; ++k) out = write_byte<skip_nul>(out, data[k]);
    }
  }
  for (; i < n; ++i) out = write_byte<skip_nul>(out, data[i]);
  return out;
}

// Writes the decoded bytes at `out`, which has room for three bytes per input
// byte, and returns their end. Plain ASCII, the common case, is copied whole.
template <bool skip_nul>
std::uint8_t* write_decoded(std::uint8_t* out, ByteView bytes) {
  if (copy_unchanged<skip_nul>(bytes, out)) return out + bytes.size();
  return write_each_byte<skip_nul>(out, bytes);
}

template <bool skip_nul>
std::string decode(ByteView bytes) {
  std::string text(bytes.size() * kMaxUtf8PerByte, '\0');
  auto* const start = reinterpret_cast<std::uint8_t*>(text.data());
  text.resize(static_cast<std::size_t>(write_decoded<skip_nul>(start, bytes) - start));
  return text;
}

constexpr std::size_t kCreatorLengthOffset = 541;
constexpr std::size_t kCreatorMaxLength = 63;

}  // namespace

std::string decode_mac_roman(ByteView bytes) { return decode<false>(bytes); }

std::string decode_mac_roman_text(ByteView bytes) { return decode<true>(bytes); }

std::uint8_t* detail::write_mac_roman_text_rest(std::uint8_t* out, ByteView bytes) {
  if (bytes.size() > detail::kShortText && copy_unchanged<true>(bytes, out)) return out + bytes.size();
  return write_each_byte<true>(out, bytes);
}

std::optional<std::string> read_creator_string(ByteView file) {
  const auto length = read_u8(file, kCreatorLengthOffset);
  if (!length || *length == 0 || *length > kCreatorMaxLength) return std::nullopt;
  const std::size_t start = kCreatorLengthOffset + 1;
  if (file.size() < start + *length) return std::nullopt;
  std::string name = decode_mac_roman(file.subspan(start, *length));
  for (const char c : name) {
    const auto unit = static_cast<unsigned char>(c);  // upper-half bytes decode to UTF-8 units >= 0x80
    if (unit < 0x20 || unit > 0x7E) return std::nullopt;
  }
  return name;
}

}  // namespace morvelan::fmp
