/*
 * Checks the Mac Roman decoders against fixed rows, against their own byte-by-byte output and
 * against Python's codec, then checks read_creator_string on made-up headers. decode_mac_roman
 * keeps every byte's character, while decode_mac_roman_text and write_mac_roman_text drop NUL
 * bytes, and both forms must agree on everything else. The header helper puts a length byte at
 * offset 541 and fill after it, so the creator cases vary only the length, the file size and the
 * name bytes.
 */
#include "fmp/mac_roman.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "reader_test_support.hpp"
#include "test_support.hpp"

namespace morvelan::fmp {
namespace {

using test::hex;

// Compares UTF-8 as hex, so a wrong multibyte sequence shows byte by byte in the failure message.
std::string utf8_hex(std::string_view text) { return test::hex_of(byte_view(text)); }

TEST(MacRoman, DecodesTheRowsThatTellTheEuroVersionApart) {
  struct Case {
    std::string input;
    std::string utf8;
  };
  const Case cases[] = {
      {"80", "C384"},    // U+00C4
      {"BD", "CEA9"},    // U+03A9
      {"C6", "E28886"},  // U+2206
      {"DB", "E282AC"},  // U+20AC, the euro sign
      {"F0", "EFA3BF"},  // U+F8FF
      {"FF", "CB87"},    // U+02C7
      {"63 61 66 8E 20 41", "636166C3A92041"},
  };
  // No row holds a NUL, so both forms must give the same UTF-8 for it.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_hex(decode_mac_roman_text(hex(c.input))), c.utf8) << c.input;
    EXPECT_EQ(utf8_hex(decode_mac_roman(hex(c.input))), c.utf8) << c.input;
  }
}

TEST(MacRoman, TheTextFormPassesOverNulBytes) {
  EXPECT_EQ(decode_mac_roman_text(hex("41 00 42")), "AB");
  EXPECT_EQ(decode_mac_roman(hex("41 00 42")), std::string("A\0B", 3));
  EXPECT_EQ(decode_mac_roman_text(hex("00 00 00")), "");
  EXPECT_EQ(decode_mac_roman_text(hex("00 DB 00")), "\u20AC");
  EXPECT_EQ(decode_mac_roman_text({}), "");
  EXPECT_EQ(decode_mac_roman({}), "");

  const Bytes input = hex("00 8E 41");
  // Each input byte decodes to at most three UTF-8 bytes, so 3 * size is room enough; the writer
  // returns its end pointer and the string is cut to that. For 00 8E 41 the NUL is dropped, 8E
  // gives two bytes and 41 gives one, so 3 of the 9 bytes are kept.
  std::string text(3 * input.size(), 'x');
  auto* out = reinterpret_cast<std::uint8_t*>(text.data());
  text.resize(static_cast<std::size_t>(write_mac_roman_text(out, input) - out));
  EXPECT_EQ(text, "\u00E9A");
}

// Long inputs, decoded in word-sized steps where they can be, against the
// same bytes decoded one at a time.
TEST(MacRoman, LongInputsDecodeLikeTheirBytesOneByOne) {
  std::mt19937 random(7);
  const std::uint8_t alphabet[] = {0x00, 0x41, 0x7F, 0x80, 0xDB, 0xFF, 0x20};
  for (int round = 0; round < 300; ++round) {
    Bytes input(random() % 40);
    // One pick in four draws from all seven bytes and the rest only from NUL, 0x41 and 0x7F. Most
    // inputs therefore hold runs of ASCII and NUL long enough for the word-sized path, broken now
    // and then by upper-half bytes; lengths run from 0 to 39.
    for (auto& byte : input) byte = alphabet[random() % (random() % 4 == 0 ? 7 : 3)];
    std::string text, all;
    for (const std::uint8_t byte : input) {
      text += decode_mac_roman_text(ByteView(&byte, 1));
      all += decode_mac_roman(ByteView(&byte, 1));
    }
    EXPECT_EQ(decode_mac_roman_text(input), text) << test::hex_of(input);
    EXPECT_EQ(decode_mac_roman(input), all) << test::hex_of(input);
  }
}

// Plain ASCII is copied whole after a check by words that overlap; one byte
// that decodes to something else must be seen wherever it stands.
TEST(MacRoman, OneOtherByteInPlainTextIsSeenAtEveryPosition) {
  // Lengths 1 to 24 with the odd byte at every index cover texts shorter than a word, exact
  // multiples of a word, and tails that need the overlapping check.
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      Bytes input(length, 'a');
      input[at] = 0x00;
      EXPECT_EQ(decode_mac_roman_text(input), std::string(length - 1, 'a')) << length << " " << at;
      input[at] = 0x8E;
      std::string expected(length, 'a');
      expected.replace(at, 1, "\u00E9");
      EXPECT_EQ(decode_mac_roman_text(input), expected) << length << " " << at;
      EXPECT_EQ(decode_mac_roman(input), expected) << length << " " << at;
    }
  }
}

