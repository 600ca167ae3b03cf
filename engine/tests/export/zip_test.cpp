/*
 * Checks the ZIP writer and its CRC-32 against fixed values, against Python's zlib and zipfile,
 * and against Info-ZIP's unzip. An archive is built either whole, with add and finish, or by
 * streaming one entry's data through an OutputStream with begin_entry, entry_text,
 * pass_on_when_full and end_entry, and the streamed path must give the same bytes as the whole
 * one. Small detail::Limits make the refusals of offsets, entry counts and name lengths easy to
 * trace by hand. Every archive produced is then handed to expect_readers_accept, which runs the
 * outside readers over it.
 */
#include "export/zip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "output.hpp"
#include "test_support.hpp"

namespace morvelan::export_::zip {
namespace {

using morvelan::testing::read_file;
using morvelan::testing::run_command;
using morvelan::testing::run_python;
using morvelan::testing::shell_quote;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;

// Casts each value to char, so 0 to 255 become raw bytes; {0x50, 0x4B} gives "PK".
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Reads four bytes at `at` as little-endian, starting from the highest byte at at+3 and shifting
// left, so bytes 51, 0, 0, 0 give 51. The uint8_t cast keeps a byte above 0x7F from sign-extending
// into the upper bits.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

TEST(Crc32, KnownCheckValues) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(crc32("a"), 0xE8B7BE43u);
  EXPECT_EQ(crc32(std::string(1, '\0')), 0xD202EF8Du);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, AgreesWithZlibAtEveryLengthAroundItsStepAndBlockSizes) {
  std::string data;
  // 3 * 12288 + 40 = 36904 bytes of a repeating pattern, so every listed length, up to the whole
  // buffer, has data behind it.
  for (int i = 0; i < 3 * 12288 + 40; ++i) data.push_back(static_cast<char>((i * 131 + 7) % 256));
  TempDir dir;
  write_file(dir / "data", data);
  std::vector<std::string> args = {(dir / "data").string()};
  std::string ours;
  // Long data is folded in blocks of 12,288 bytes, shorter runs sixteen bytes at a time.
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 4096, 4099, 12287, 12288, 12289, 24593, 36904}) {
    args.push_back(std::to_string(length));
    // One decimal CRC per line, the same layout the Python loop prints, so the two outputs compare
    // as plain strings.
    ours += std::to_string(crc32(std::string_view(data).substr(0, length))) + "\n";
  }
  const auto zlib = run_python(
      "import sys, zlib\ndata = open(sys.argv[1], 'rb').read()\n"
      "for n in sys.argv[2:]: print(zlib.crc32(data[:int(n)]))",
      args);
  EXPECT_EQ(zlib.output, ours);
}

TEST(ZipWriter, EntryWrittenInPiecesEqualsTheSameEntryAddedWhole) {
  std::string data;
  // Three full pieces and five bytes more, so the entry crosses several piece boundaries and ends
  // in a partial piece.
  for (std::size_t i = 0; i < 3 * OutputStream::kPieceSize + 5; ++i) data.push_back(static_cast<char>(i % 251));
  ZipWriter whole;
  ASSERT_FALSE(whole.add("small", "abc"));
  ASSERT_FALSE(whole.add("big", data));

  // Written to a file, so that the header filled in last lies in bytes already passed on.
  TempDir dir;
  const auto written = write_output(dir / "t.zip", [&](OutputStream& out) {
    ZipWriter pieces(out);
    std::error_code error = pieces.add("small", "abc");
    if (!error) error = pieces.begin_entry("big");
    // Slices of 1000 bytes don't line up with kPieceSize, so pass_on_when_full sees buffers both
    // under and over a piece. The loop stops at the first error.
    for (std::size_t at = 0; at < data.size() && !error; at += 1000) {
      pieces.entry_text() += std::string_view(data).substr(at, 1000);
      pieces.pass_on_when_full();
    }
    if (!error) error = pieces.end_entry();
    // A writer built on a stream passes its bytes on, so finish returns an empty string.
    EXPECT_EQ(std::move(pieces).finish(), "");
    return error;
  });
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(read_file(written.value()), std::move(whole).finish());
}

