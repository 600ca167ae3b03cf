// The headless command line: the option rules, and whole runs of the real program over
// generated database files, checked through outside readers.

#include "main/headless.hpp"

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fmp_writer.hpp"
#include "program_run.hpp"
#include "test_support.hpp"

namespace morvelan_gui {
namespace {

namespace fs = std::filesystem;
using morvelan::testing::read_file;
using morvelan::testing::shell_quote;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;
using ::testing::HasSubstr;

// ---- Option rules

TEST(HeadlessOptions, ScanFollowsTheOptionRules) {
  // Each case pairs the words with the expected parse; an empty optional means the option was not
  // set.
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> input, report, export_dir;
    std::optional<std::uint64_t> rows;
  };
  // In the second case the stray words "stray" and "x" are skipped, and the repeated --input keeps
  // its later value "b".
  const std::vector<Case> cases = {
      {{"prog", "--rescue-run", "--input", "a", "--report", "r", "--export-dir", "e", "--preview-rows", "5"},
       "a", "r", "e", 5},
      {{"--input", "a", "stray", "--input", "b", "--report", "r", "x", "--export-dir", "e"}, "b", "r", "e", {}},
      // An option standing last drops its earlier value.
      {{"--input", "a", "--report", "r", "--export-dir", "e", "--input"}, {}, "r", "e", {}},
      // A value is taken verbatim, even when it looks like an option.
      {{"--input", "--report", "r", "--export-dir", "e"}, "--report", {}, "e", {}},
      {{"--export-dir", "--preview-rows", "7"}, {}, {}, "--preview-rows", {}},
      // Options are whole, case-sensitive words.
      {{"--Input", "a", "--input=a", "--reportx", "r"}, {}, {}, {}, {}},
      {{"--preview-rows", "5", "--preview-rows", "5x"}, {}, {}, {}, {}},
      {{"--preview-rows", "5", "--preview-rows"}, {}, {}, {}, {}},
      {{"--preview-rows", "0"}, {}, {}, {}, 0},
      {{}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const HeadlessOptions options = scan_options(c.words);
    EXPECT_EQ(options.input, c.input);
    EXPECT_EQ(options.report, c.report);
    EXPECT_EQ(options.export_dir, c.export_dir);
    EXPECT_EQ(options.preview_rows, c.rows);
  }
}

// A single optional leading plus and decimal digits are accepted, including leading zeros.
// 18446744073709551615 is UINT64_MAX and accepted; one more overflows and is rejected. Signs
// alone, spaces, a minus sign and a double plus are refused.
TEST(HeadlessOptions, RowCountIsAnUnsigned64BitDecimal) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"5", 5}, {"+5", 5}, {"005", 5}, {"0", 0}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", {}}, {"99999999999999999999", {}}, {"-5", {}}, {"5x", {}}, {"", {}},
      {"+", {}}, {"-", {}}, {" 5", {}}, {"5 ", {}}, {"++5", {}}, {"\xD9\xA5", {}} /* Arabic-Indic five */};
  for (const auto& [word, expected] : cases) EXPECT_EQ(parse_row_count(word), expected) << '"' << word << '"';
}

// Every word is checked, the first included, and only the exact word matches.
TEST(HeadlessOptions, RescueRunIsTheWholeWord) {
  using Words = std::vector<std::string>;
  EXPECT_TRUE(asks_for_rescue_run(Words{"--rescue-run", "prog"}));  // the program's own name counts too
  EXPECT_TRUE(asks_for_rescue_run(Words{"prog", "--input", "x", "--rescue-run"}));
  EXPECT_FALSE(asks_for_rescue_run(Words{"prog", "--rescue-runs", "--RESCUE-RUN", "x--rescue-run"}));
  EXPECT_FALSE(asks_for_rescue_run(Words{}));
}

// ---- Whole runs of the program

using morvelan::testing::ProgramRun;

// Runs the built program in cwd. The prefix is shell text placed before the command, which tests
// use for ulimit and env settings.
ProgramRun run_program(const fs::path& cwd, const std::vector<std::string>& args, const std::string& prefix = "") {
  return morvelan::testing::run_program_file(MORVELAN_GUI_PATH, cwd, args, prefix);
}

