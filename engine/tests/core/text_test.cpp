/*
 * Checks the UTF-8 helpers. lossy_utf8 must replace each maximal invalid subpart with one U+FFFD,
 * is_valid_utf8 must agree with it, and path_text must apply the same rule to paths. A fixed table
 * gives exact expectations. The table plus a seeded random sweep is then written to a file in hex
 * and checked against Python's own 'replace' decoding, run as a child process.
 */
#include "text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace morvelan {
namespace {

using testing::TempDir;

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Two lowercase hex digits per byte, high nibble first; for example, byte 0xC3 becomes "c3". This
// keeps failure messages readable and gives Python an input it can parse with bytes.fromhex.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

struct Case {
  std::string bytes;
  std::string expected;
};

// The table is built once in a function-local static and shared by both tests. A broken sequence
// cut short by ASCII or by a new lead byte costs one replacement. Bytes that can never start a
// valid sequence cost one each, as in the overlong cases.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF, the last code point
      {"\xC0\x80", repeat(kFffd, 2)},                        // overlong NUL
      {"\xC1\xBF", repeat(kFffd, 2)},
      {"\xE0\x80\x80", repeat(kFffd, 3)},                    // overlong three-byte form
      {"\xF0\x9F\x98", kFffd},                               // truncated four-byte sequence
      {"a\xF0\x9F\x98z", "a" + kFffd + "z"},
      {"\xED\xA0\x80", repeat(kFffd, 3)},                    // surrogate U+D800
      {"\xF4\x90\x80\x80", repeat(kFffd, 4)},                // above U+10FFFF
      {"\xF5\x80", repeat(kFffd, 2)},
      {"\xFF", kFffd},
      {"x\xFFy", "x" + kFffd + "y"},
      {"\x80\xBF", repeat(kFffd, 2)},                        // lone continuation bytes
      {"\xE2\x82", kFffd},                                   // truncated at the end
      {"\xE2\x82" "A", kFffd + "A"},                         // broken by an ASCII byte
      {"\xE2\xC3\xA9", kFffd + "\xC3\xA9"},                  // broken by a new lead byte
      {"\xF1\x80\x80\xE1\x80\xC2", repeat(kFffd, 3)},
  };
  return table;
}

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  for (const auto& [bytes, expected] : cases()) {
    EXPECT_EQ(lossy_utf8(bytes), expected) << "input " << hex(bytes);
    // Valid input is exactly the input that lossy conversion leaves unchanged, so both functions
    // are tested from the same rows.
    EXPECT_EQ(is_valid_utf8(bytes), bytes == expected) << "input " << hex(bytes);
  }
}

// Python's decoder is the outside reference: the table and a seeded sweep of
// short byte strings drawn mostly from lead and continuation bytes.
TEST(LossyUtf8, AgreesWithPythonsDecoder) {
  std::vector<std::string> inputs;
  for (const auto& entry : cases()) inputs.push_back(entry.bytes);
  const std::vector<unsigned char> interesting = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                                  0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                                  0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  // The fixed seed makes the sweep draw the same inputs every run, so a mismatch can be
  // reproduced.
  std::mt19937 random(20261216);
  for (int n = 0; n < 4000; ++n) {
    // Lengths run from 0 to 6 bytes. About one byte in four is uniform over 0 to 255, and the rest
    // come from the boundary bytes listed above.
    std::string bytes(random() % 7, '\0');
    for (char& byte : bytes) {
      byte = static_cast<char>(random() % 4 == 0 ? random() % 256 : interesting[random() % interesting.size()]);
    }
    inputs.push_back(bytes);
  }

  TempDir dir;
  std::string lines;
  // Each line holds the input and our output in hex, separated by a space. An empty input still
  // gives a line, just " " followed by our empty result.
  for (const auto& bytes : inputs) lines += hex(bytes) + " " + hex(lossy_utf8(bytes)) + "\n";
  testing::write_file(dir / "cases.txt", lines);

  // The script pads a line that has no space and strips the newline from our half. It exits 0 even
  // when rows mismatch, so success needs the "checked 0" count as well as the exit code.
  const auto result = testing::run_python(
      "import sys\n"
      "bad = 0\n"
      "for line in open(sys.argv[1]):\n"
      "    given, ours = (line.split(' ') + [''])[:2]\n"
      "    want = bytes.fromhex(given).decode('utf-8', 'replace').encode('utf-8').hex()\n"
      "    if want != ours.strip():\n"
      "        bad += 1\n"
      "        print('mismatch', given, ours.strip(), want)\n"
      "print('checked', bad)\n",
      {(dir / "cases.txt").string()});
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("checked 0"), std::string::npos) << result.output;
}

// An invalid byte in a path becomes one replacement character, and valid multibyte names pass
// through unchanged.
TEST(PathText, ReplacesInvalidBytesOfAPath) {
  EXPECT_EQ(path_text("/tmp/Caf\xC3\xA9/a.fp5"), "/tmp/Caf\xC3\xA9/a.fp5");
  EXPECT_EQ(path_text("/tmp/\xFF" "a.fp5"), "/tmp/" + kFffd + "a.fp5");
}

}  // namespace
}  // namespace morvelan
