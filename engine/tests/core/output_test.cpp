/*
 * Tests write_output, which stores a string or a producer's stream at a wanted path, and
 * write_csv_row, header_row and record_row, which turn table columns and records into CSV text.
 * write_output is expected never to replace an existing entry. A taken name gets the lowest free '
 * (N)' number before its extension, and missing folders are created. Content first goes to a
 * hidden '.NAME.partial' temporary file, which is removed on any failure. Helpers list a folder's
 * sorted entry names, unwrap a Result into its path while recording any error, and count open
 * descriptors so that leaks show up.
 */
#include "output.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "report.hpp"
#include "test_support.hpp"

namespace morvelan {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::special_at_every_position;
using testing::TempDir;
using testing::write_file;

// Returns the bare entry names of one folder without descending into subfolders. The names are
// sorted so that comparisons against a fixed list do not depend on directory order.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Unwraps a write result. On failure it records a non-fatal test failure with the error text and
// returns an empty path, so the caller's path comparison fails too without stopping the test.
fs::path written(const Result<fs::path>& result) {
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().text());
  return result.ok() ? result.value() : fs::path();
}

// Each case builds its existing files in a fresh folder, writes "new" to the wanted name and
// checks which name the content landed on.
TEST(WriteOutput, TakesTheNextFreeNumberedName) {
  struct Case {
    std::vector<std::string> existing;
    std::string wanted;
    std::string expected;
  };
  // The number goes before the last extension ('Orders.SCHEMA.txt' gives 'Orders.SCHEMA (2).txt').
  // A name with no extension, or whose only dot leads, takes the number at the end. An empty
  // extension keeps its dot. The lowest free number wins even past a gap (3 taken, 2 free gives
  // 2). A stem that is not valid UTF-8 becomes 'recovered', and such an extension is dropped.
  const Case cases[] = {
      {{}, "Orders.csv", "Orders.csv"},
      {{"Orders.csv"}, "Orders.csv", "Orders (2).csv"},
      {{"Orders.csv", "Orders (2).csv"}, "Orders.csv", "Orders (3).csv"},
      {{"Orders.csv", "Orders (3).csv"}, "Orders.csv", "Orders (2).csv"},
      {{"Orders.SCHEMA.txt"}, "Orders.SCHEMA.txt", "Orders.SCHEMA (2).txt"},
      {{"README"}, "README", "README (2)"},
      {{".profile"}, ".profile", ".profile (2)"},
      {{"name."}, "name.", "name (2)."},
      {{"\xFF.csv"}, "\xFF.csv", "recovered (2).csv"},
      {{"a.\xFF"}, "a.\xFF", "a (2)"},
  };
  for (const auto& [existing, wanted, expected] : cases) {
    TempDir dir;
    // Each old file holds "old <name>", so the later check can tell that it was not overwritten.
    for (const auto& name : existing) write_file(dir / name, "old " + name);
    EXPECT_EQ(written(write_output(dir / wanted, "new")), dir / expected) << wanted;
    EXPECT_EQ(read_file(dir / expected), "new");
    for (const auto& name : existing) EXPECT_EQ(read_file(dir / name), "old " + name);
    // Exactly one new entry means the temporary file did not stay beside the result.
    EXPECT_EQ(entries(dir.path()).size(), existing.size() + 1) << "no temporary file stays behind";
  }
}

// A directory at the wanted name counts as taken. It must stay empty, so the content was not
// written inside it.
TEST(WriteOutput, AFolderTakesTheNameLikeAFile) {
  TempDir dir;
  fs::create_directory(dir / "Orders.csv");
  EXPECT_EQ(written(write_output(dir / "Orders.csv", "x")), dir / "Orders (2).csv");
  EXPECT_TRUE(fs::is_empty(dir / "Orders.csv"));
}

// Both intermediate folders a and b are created. The CRLF bytes come back unchanged, so no
// line-ending translation happens.
TEST(WriteOutput, CreatesMissingFolders) {
  TempDir dir;
  const fs::path wanted = dir / "a" / "b" / "Orders.csv";
  EXPECT_EQ(written(write_output(wanted, "x,y\r\n")), wanted);
  EXPECT_EQ(read_file(wanted), "x,y\r\n");
}