TEST(MacRoman, LowerHalfIsAsciiUnchanged) {
  // All of 0 to 127, NUL included, must come through the plain form byte for byte.
  Bytes lower(128);
  for (std::size_t i = 0; i < lower.size(); ++i) lower[i] = static_cast<std::uint8_t>(i);
  const std::string decoded = decode_mac_roman(lower);
  EXPECT_EQ(decoded, std::string(lower.begin(), lower.end()));
}

// The upper half against Python's mac_roman codec. Older Pythons carry the
// currency sign U+00A4 at 0xDB where this version has the euro sign.
TEST(MacRoman, UpperHalfMatchesPythonsCodec) {
  const auto result = testing::run_python(
      "print(' '.join('%X' % ord(c) for c in bytes(range(128, 256)).decode('mac_roman')))");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::istringstream reference(result.output);
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    unsigned expected = 0;
    // Fails if Python printed fewer than 128 values.
    ASSERT_TRUE(reference >> std::hex >> expected) << byte;
    if (byte == 0xDB && expected == 0xA4) expected = 0x20AC;
    const std::u32string decoded = [&] {
      const std::string utf8 = decode_mac_roman(Bytes{static_cast<std::uint8_t>(byte)});
      const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
      // Upper-half bytes give two- or three-byte UTF-8 here, and the code point is rebuilt from
      // the payload bits: 0x80 gives C3 84, and (0x03 << 6) | 0x04 = 0xC4.
      if (utf8.size() == 2) return std::u32string(1, static_cast<char32_t>((u[0] & 0x1F) << 6 | (u[1] & 0x3F)));
      return std::u32string(1, static_cast<char32_t>((u[0] & 0x0F) << 12 | (u[1] & 0x3F) << 6 | (u[2] & 0x3F)));
    }();
    EXPECT_EQ(static_cast<unsigned>(decoded[0]), expected) << std::hex << byte;
  }
}

// A header of `size` bytes with `length_byte` at 541 and `fill` after it.
Bytes header(std::size_t size, int length_byte, char fill = 'N') {
  Bytes file(size, static_cast<std::uint8_t>(fill));
  // A negative length_byte, or a file of 541 bytes or fewer, leaves offset 541 as fill.
  if (length_byte >= 0 && size > 541) file[541] = static_cast<std::uint8_t>(length_byte);
  return file;
}

TEST(CreatorName, LengthAndFileBounds) {
  struct Case {
    std::size_t size;
    int length_byte;
    std::optional<std::string> expected;
  };
  // A name needs a length of 1 to 63 and a file of at least 542 + length bytes. So 543 bytes hold
  // a one-byte name, and 605 bytes hold 63 where 604 do not. Lengths 0, 64 and 255 are refused
  // even in a 700-byte file.
  const Case cases[] = {
      {0, -1, std::nullopt},
      {541, -1, std::nullopt},
      {542, 0, std::nullopt},
      {542, 1, std::nullopt},
      {543, 1, "N"},
      {605, 63, std::string(63, 'N')},
      {604, 63, std::nullopt},
      {700, 64, std::nullopt},
      {700, 255, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_creator_string(header(c.size, c.length_byte)), c.expected) << c.size << " " << c.length_byte;
  }
}

TEST(CreatorName, OnlyPrintableAsciiNamesAreTakenWhole) {
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  };
  // Any byte outside 0x20 to 0x7E, whether a control, DEL, NUL or upper-half byte, rejects the
  // whole name instead of shortening it; a name of spaces alone is accepted.
  const Case cases[] = {
      {"ABC", "ABC"},
      {"   ", "   "},
      {" x y ", " x y "},
      {"~ !", "~ !"},
      {"AB\x7F", std::nullopt},
      {"AB\x1F", std::nullopt},
      {std::string("A\0B", 3), std::nullopt},
      {"AB\x80", std::nullopt},
      {"\xDB", std::nullopt},
  };
  for (const auto& c : cases) {
    Bytes file = header(1024, static_cast<int>(c.name.size()));
    std::copy(c.name.begin(), c.name.end(), file.begin() + 542);
    EXPECT_EQ(read_creator_string(file), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace morvelan::fmp