TEST(ZipWriter, EntryWrittenInPiecesIsRefusedWhenItsDataPassesTheLimit) {
  // With the first limit at 100, a 30-byte local header, the one-byte name and 70 bytes of data
  // end at 101, one past it, so end_entry refuses the entry.
  ZipWriter zip(detail::Limits{100, 10});
  ASSERT_FALSE(zip.begin_entry("a"));
  zip.entry_text() = std::string(70, 'd');
  EXPECT_EQ(zip.end_entry(), std::make_error_code(std::errc::file_too_large));
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  // An archive with no entries is the 22-byte end record alone: its signature followed by zero
  // counts, size and offset.
  EXPECT_EQ(ZipWriter().finish(), bytes({0x50, 0x4B, 0x05, 0x06}) + std::string(18, '\0'));
}

TEST(ZipWriter, OneEntryArchiveByteForByte) {
  ZipWriter zip;
  ASSERT_FALSE(zip.add("a.txt", "hi"));
  const std::string crc = bytes({0xAC, 0x2A, 0x93, 0xD8});  // CRC-32 of "hi" is 0xD8932AAC
  // The local header is 30 bytes; with the 5-byte name and 2 data bytes the entry ends at 37,
  // where the central directory starts. That directory's header is 46 bytes plus the name, which
  // gives the 51 in the end record. The date word 0x0021 is 1 January 1980 in DOS format (month 1
  // shifted left by 5, plus day 1), which is the date the Python check expects.
  const std::string expected =
      // local header
      bytes({0x50, 0x4B, 0x03, 0x04, 20, 0, 0, 0, 0, 0, 0, 0, 0x21, 0}) + crc +
      bytes({2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0}) + "a.txt" + "hi" +
      // central directory header at offset 37
      bytes({0x50, 0x4B, 0x01, 0x02, 20, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0x21, 0}) + crc +
      bytes({2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + "a.txt" +
      // end record: 1 entry, directory of 51 bytes at 37
      bytes({0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 51, 0, 0, 0, 37, 0, 0, 0, 0, 0});
  EXPECT_EQ(std::move(zip).finish(), expected);
}

// Python's zipfile and Info-ZIP's unzip both list and check the archive; the
// script also compares every entry's bytes, date, method and header offset.
using NamedData = std::vector<std::pair<std::string, std::string>>;

// Writes the archive, each entry's data as expected/<index> and the names one per line. The Python
// script then checks the entries in order: name, date, stored method, a local-header signature at
// header_offset, and content. It prints "ok" only if no assertion fails.
void expect_readers_accept(const std::string& archive, const NamedData& entries) {
  TempDir dir;
  write_file(dir / "test.zip", archive);
  std::string expected_dir = (dir / "expected").string();
  std::filesystem::create_directory(expected_dir);
  std::string names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    write_file(dir / ("expected/" + std::to_string(i)), entries[i].second);
    names += entries[i].first + "\n";
  }
  write_file(dir / "names", names);

  const auto python = run_python(R"(
import sys, zipfile, pathlib
archive, expected_dir, names_path = sys.argv[1:4]
names = pathlib.Path(names_path).read_text().splitlines()
with zipfile.ZipFile(archive) as z:
    assert z.testzip() is None, "testzip"
    infos = z.infolist()
    assert [i.filename for i in infos] == names, [i.filename for i in infos]
    raw = pathlib.Path(archive).read_bytes()
    for n, info in enumerate(infos):
        assert info.date_time == (1980, 1, 1, 0, 0, 0), info.date_time
        assert info.compress_type == zipfile.ZIP_STORED
        assert raw[info.header_offset:info.header_offset + 4] == b"PK\x03\x04"
        assert z.read(info) == (pathlib.Path(expected_dir) / str(n)).read_bytes(), info.filename
print("ok")
)",
                                 {(dir / "test.zip").string(), expected_dir, (dir / "names").string()});
  EXPECT_EQ(python.output, "ok\n");
  // unzip warns about an archive without entries and shortens names past its own limit.
  const bool unzip_can_check = !entries.empty() && std::all_of(entries.begin(), entries.end(), [](const auto& entry) {
    return entry.first.size() < 256;
  });
  if (!unzip_can_check) return;
  const auto unzip = run_command("unzip -t " + shell_quote((dir / "test.zip").string()));
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
  EXPECT_NE(unzip.output.find("No errors detected"), std::string::npos) << unzip.output;
}