// The first write returns the bare relative name unchanged, but the numbered one comes back as
// './Orders (2).csv', so callers must not compare it against the bare form. The working directory
// is restored right after the two writes, before any check runs.
TEST(WriteOutput, BareNameIsNumberedInTheCurrentFolder) {
  TempDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const auto first = write_output("Orders.csv", "1");
  const auto second = write_output("Orders.csv", "2");
  fs::current_path(previous);
  EXPECT_EQ(written(first), "Orders.csv");
  EXPECT_EQ(written(second), "./Orders (2).csv");
  EXPECT_EQ(read_file(dir / "Orders (2).csv"), "2");
}

// A file that already holds the temporary name keeps its content, the write still lands on
// Orders.csv, and no third entry remains.
TEST(WriteOutput, LeavesAnExistingFileOfTheTemporaryNameAlone) {
  TempDir dir;
  write_file(dir / ".Orders.csv.partial", "mine");
  EXPECT_EQ(written(write_output(dir / "Orders.csv", "new")), dir / "Orders.csv");
  EXPECT_EQ(read_file(dir / "Orders.csv"), "new");
  EXPECT_EQ(read_file(dir / ".Orders.csv.partial"), "mine");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{".Orders.csv.partial", "Orders.csv"}));
}

// A dangling link looks free to the name test, as a name taken after the test would;
// the move must still refuse it and go on to the next number.
TEST(WriteOutput, NeverReplacesAnEntryThatLooksFree) {
  TempDir dir;
  // The link points at a target that does not exist, so a check through the link sees the name as
  // free.
  fs::create_symlink(dir / "missing-target", dir / "Orders.csv");
  EXPECT_EQ(written(write_output(dir / "Orders.csv", "new")), dir / "Orders (2).csv");
  EXPECT_TRUE(fs::is_symlink(dir / "Orders.csv"));
  EXPECT_EQ(fs::read_symlink(dir / "Orders.csv"), dir / "missing-target");
  // The target was never created, so nothing was written through the link.
  EXPECT_FALSE(fs::exists(dir / "missing-target"));
  // Only the link and 'Orders (2).csv' remain.
  EXPECT_EQ(entries(dir.path()).size(), 2u);
}

// Every number from 2 to 9999 is taken, so the search runs out. The call then fails with "File
// exists" on the wanted path and writes nothing, leaving 1 + 9998 = 9999 entries.
TEST(WriteOutput, FailsWhenEveryNumberedNameIsTaken) {
  TempDir dir;
  write_file(dir / "Orders.csv", "old");
  for (int number = 2; number <= 9999; ++number) {
    write_file(dir / ("Orders (" + std::to_string(number) + ").csv"), "");
  }
  const auto result = write_output(dir / "Orders.csv", "new");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), (dir / "Orders.csv").string() + ": File exists");
  EXPECT_EQ(entries(dir.path()).size(), 9999u);
  EXPECT_EQ(read_file(dir / "Orders.csv"), "old");
}

// The parent 'plain' is a regular file, so creating folders under it fails. The error must start
// with the parent's path and a colon, and the file's content stays untouched.
TEST(WriteOutput, ParentThatIsAFileFailsWithItsPath) {
  TempDir dir;
  write_file(dir / "plain", "keep");
  const auto result = write_output(dir / "plain" / "Orders.csv", "x");
  ASSERT_FALSE(result.ok());
  // rfind from position 0 can only match at index 0, so this is a starts-with check.
  EXPECT_EQ(result.error().text().rfind((dir / "plain").string() + ": ", 0), 0u) << result.error().text();
  EXPECT_EQ(read_file(dir / "plain"), "keep");
}

// Counts this process's open descriptors by listing /proc/self/fd. The iterator holds one
// descriptor of its own while it runs, but that cancels out because both counts are taken the same
// way.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A producer may fail by returning an error or by throwing; either way the temporary file
// is closed and removed, and nothing reaches the final name.
TEST(WriteOutput, FailingProducerLeavesNoFileAndNoDescriptor) {
  TempDir dir;
  // Taken before either write, so a descriptor leaked by either failing call shows up in the final
  // comparison.
  const std::size_t descriptors = open_descriptors();
  const Producer returns_error = [](OutputStream& out) {
    // A megabyte (1 << 20 bytes) is written first, so the temporary file has content before the
    // producer fails.
    out.write(std::string(1 << 20, 'x'));
    return std::make_error_code(std::errc::invalid_argument);
  };
  const auto failed = write_output(dir / "Orders.csv", returns_error);
  ASSERT_FALSE(failed.ok());
  // The returned error code's message is prefixed with the wanted path, not the temporary one.
  EXPECT_EQ(failed.error().text(), (dir / "Orders.csv").string() + ": Invalid argument");

  const Producer throws = [](OutputStream& out) -> std::error_code {
    out.write(std::string(1 << 20, 'x'));
    throw std::bad_alloc();
  };
  // The exception passes out of write_output unchanged. The cast to void discards the result.
  EXPECT_THROW((void)write_output(dir / "Orders.csv", throws), std::bad_alloc);
  // Neither failure leaves a temporary file or a file at Orders.csv.
  EXPECT_TRUE(entries(dir.path()).empty());
  EXPECT_EQ(open_descriptors(), descriptors);
}

