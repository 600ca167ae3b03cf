#pragma once
// Export text written straight into a string's buffer: the room a row can take is made
// once, then its bytes are stored through a cursor, without a capacity check for every
// piece. Also the word-at-a-time search for the bytes an escaping rule has to look at.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace morvelan::export_ {

// Makes room for `bytes` more bytes at the end of `out` and gives where they start.
inline char* append_room(std::string& out, std::size_t bytes) {
  const std::size_t used = out.size();
  out.resize(used + bytes);
  return out.data() + used;
}

// Cuts `out` back so that it ends at `end`, a cursor into the room append_room made.
inline void end_at(std::string& out, const char* end) {
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Texts of up to 16 bytes, most values and keys, are copied as two overlapping words
// or half words rather than through a call to memcpy.
inline char* put(char* at, std::string_view text) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  const auto copy_ends = [&]<typename Word>(Word) {
    Word first, last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + size - sizeof(Word), sizeof(Word));
    std::memcpy(at, &first, sizeof(Word));
    std::memcpy(at + size - sizeof(Word), &last, sizeof(Word));
  };
  if (size > 16) {
    std::memcpy(at, from, size);
  } else if (size >= 8) {
    copy_ends(std::uint64_t{});
  } else if (size >= 4) {
    copy_ends(std::uint32_t{});
  } else {
    for (std::size_t i = 0; i < size; ++i) at[i] = from[i];
  }
  return at + size;
}

inline char* put(char* at, char c) {
  *at = c;
  return at + 1;
}

// How far past a cursor put(ShortText) may write: room of this much more than the
// text needs is made wherever short texts are put.
inline constexpr std::size_t kShortTextSlack = 32;

// A short text held in a fixed-size array, so that putting it is one copy of constant
// size; the bytes copied past its end land in room that later bytes overwrite.
template <std::size_t Capacity>
struct ShortText {
  static_assert(Capacity <= kShortTextSlack);

  ShortText() = default;
  explicit ShortText(std::string_view text) : size(text.size()) { std::memcpy(bytes.data(), text.data(), size); }

  std::array<char, Capacity> bytes{};
  std::size_t size = 0;  // at most Capacity
};

template <std::size_t Capacity>
char* put(char* at, const ShortText<Capacity>& text) {
  std::memcpy(at, text.bytes.data(), Capacity);
  return at + text.size;
}

namespace detail {

inline constexpr std::uint64_t kEveryByte = 0x0101'0101'0101'0101;
inline constexpr std::uint64_t kHighBits = 0x8080'8080'8080'8080;

// Nonzero when a byte of the word is at or above 0x80.
constexpr std::uint64_t any_high(std::uint64_t word) { return word & kHighBits; }

// Nonzero when a byte of the word is below `limit` (at most 0x80).
constexpr std::uint64_t any_below(std::uint64_t word, std::uint8_t limit) {
  return (word - kEveryByte * limit) & ~word & kHighBits;
}

// Nonzero when a byte of the word equals `byte`.
constexpr std::uint64_t any_equal(std::uint64_t word, std::uint8_t byte) {
  return any_below(word ^ (kEveryByte * byte), 1);
}

}  // namespace detail

namespace detail {

inline std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

inline std::uint64_t load_half_word(const char* bytes) {
  std::uint32_t half;
  std::memcpy(&half, bytes, sizeof half);
  return half;
}

inline std::size_t first_marked(std::string_view text, std::size_t at, const std::array<bool, 256>& attention) {
  while (at < text.size() && !attention[static_cast<std::uint8_t>(text[at])]) ++at;
  return at;
}

}  // namespace detail

// The position of the first byte at or after `at` that `attention` marks, or the
// text's size. `WordMarks(word)` marks (in the high bit of each byte) the bytes of an
// eight-byte word that `attention` marks, exactly up to the first of them and perhaps
// wrongly above it; the text is read a word at a time through it and the bytes a word
// marks are checked one by one. The last bytes are read as a word that ends with the
// text, or two half words, rather than one at a time.
template <std::uint64_t (*WordMarks)(std::uint64_t)>
std::size_t find_attention(std::string_view text, std::size_t at, const std::array<bool, 256>& attention) {
  using detail::load_half_word;
  using detail::load_word;
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  if constexpr (std::endian::native == std::endian::little) {
    const char* const bytes = text.data();
    for (; at + kWord <= text.size(); at += kWord) {
      const std::uint64_t marks = WordMarks(load_word(bytes + at));
      if (marks != 0) return detail::first_marked(text, at + std::countr_zero(marks) / 8, attention);
    }
    if (at == text.size()) return at;
    if (text.size() >= kWord) {
      const std::size_t already_read = at + kWord - text.size();  // bytes of the last word before `at`
      if ((WordMarks(load_word(bytes + text.size() - kWord)) >> (8 * already_read)) == 0) return text.size();
    } else if (at == 0 && text.size() >= kWord / 2) {
      const std::uint64_t halves = load_half_word(bytes) | load_half_word(bytes + text.size() - kWord / 2) << 32;
      if (WordMarks(halves) == 0) return text.size();
    }
  }
  return detail::first_marked(text, at, attention);
}

}  // namespace morvelan::export_