std::string text_of(const morvelan::fixtures::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The bytes are written unchanged, through a std::string copy.
void write_bytes(const fs::path& path, const morvelan::fixtures::Bytes& bytes) { write_file(path, text_of(bytes)); }

// Three rows exercise quoting and empty cells. One has a comma, quotes and a newline in its note.
// One puts "n/a" in the number field. One has only its third field set.
morvelan::fixtures::Database contacts() {
  using namespace morvelan::fixtures;
  Database database;
  database.creator = "Pro 5.0";
  database.fields = {{1, "Name", text_type()}, {2, "Age", number_type()}, {3, "Note", text_type()}};
  database.rows = {{1, {{1, "Zoë"}, {2, "41"}, {3, "a, \"b\"\nc"}}}, {2, {{1, "Ann"}, {2, "n/a"}}}, {3, {{3, "€5"}}}};
  return database;
}

// One file of every status and cause in `folder`; returns their names in listing order.
void write_every_kind(const fs::path& folder) {
  using namespace morvelan::fixtures;
  fs::create_directories(folder);
  write_bytes(folder / "Contacts.fp5", write_database(contacts()));
  Database second;
  second.fields = {{1, "Item", text_type()}};
  second.rows = {{1, {{1, "Lamp"}}}};
  // An upper-case extension is still picked up; the report lists this file as recovered.
  write_bytes(folder / "Inventory.FP3", write_database(second));
  write_file(folder / "Empty.fp5", "");
  // Empty and 10-byte files are too short; 2,000 bytes are long enough but lack the signature.
  write_file(folder / "Short.fp5", std::string(10, 'x'));
  write_file(folder / "Plain.fp5", std::string(2000, 'x'));
  // A genuine newer-family header is reported as unsupported. A header with blocks but no readable
  // fields or records is reported as protected.
  write_bytes(folder / "New.fmp12", BlockFile().creator(ascii("Pro 12.0")).fp7_header().bytes());
  write_bytes(folder / "Locked.fp5", BlockFile().creator(ascii("Pro 5.0")).min_blocks(6).bytes());
  fs::create_symlink("/proc/self/mem", folder / "Unreadable.fp5");  // opens, but reading its start fails
  write_file(folder / "notes.txt", "not listed");
  // ASSERT inside a void helper only returns from the helper; the calling test carries on.
  ASSERT_EQ(mkfifo((folder / "Pipe.fp5").c_str(), 0600), 0);  // not a regular file: not listed
}

// Bare file names, sorted so that comparisons don't depend on directory order.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the script with its arguments, records a failure on a non-zero exit, and returns the output
// for comparison.
std::string python_check(const std::string& script, const std::vector<std::string>& args) {
  const auto result = morvelan::testing::run_python(script, args);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

// Eight files are listed; the .txt file and the pipe are not. Two recover and six don't, so exit
// code 4 marks a partial run with "Saved 2 of 8". The input folder is unchanged, and each
// recovered database yields four files.
TEST(HeadlessRun, ExportOfEveryKindOfFileIsPartial) {
  TempDir dir;
  write_every_kind(dir / "in");
  const auto input_before = listing(dir / "in");
  const ProgramRun run = run_program(dir.path(), {"--rescue-run", "--input", "in", "--report", "r/report.json",
                                                  "--export-dir", "out"});
  EXPECT_EQ(run.exit_code, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Saved 2 of 8 files. 6 could not be recovered or saved; the report says why for each. Your originals "
            "have not been touched.\n");
  EXPECT_EQ(listing(dir / "in"), input_before);
  EXPECT_EQ(listing(dir / "out"),
            (std::vector<std::string>{"Contacts.SCHEMA.txt", "Contacts.csv", "Contacts.json", "Contacts.xlsx",
                                      "Inventory.SCHEMA.txt", "Inventory.csv", "Inventory.json", "Inventory.xlsx"}));

  // The report, read by a standard JSON parser: one line per file, "name status family creator error".
  const std::string summary = python_check(R"(
import json, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
assert report["preview"] is False and report["input"] == "in" and report["export_dir"] == "out"
for f in report["files"]:
    assert f["source_modified"] is False
    print(f["source_path"], f["status"], f["family"], f["creator"], (f["error"] or "")[:60], sep="|")
)", {(dir / "r" / "report.json").string()});
  // Rows come out in sorted path order, and each error is cut to 60 characters by the script.
  EXPECT_EQ(summary,
            "in/Contacts.fp5|recovered|fp3/fp5 (FileMaker Pro 3-6 family)|Pro 5.0|\n"
            "in/Empty.fp5|failed|None|None|in/Empty.fp5 is too short to be a FileMaker database\n"
            "in/Inventory.FP3|recovered|fp3/fp5 (FileMaker Pro 3-6 family)|None|\n"
            "in/Locked.fp5|protected|fp3/fp5 (FileMaker Pro 3-6 family)|Pro 5.0|No readable field definitions or "
            "records were found in this \n"
            "in/New.fmp12|unsupported|fp7/fmp12 (FileMaker 7+ family)|Pro 12.0|This is a genuine FileMaker 7+ file "
            "(.fp7/.fmp12 family). Th\n"
            "in/Plain.fp5|failed|None|None|in/Plain.fp5 does not carry the FileMaker signature\n"
            "in/Short.fp5|failed|None|None|in/Short.fp5 is too short to be a FileMaker database\n"
            "in/Unreadable.fp5|failed|None|None|in/Unreadable.fp5: Input/output error\n");

  // The exports, through their outside readers.
  EXPECT_EQ(python_check(R"(
import csv, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    print(list(csv.reader(f)))
)", {(dir / "out" / "Contacts.csv").string()}),
            "[['Name', 'Age', 'Note'], ['Zoë', '41', 'a, \"b\"\\nc'], ['Ann', 'n/a', ''], ['', '', '€5']]\n");
  // Only proves that the file parses: [:0] empties the dumped text, so "ok" alone is printed, yet
  // the whole document is still serialised.
  EXPECT_EQ(python_check(R"(
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
print(json.dumps(doc, ensure_ascii=False, sort_keys=True)[:0] + "ok")
)", {(dir / "out" / "Contacts.json").string()}),
            "ok\n");
  // The accented name appears literally in the file, not as an escape sequence.
  EXPECT_THAT(read_file(dir / "out" / "Contacts.json"), HasSubstr("Zoë"));
  // The spreadsheet reader returns Age 41 as a number, "n/a" as text, and empty cells as None.
  EXPECT_EQ(python_check(R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print([[cell.value for cell in row] for row in sheet.iter_rows()])
)", {(dir / "out" / "Contacts.xlsx").string()}),
            "[['Name', 'Age', 'Note'], ['Zoë', 41, 'a, \"b\"\\nc'], ['Ann', 'n/a', None], [None, None, '€5']]\n");
  // The .xlsx file is a zip archive; unzip -t checks every entry.
  EXPECT_EQ(morvelan::testing::run_command("unzip -tq " + shell_quote((dir / "out" / "Contacts.xlsx").string())).exit_code,
            0);
}

// --rescue-run comes last here, so its position does not matter. A preview creates the staging
// folder but leaves it empty. The timestamp is checked against the clock, then set to 0 so the
// rest can be compared byte for byte.
TEST(HeadlessRun, PreviewReportIsExactToTheByte) {
  TempDir dir;
  fs::create_directory(dir / "in");
  write_bytes(dir / "in" / "Contacts.fp5", morvelan::fixtures::write_database(contacts()));
  const auto start = std::chrono::system_clock::now();
  const ProgramRun run = run_program(dir.path(), {"--input", "in/Contacts.fp5", "--report", "report.json",
                                                  "--export-dir", "staging", "--preview-rows", "2", "--rescue-run"});
  const auto end = std::chrono::system_clock::now();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_TRUE(fs::is_empty(dir / "staging"));

  std::string report = read_file(dir / "report.json");
  // The newlines and indent are part of the pattern, so only the top-level timestamp line can
  // match.
  const std::regex time_line("\n  \"generated_unix_seconds\": ([0-9]+),\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(report, match, time_line));
  const auto seconds = std::stoll(match[1]);
  const auto to_seconds = [](auto t) { return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(); };
  // Both bounds are truncated to whole seconds, so a report written within the run falls between
  // them.
  EXPECT_GE(seconds, to_seconds(start));
  EXPECT_LE(seconds, to_seconds(end));
  report = std::regex_replace(report, time_line, "\n  \"generated_unix_seconds\": 0,\n");
  EXPECT_EQ(report, R"json({
  "tool": "Morvelan",
  "version": "0.2.6",
  "input": "in/Contacts.fp5",
  "export_dir": "staging",
  "generated_unix_seconds": 0,
  "preview": true,
  "files": [
    {
      "source_path": "in/Contacts.fp5",
      "status": "recovered",
      "family": "fp3/fp5 (FileMaker Pro 3-6 family)",
      "creator": "Pro 5.0",
      "tables": [
        {"name": "Table (Pro 5.0)", "field_count": 3, "record_count": 3, "csv_path": null, "columns": ["Name", "Age", "Note"], "sample_rows": [["Zoë", "41", "a, \"b\"\nc"], ["Ann", "n/a", ""]]}
      ],
      "integrity_notes": ["Genuine FileMaker container detected: fp3/fp5 (FileMaker Pro 3-6 family) family.", "Read 1 table(s), 3 field definition(s), and 3 record(s) out of your file.", "Text is decoded from MacRoman (the original character set), so accented letters and symbols are preserved.", "Your original file was opened read-only and left exactly as it was.", "This was a look, not a recovery: no file has been written anywhere on your computer.", "File reports it was created by \"Pro 5.0\"."],
      "limitations": ["This is a preview: 2 of your 3 record(s) are shown here, and nothing has been saved to your computer. Running the full recovery writes every record to CSV, Excel (.xlsx) and JSON, with a SCHEMA.txt of the layout and a recovery report.", "Tables, field names and record values come across. Layouts, scripts, calculations, value lists, container (media) fields and relationships between tables are database behaviour and are not carried across."],
      "source_modified": false,
      "xlsx_path": null,
      "json_path": null,
      "schema_path": null,
      "error": null
    }
  ]
}
)json");
}

// Each single unrecoverable input, including a plain .txt file, exits with 3. The out folder stays
// empty across all four runs.
TEST(HeadlessRun, SingleFilesOfEveryOtherKind) {
  TempDir dir;
  write_every_kind(dir / "in");
  struct Case {
    std::string input;
    std::string status;
  };
  for (const auto& c : {Case{"in/notes.txt", "unsupported"}, Case{"in/New.fmp12", "unsupported"},
                        Case{"in/Locked.fp5", "protected"}, Case{"in/Plain.fp5", "failed"}}) {
    SCOPED_TRACE(c.input);
    const ProgramRun run = run_program(dir.path(), {"--rescue-run", "--input", c.input, "--report", "report.json",
                                                    "--export-dir", "out"});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error: Nothing was saved: no file could be recovered and written to the folder you chose. Your "
              "original has not been touched.\n");
    EXPECT_THAT(read_file(dir / "report.json"), HasSubstr("\"status\": \"" + c.status + "\""));
  }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Bad paths exit with 1 and one error line; missing option values exit with 2 and the usage line.
// No case leaves a report or an out folder behind.
TEST(HeadlessRun, UnusablePathsEndTheRunWithAnError) {
  TempDir dir;
  write_every_kind(dir / "in");
  write_file(dir / "plain", "a file where a folder is wanted");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  };
  const std::string usage =
      "usage: morvelan-gui --rescue-run --input <path> --report <path> --export-dir <path> [--preview-rows N]\n";
  const std::vector<Case> cases = {
      {{"--input", "missing", "--report", "r.json", "--export-dir", "out"}, 1,
       "error: missing: No such file or directory\n"},
      {{"--input", "in/Pipe.fp5", "--report", "r.json", "--export-dir", "out"}, 1,
       "error: in/Pipe.fp5 is neither a file nor a directory\n"},
      {{"--input", "in", "--report", "in/Contacts.fp5", "--export-dir", "out"}, 1,
       "error: The report would overwrite the input file in/Contacts.fp5; nothing was read or written. Choose "
       "another report path.\n"},
      {{"--input", "in", "--report", "r.json", "--export-dir", "plain/out"}, 1, "error: plain/out: Not a directory\n"},
      {{"--input", "in", "--report", "r.json"}, 2, usage},
      {{"--input", "in", "--report", "r.json", "--export-dir"}, 2, usage},
      {{"--input", "--report", "r.json", "--export-dir", "out"}, 2, usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    // Inserted after the first two words. In the last case it lands between --input's verbatim
    // value "--report" and "r.json", so no report path is given.
    args.insert(args.begin() + 2, "--rescue-run");
    const ProgramRun run = run_program(dir.path(), args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "r.json"));
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// The exports are written before the report folder fails, so the four files stay in out while the
// run still exits with 1.
TEST(HeadlessRun, ReportFolderThatCannotBeCreatedKeepsTheExports) {
  TempDir dir;
  write_bytes(dir / "Contacts.fp5", morvelan::fixtures::write_database(contacts()));
  write_file(dir / "plain", "a file where a folder is wanted");
  const ProgramRun run = run_program(dir.path(), {"--rescue-run", "--input", "Contacts.fp5", "--report",
                                                  "plain/report.json", "--export-dir", "out"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "error: plain: Not a directory\n");
  EXPECT_EQ(listing(dir / "out").size(), 4u);
}

// Without the exact flag the window path is taken; with no display it fails with 101 and one error
// line.
TEST(HeadlessRun, WithoutRescueRunTheWindowIsStarted) {
  TempDir dir;
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--rescue-runs", "--input", "x"}, {"--RESCUE-RUN"}}) {
    // Without a display the window cannot open: the start-up's failure, not a headless run.
    const ProgramRun run = run_program(dir.path(), args, "env -u DISPLAY -u WAYLAND_DISPLAY ");
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error while running the rescue GUI: cannot open a display (is DISPLAY set?)\n");
  }
}

// Bytes that are not valid UTF-8 stay as given in the names on disk. In the report's strings, each
// such byte is replaced by the same fixed three-byte sequence. The exports are named
// "recovered.*".
TEST(HeadlessRun, PathsThatAreNotUtf8KeepTheirBytes) {
  TempDir dir;
  const std::string folder = "in\xFF";
  fs::create_directory(dir / folder);
  write_bytes(dir / folder / "Caf\xE9.fp5", morvelan::fixtures::write_database(contacts()));
  const ProgramRun run = run_program(dir.path(), {"--rescue-run", "--input", folder, "--report", "report.json",
                                                  "--export-dir", "out\xFE"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(listing(dir / "out\xFE"), (std::vector<std::string>{"recovered.SCHEMA.txt", "recovered.csv",
                                                                  "recovered.json", "recovered.xlsx"}));
  const std::string report = read_file(dir / "report.json");
  EXPECT_THAT(report, HasSubstr("\"input\": \"in\xEF\xBF\xBD\",\n"));
  EXPECT_THAT(report, HasSubstr("\"source_path\": \"in\xEF\xBF\xBD/Caf\xEF\xBF\xBD.fp5\",\n"));
  EXPECT_THAT(report, HasSubstr("\"csv_path\": \"out\xEF\xBF\xBD/recovered.csv\""));
}

// Under a file-size limit a write fails through the normal error path: the export file
// is reported as failed, its temporary file removed, and the report still written.
TEST(HeadlessRun, FileSizeLimitFailsTheWriteInsteadOfTheProgram) {
  TempDir dir;
  morvelan::fixtures::Database database = contacts();
  // Rows 4 to 400 add 397 more rows, each with only a Name, so the CSV outgrows the limit.
  for (std::uint32_t id = 4; id <= 400; ++id) database.rows.push_back({id, {{1, "Name " + std::to_string(id)}}});
  write_bytes(dir / "Contacts.fp5", morvelan::fixtures::write_database(database));
  const ProgramRun run = run_program(dir.path(), {"--rescue-run", "--input", "Contacts.fp5", "--report", "r.json",
                                                  "--export-dir", "out"}, "ulimit -f 8 && ");
  // The CSV write fails, so nothing is saved and the run exits with 3. The report names the
  // .partial temporary file and "File too large", and out ends up empty.
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_THAT(read_file(dir / "r.json"), HasSubstr("/.Contacts.csv.partial: File too large\""));
  EXPECT_TRUE(listing(dir / "out").empty());
}

// The files the dynamic loader opened for the program, libraries loaded later included.
std::vector<std::string> loaded_objects(const fs::path& cwd, const std::vector<std::string>& args,
                                        const std::string& prefix = "") {
  // glibc's LD_DEBUG=files logs each object the dynamic loader opens, and LD_DEBUG_OUTPUT appends
  // the process id to the file name, so there can be one log per process. Every log's file= values
  // are collected.
  const fs::path log = cwd / "loader";
  fs::create_directories(log);
  run_program(cwd, args, prefix + "LD_DEBUG=files LD_DEBUG_OUTPUT=" + shell_quote((log / "files").string()) + " ");
  std::vector<std::string> objects;
  const std::regex opened(R"(\bfile=(\S+))");
  for (const auto& entry : fs::directory_iterator(log)) {
    const std::string text = read_file(entry.path());
    for (std::sregex_iterator it(text.begin(), text.end(), opened), end; it != end; ++it) objects.push_back((*it)[1]);
  }
  return objects;
}

// Both headless runs, preview and export, must load libc and none of the window libraries. The
// window start below does load them, which shows the pattern can find them.
TEST(HeadlessRun, LoadsNoneOfTheWindowsLibraries) {
  const auto window_library = ::testing::ContainsRegex("(libgtk-3|libgdk-3|libwebkit2gtk|libjavascriptcoregtk|"
                                                       "libsoup-3|morvelan-window)");
  TempDir dir;
  write_bytes(dir / "Contacts.fp5", morvelan::fixtures::write_database(contacts()));
  const std::vector<std::string> export_run = {"--rescue-run", "--input", "Contacts.fp5", "--report", "r.json",
                                               "--export-dir", "out"};
  std::vector<std::string> preview_run = export_run;
  preview_run.insert(preview_run.end(), {"--preview-rows", "5"});
  for (const auto& args : {preview_run, export_run}) {
    const auto objects = loaded_objects(dir.path(), args);
    EXPECT_THAT(objects, ::testing::Contains(HasSubstr("libc.so")));
    EXPECT_THAT(objects, ::testing::Not(::testing::Contains(window_library)));
    // Clears the logs so the second run's objects are not mixed with the first run's.
    fs::remove_all(dir / "loader");
  }
  // The window's start, which fails here for want of a display, does load them.
  const auto objects = loaded_objects(dir.path(), {}, "env -u DISPLAY -u WAYLAND_DISPLAY ");
  EXPECT_THAT(objects, ::testing::Contains(HasSubstr("morvelan-window.so")));
  EXPECT_THAT(objects, ::testing::Contains(HasSubstr("libwebkit2gtk")));
}

#if !defined(__SANITIZE_ADDRESS__)
// ulimit -v counts KiB, so 102400 means 100 MiB. The program turns the failed 200 MiB allocation
// into exit code 1 with a single "error: " line ending in a newline.
TEST(HeadlessRun, UnexpectedFailureIsOneErrorLine) {
  TempDir dir;
  write_bytes(dir / "Big.fp5", morvelan::fixtures::write_database(contacts()));
  fs::resize_file(dir / "Big.fp5", 200u << 20);
  // With 100 MiB of address space the 200 MiB read buffer cannot be had.
  const ProgramRun run = run_program(dir.path(), {"--rescue-run", "--input", "Big.fp5", "--report", "r.json",
                                                  "--export-dir", "out"}, "ulimit -v 102400 && ");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "error: That file defeated the recovery engine. Your original has not been touched. Please send it to "
            "support@stoneveil.com and we will look at it.\n");
}
#endif

}  // namespace
}  // namespace morvelan_gui