// Writes under a small file-size limit, so that the write fails part-way through as
// it would on a full disk, and the error names the temporary file.
Result<fs::path> write_that_fails_part_way(const fs::path& wanted) {
  rlimit previous{};
  // The current limits are saved so that they can be put back after the write.
  EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring the
  // signal makes the write fail with EFBIG ("File too large") instead.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  // Only the soft limit drops, to 4096 bytes. That is well under the 100000 bytes written, so the
  // failure comes part-way through.
  small.rlim_cur = 4096;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto result = write_output(wanted, std::string(100000, 'x'));
  // The limit and the signal handler are restored before returning, so later writes in the test
  // run are not limited.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previous_handler);
  return result;
}

// Orders.csv exists, so the write targets the '(2)' name, and the error names that name's
// temporary file. Afterwards only the old file remains, with its content unchanged.
TEST(WriteOutput, FailureMidWriteLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "Orders.csv", "old");
  const auto result = write_that_fails_part_way(dir / "Orders.csv");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), (dir / ".Orders (2).csv.partial").string() + ": File too large");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"Orders.csv"});
  EXPECT_EQ(read_file(dir / "Orders.csv"), "old");
}

// ".NAME.partial" is 9 bytes longer than the name; where that passes the file system's
// limit of 255 bytes, the temporary file takes a short name instead.
TEST(WriteOutput, NameNearTheLimitGetsAShortTemporaryName) {
  // Each case pairs a name length with the temporary name expected from a failed write. At 246
  // bytes, '.' plus the name plus '.partial' is 1 + 246 + 8 = 255 and still fits. From 247 upward
  // it would pass 255, so '.export.partial' is used instead.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {246, "." + std::string(242, 'n') + ".csv.partial"},
      {247, ".export.partial"},
      {255, ".export.partial"},
  };
  for (const auto& [length, temporary] : cases) {
    SCOPED_TRACE(length);
    TempDir dir;
    // The name is exactly length bytes: length - 4 letters followed by '.csv'.
    const std::string name = std::string(length - 4, 'n') + ".csv";
    // A successful write at this length still lands on the full name and leaves no other entry.
    EXPECT_EQ(written(write_output(dir / name, "new")), dir / name);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
    // The failing write goes into a new subfolder 'other', so its temporary name can be read from
    // the error. The subfolder must be left empty afterwards.
    const auto failed = write_that_fails_part_way(dir / "other" / name);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().text(), (dir / "other" / temporary).string() + ": File too large");
    EXPECT_TRUE(entries(dir / "other").empty());
  }
}

// Appends each row's CSV text to one buffer, so a list of rows becomes a whole file body.
std::string csv_of(const std::vector<Row>& rows) {
  std::string buffer;
  for (const auto& row : rows) write_csv_row(buffer, row);
  return buffer;
}

// Only comma, double quote, CR and LF make a field quoted, and inner quotes are doubled.
// Semicolons, tabs and leading or trailing spaces pass unquoted. Every row ends with CRLF, a row
// with no fields is a lone CRLF, and non-ASCII bytes are copied unchanged.
TEST(WriteCsvRow, QuotesOnlyWhatNeedsQuoting) {
  const std::pair<Row, std::string> cases[] = {
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"a,b", "line\nbreak", "cr\rhere", "crlf\r\n"}, "\"a,b\",\"line\nbreak\",\"cr\rhere\",\"crlf\r\n\"\r\n"},
      {{"semi;colon", "tab\there", " lead", "trail "}, "semi;colon,tab\there, lead,trail \r\n"},
      {{"", "", ""}, ",,\r\n"},
      {{}, "\r\n"},
      {{"caf\xC3\xA9", "\xE2\x80\x9Cq\xE2\x80\x9D"}, "caf\xC3\xA9,\xE2\x80\x9Cq\xE2\x80\x9D\r\n"},
  };
  for (const auto& [row, expected] : cases) EXPECT_EQ(csv_of({row}), expected);
}

