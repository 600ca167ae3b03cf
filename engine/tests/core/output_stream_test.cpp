/*
 * Tests OutputStream through write_output. Overwrite must reach bytes already passed on to the
 * file, bytes still held back and bytes written long before. The last test checks that a producer
 * error leaves the existing file with its old contents, leaves no other entry in the folder and
 * names the wanted path.
 */
#include "output_stream.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output.hpp"
#include "test_support.hpp"

namespace morvelan {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(OutputStream, OverwritesBytesWhetherPassedOnOrHeldBack) {
  const std::string start(OutputStream::kPieceSize, 'a');
  TempDir dir;
  const auto written = write_output(dir / "t.bin", [&](OutputStream& out) {
    out.write(start);  // a whole piece: straight to the file
    out.write("bbbb");
    // Offset kPieceSize - 2 spans the piece already in the file and the four bytes still held
    // back, so one overwrite has to patch both.
    out.overwrite(OutputStream::kPieceSize - 2, "XYZW");  // two bytes in the file, two held back
    out.overwrite(0, "0");
    EXPECT_EQ(out.size(), OutputStream::kPieceSize + 4);
    return std::error_code();
  });
  ASSERT_TRUE(written.ok());
  // The expected bytes are "0", then start without its first byte and its last two bytes, then
  // XYZW from the overwrite, then the "bb" that is left of bbbb.
  EXPECT_EQ(read_file(written.value()), "0" + start.substr(1, start.size() - 3) + "XYZWbb");

  // A default-constructed stream keeps its bytes in memory, and take hands them back with any
  // overwrites applied.
  OutputStream memory;
  memory.write("hello");
  memory.overwrite(1, "EL");
  EXPECT_EQ(std::move(memory).take(), "hELlo");
}

TEST(OutputStream, LongFileWrittenBehindKeepsEveryByteAndOverwrite) {
  const std::size_t window = OutputStream::kWriteBehindWindow;
  std::string expected;
  TempDir dir;
  const auto written = write_output(dir / "long.bin", [&](OutputStream& out) {
    for (std::size_t i = 0; expected.size() < 3 * window + 7; ++i) {
      // Every third piece is over one piece long and the rest are about 1000 bytes, so writes that
      // go straight to the file and writes that are held back both run until more than three
      // windows are written.
      const std::string piece(i % 3 == 0 ? OutputStream::kPieceSize + 1 : 1000 + i, static_cast<char>('a' + i % 26));
      out.write(piece);
      expected += piece;
    }
    out.overwrite(0, "HEAD");  // in the first window, long since let go from the cache
    // window - 2 puts EDGE across the end of the first window, two bytes on each side.
    out.overwrite(window - 2, "EDGE");
    expected.replace(0, 4, "HEAD");
    expected.replace(window - 2, 4, "EDGE");
    return std::error_code();
  });
  ASSERT_TRUE(written.ok());
  // On failure EXPECT_TRUE prints only the expression, whereas EXPECT_EQ would print both strings
  // of more than three windows each.
  EXPECT_TRUE(read_file(written.value()) == expected);
}

TEST(WriteOutput, ProducerErrorLeavesNothingAndNamesTheWantedPath) {
  TempDir dir;
  write_file(dir / "Book.xlsx", "old");
  const auto result = write_output(dir / "Book.xlsx", [](OutputStream& out) {
    // Three whole pieces have already gone to the file before the error, so this checks that bytes
    // already written are thrown away too.
    out.write(std::string(3 * OutputStream::kPieceSize, 'x'));
    return std::make_error_code(std::errc::file_too_large);
  });
  ASSERT_FALSE(result.ok());
  // The error names Book.xlsx itself, not any other file the writer may have used.
  EXPECT_EQ(result.error().text(), (dir / "Book.xlsx").string() + ": File too large");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Book.xlsx"});
  EXPECT_EQ(read_file(dir / "Book.xlsx"), "old");
}

}  // namespace
}  // namespace morvelan
