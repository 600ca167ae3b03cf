#pragma once
// Mac OS Roman text (the version with the euro sign at 0xDB) as UTF-8, and the
// creator name stored in a database file's header.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace detail {

template <class Word>
Word load_word(const std::uint8_t* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// True when the bytes of `word` decode to themselves: all below 0x80 and, in
// the text form, none 0x00.
template <bool skip_nul, class Word>
bool unchanged_word(Word word) {
  constexpr Word kLowBits = static_cast<Word>(0x0101010101010101);
  constexpr Word kHighBits = kLowBits * 0x80;
  const Word zero_bytes = skip_nul ? (word - kLowBits) & ~word : 0;
  return ((word | zero_bytes) & kHighBits) == 0;
}

// Copies the n bytes at `data` (one to two Words long) to `out` as two Words
// that may overlap, when all of them decode to themselves; tells whether it did.
template <bool skip_nul, class Word>
[[gnu::always_inline]] inline bool copy_word_pair_unchanged(const std::uint8_t* data, std::size_t n, std::uint8_t* out) {
  const Word first = load_word<Word>(data);
  const Word last = load_word<Word>(data + n - sizeof(Word));
  if (!unchanged_word<skip_nul>(first) || !unchanged_word<skip_nul>(last)) return false;
  std::memcpy(out, &first, sizeof(Word));
  std::memcpy(out + n - sizeof(Word), &last, sizeof(Word));
  return true;
}

// The longest text that copy_short_unchanged takes.
inline constexpr std::size_t kShortText = 16;

// Copies a text of at most kShortText bytes to `out` when all of its bytes
// decode to themselves; tells whether it did. Every such text costs the same
// few steps, whatever its length.
template <bool skip_nul>
[[gnu::always_inline]] inline bool copy_short_unchanged(ByteView bytes, std::uint8_t* out) {
  const std::uint8_t* data = bytes.data();
  const std::size_t n = bytes.size();
  if (n >= 4) {
    if (n <= 8) return copy_word_pair_unchanged<skip_nul, std::uint32_t>(data, n, out);
    return copy_word_pair_unchanged<skip_nul, std::uint64_t>(data, n, out);
  }
  if (n == 0) return true;
  // One to three bytes: the first, middle and last byte cover them all; the
  // fourth byte of the word is a plain one.
  const std::uint8_t first = data[0], middle = data[n / 2], last = data[n - 1];
  const std::uint32_t word = first | std::uint32_t{middle} << 8 | std::uint32_t{last} << 16 | std::uint32_t{' '} << 24;
  if (!unchanged_word<skip_nul>(word)) return false;
  out[0] = first;
  out[n / 2] = middle;
  out[n - 1] = last;
  return true;
}

// write_mac_roman_text for the texts that copy_short_unchanged does not take.
std::uint8_t* write_mac_roman_text_rest(std::uint8_t* out, ByteView bytes);

}  // namespace detail

// Writes what decode_mac_roman_text gives at `out` and returns the end of it.
// `out` needs room for kMaxUtf8PerByte bytes per input byte: the bytes past
// the end may be written as scratch. Short plain ASCII, the common case, is
// copied in place.
inline std::uint8_t* write_mac_roman_text(std::uint8_t* out, ByteView bytes) {
  if (bytes.size() <= detail::kShortText && detail::copy_short_unchanged<true>(bytes, out)) [[likely]]
    return out + bytes.size();
  return detail::write_mac_roman_text_rest(out, bytes);
}

// The creator name: the length byte at offset 541 (1 to 63) and that many bytes
// after it, all printable ASCII; none when any of that does not hold.
std::optional<std::string> read_creator_string(ByteView file);

}  // namespace morvelan::fmp