TEST(ZipWriter, OutsideReadersListAndExtractEveryEntry) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  const NamedData entries = {
      {"A.txt", "first"}, {"empty", ""}, {"dir/B.bin", binary}, {"C.xml", std::string(70000, 'x')}};

  ZipWriter zip;
  for (const auto& [name, data] : entries) ASSERT_FALSE(zip.add(name, data));
  const std::string archive = std::move(zip).finish();
  expect_readers_accept(archive, entries);

  // The empty entry's local header is followed directly by the next one.
  const std::size_t empty_header = 30 + 5 + 5;
  EXPECT_EQ(archive.substr(empty_header + 30 + 5, 4), "PK\x03\x04");
  // Bytes 14 to 25 of a local header hold the CRC, the compressed size and the uncompressed size.
  // All three are zero for empty data, whose CRC is 0.
  EXPECT_EQ(archive.substr(empty_header + 14, 12), std::string(12, '\0'));  // CRC and both sizes
}

struct LimitCase {
  const char* what;
  detail::Limits limits;
  std::vector<std::pair<std::string, std::size_t>> adds;  // name and data length
  std::vector<std::errc> results;                         // errc{} for success
};

// With the first limit at 100, "a" with 69 bytes ends exactly at 30 + 1 + 69 = 100. A 54-byte name
// gives a central directory of 46 + 54 = 100 bytes, and one more character makes it 101. With the
// second limit at 2, the third entry is refused. A 65,536-byte name no longer fits the format's
// 16-bit name length.
TEST(ZipWriter, RefusesWhatTheFormatCannotDescribe) {
  const std::string name54(54, 'n');
  const std::vector<LimitCase> cases = {
      {"entries ending exactly at the limit", {100, 10}, {{"a", 69}}, {std::errc{}}},
      {"an entry ending one byte past the limit", {100, 10}, {{"a", 70}, {"b", 0}}, {std::errc::file_too_large, {}}},
      {"a later entry starting past the limit", {100, 10}, {{"a", 69}, {"b", 0}}, {{}, std::errc::file_too_large}},
      {"a central directory ending exactly at the limit", {100, 10}, {{name54, 0}}, {std::errc{}}},
      {"a central directory one byte too long", {100, 10}, {{name54 + "n", 0}}, {std::errc::file_too_large}},
      {"the largest entry count", {1000, 2}, {{"a", 0}, {"b", 0}}, {std::errc{}, std::errc{}}},
      {"one entry too many", {1000, 2}, {{"a", 0}, {"b", 0}, {"c", 0}}, {{}, {}, std::errc::file_too_large}},
      {"a name of 65,535 bytes", {}, {{std::string(65535, 'n'), 0}}, {std::errc{}}},
      {"a name of 65,536 bytes", {}, {{std::string(65536, 'n'), 0}}, {std::errc::filename_too_long}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZipWriter zip(c.limits);
    NamedData accepted;
    for (std::size_t i = 0; i < c.adds.size(); ++i) {
      const std::string data(c.adds[i].second, 'd');
      // errc{} marks success and maps to the empty error_code that add returns then.
      const std::error_code expected =
          c.results[i] == std::errc{} ? std::error_code() : std::make_error_code(c.results[i]);
      EXPECT_EQ(zip.add(c.adds[i].first, data), expected);
      if (c.results[i] == std::errc{}) accepted.emplace_back(c.adds[i].first, data);
    }
    // A refused entry leaves no trace: the archive holds exactly the accepted ones.
    const std::string archive = std::move(zip).finish();
    // The end record is the archive's last 22 bytes; offsets 12 and 16 in it hold the central
    // directory's size and offset, as in the byte-for-byte test.
    const std::size_t end_record = archive.size() - 22;
    EXPECT_LE(le32(archive, end_record + 12), c.limits.max_offset) << "central directory size";
    EXPECT_LE(le32(archive, end_record + 16), c.limits.max_offset) << "central directory offset";
    expect_readers_accept(archive, accepted);
  }
}

}  // namespace
}  // namespace morvelan::export_::zip