// For each of the four characters that force quoting, special_at_every_position supplies fields
// paired with their expected inner text, with a quote written doubled. Each field must come back
// wrapped in quotes and followed by the unquoted plain field.
TEST(WriteCsvRow, FindsWhatNeedsQuotingAtAnyPosition) {
  for (const char special : {',', '"', '\n', '\r'}) {
    const std::string doubled = special == '"' ? "\"\"" : std::string(1, special);
    for (const auto& [field, quoted] : special_at_every_position(std::string(1, special), doubled)) {
      EXPECT_EQ(csv_of({{field, "plain"}}), "\"" + quoted + "\",plain\r\n");
    }
  }
}

// Builds columns from (name, index) pairs, leaving the second member empty and setting the last to
// 1.
std::vector<fmp::Column> columns(std::initializer_list<std::pair<const char*, std::uint32_t>> named) {
  std::vector<fmp::Column> result;
  for (const auto& [name, index] : named) result.push_back(fmp::Column{name, {}, index, 1});
  return result;
}

// record_row picks each column's value by the column's index. A value whose index no column has is
// dropped, and a column without a value gives an empty field. With no columns, the header and each
// record become an empty row, written as a lone CRLF.
TEST(Rows, FollowColumnOrderWithEmptyFieldsWhereAValueIsMissing) {
  const auto table_columns = columns({{"Name", 1}, {"City", 4}, {"Note", 9}});
  // Record 7 has values for indexes 1, 9 and 12, where 12 matches no column. Record 8 has only
  // index 4, so its first and last fields are empty.
  const fmp::Table table("", {}, {{7, {{1, "Ann"}, {9, "x"}, {12, "not a column"}}}, {8, {{4, "Oslo"}}}});
  const fmp::Record& record = table.records[0];
  const fmp::Record& last_missing = table.records[1];
  EXPECT_EQ(header_row(table_columns), (Row{"Name", "City", "Note"}));
  EXPECT_EQ(record_row(table_columns, record), (Row{"Ann", "", "x"}));
  EXPECT_EQ(csv_of({record_row(table_columns, record), record_row(table_columns, last_missing)}),
            "Ann,,x\r\n,Oslo,\r\n");
  EXPECT_EQ(csv_of({header_row({}), record_row({}, record), record_row({}, last_missing)}), "\r\n\r\n\r\n");
}

// Python's csv module reads back exactly the values that went in.
TEST(WriteCsvRow, ReadsBackWithPythonsCsvModule) {
  // The rows mix commas, embedded LF, a lone CR, CRLF inside a field, quotes, non-ASCII text, a
  // leading space, a semicolon, a tab, empty fields, and a row of nothing but empty fields.
  const std::vector<Row> rows = {
      {"Name", "Notes", "Empty", "Quote"},
      {"A, B", "two\nlines", "", "\"quoted\""},
      {"cr\ronly", "crlf\r\ninside", "", "trailing \"\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", " lead;semi\ttab", "", ""},
      {"", "", "", ""},
  };
  TempDir dir;
  // The CSV is written through write_output, so Python reads exactly the bytes on disk.
  const auto path = written(write_output(dir / "t.csv", csv_of(rows)));
  // The expected rows are serialised as a JSON array of string arrays, so Python compares against
  // these exact values without a second CSV writer.
  std::string expected = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) expected += ", ";
    push_json_string_array(expected, rows[i]);
  }
  expected += "]";
  write_file(dir / "expected.json", expected);

  // The script also requires the file to end with CRLF. newline='' keeps the CR and LF inside
  // fields as written, and strict=True turns malformed quoting into an error.
  const auto result = testing::run_python(
      "import csv, json, sys\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "assert not raw.startswith(b'\\xef\\xbb\\xbf') and raw.endswith(b'\\r\\n')\n"
      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
      "want = json.load(open(sys.argv[2], encoding='utf-8'))\n"
      "assert rows == want, (rows, want)\n"
      "print('ok')\n",
      {path.string(), (dir / "expected.json").string()});
  EXPECT_EQ(result.output, "ok\n");
  EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
}  // namespace morvelan
