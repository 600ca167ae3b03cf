// The run driver: listing, the export folder, the report and its refusals, and the
// file fingerprints.

#include "run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fmp_writer.hpp"
#include "test_support.hpp"

namespace morvelan {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::TempDir;

// Builds a database with one text field and rows 1..records holding "r1", "r2" and so on, then
// writes it. Parent folders are created first, so a path under a not-yet-existing "in" works.
void write_names_database(const fs::path& path, int records = 2) {
  fixtures::Database database;
  database.fields = {{1, "Name", fixtures::text_type()}};
  for (int i = 1; i <= records; ++i) database.rows.push_back({static_cast<std::uint32_t>(i), {{1, "r" + std::to_string(i)}}});
  const fixtures::Bytes bytes = fixtures::write_database(database);
  fs::create_directories(path.parent_path());
  testing::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A preview Cli: the first member, 5, is the preview row count, and the report then ends with
// "preview": true. The other members are input, report path and export folder, in that order.
Cli preview_of(const fs::path& input, const fs::path& report, const fs::path& export_dir) {
  return {std::size_t{5}, input, report, export_dir};
}

// An export Cli: the empty first member makes the run write export files such as Names.csv and
// Names.SCHEMA.txt.
Cli export_of(const fs::path& input, const fs::path& report, const fs::path& export_dir) {
  return {std::nullopt, input, report, export_dir};
}

// The "source_path" values of a report, in order.
std::vector<std::string> source_paths(const fs::path& report) {
  std::vector<std::string> paths;
  const std::string text = testing::read_file(report);
  const std::string key = "\"source_path\": \"";
  // Each search restarts one byte past the last hit, so no match is found twice. The value runs up
  // to the next double quote.
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const auto start = at + key.size();
    paths.push_back(text.substr(start, text.find('"', start) - start));
  }
  return paths;
}

// Only regular files and links to regular files whose name ends in one of the four extensions, in
// any case, are listed. Order is by raw bytes: "._" and uppercase "A" (0x41) come before lowercase
// "a" (0x61), and "a.fp5" comes before "a.fp5.fp5" because it is a prefix. e.txt, the folder, the
// broken link and the link to a folder are left out.
TEST(Run, ListsFolderFilesByExtensionInByteOrder) {
  TempDir dir;
  const fs::path in = dir / "in";
  fs::create_directories(in / "f.fp5");  // a folder, not a file
  for (const char* name : {"b.FP5", "A.fp3", "c.fmp12", "d.fp7", "e.txt", "._Contacts.fp5", "a.fp5.fp5", "a.fp5"}) {
    testing::write_file(in / name, "short");
  }
  fs::create_symlink(in / "A.fp3", in / "link.fp5");          // a link to a file counts
  fs::create_symlink(in / "gone", in / "broken.fp5");         // a broken link does not
  fs::create_symlink(in / "f.fp5", in / "folder-link.fp5");   // nor a link to a folder

  const auto summary = run(preview_of(in, dir / "report.json", dir / "out"));
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_EQ(summary->files, 8u);
  // Each listed file holds only "short", too little to be a database, so all eight are counted as
  // failed.
  EXPECT_EQ(summary->failed, 8u);
  std::vector<std::string> expected;
  for (const char* name : {"._Contacts.fp5", "A.fp3", "a.fp5", "a.fp5.fp5", "b.FP5", "c.fmp12", "d.fp7", "link.fp5"}) {
    expected.push_back((in / name).string());
  }
  EXPECT_EQ(source_paths(dir / "report.json"), expected);
}

// A file named directly is handled even without a FileMaker extension. It counts as unsupported,
// and its report entry says no export was written and the original was only read.
TEST(Run, SingleFileIsProcessedWhateverItsExtension) {
  TempDir dir;
  testing::write_file(dir / "notes.txt", "hello");
  const auto summary = run(export_of(dir / "notes.txt", dir / "report.json", dir / "out"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, 1u);
  EXPECT_EQ(summary->unsupported, 1u);
  const std::string report = testing::read_file(dir / "report.json");
  EXPECT_THAT(report, HasSubstr("\"limitations\": [\"" + (dir / "notes.txt").string() +
                                " is not a FileMaker .fp3/.fp5/.fp7/.fmp12 file\"]"));
  EXPECT_THAT(report, HasSubstr("\"integrity_notes\": [\"No export was written for this file.\", \"Your original file "
                                "was opened read-only and left exactly as it was.\"]"));
}

// A missing path and a named pipe are both refused with exact text. The checks that neither "out"
// nor the report folder "r" exists show the input is checked before any folder is made.
TEST(Run, UnusableInputEndsTheRunBeforeAnythingIsCreated) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path input;
    std::string error;
  };
  for (const auto& c : {Case{dir / "missing", (dir / "missing").string() + ": No such file or directory"},
                        Case{dir / "pipe", (dir / "pipe").string() + " is neither a file nor a directory"}}) {
    const auto summary = run(export_of(c.input, dir / "r" / "report.json", dir / "out"));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().text(), c.error);
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "r"));
  }
}

// With an empty input folder, both the nested export folder a/b and the report folder deep/er are
// still created. The report's files array is empty.
TEST(Run, EmptyFolderStillCreatesTheExportFolderAndWritesTheReport) {
  TempDir dir;
  fs::create_directory(dir / "in");
  const auto summary = run(preview_of(dir / "in", dir / "deep" / "er" / "report.json", dir / "a" / "b"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->files, 0u);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
  const std::string report = testing::read_file(dir / "deep" / "er" / "report.json");
  EXPECT_THAT(report, ::testing::EndsWith("  \"preview\": true,\n  \"files\": [\n  ]\n}\n"));
}

// A plain file sits where the parent of the export folder must be. The error starts with that
// folder's path and a colon, and no report exists, so the run ends before reading the database.
TEST(Run, ExportFolderThatCannotBeCreatedReadsNoFile) {
  TempDir dir;
  write_names_database(dir / "Names.fp5");
  testing::write_file(dir / "plain", "a file where a folder is wanted");
  const auto summary = run(export_of(dir / "Names.fp5", dir / "report.json", dir / "plain" / "out"));
  ASSERT_FALSE(summary);
  EXPECT_THAT(summary.error().text(), ::testing::StartsWith((dir / "plain" / "out").string() + ": "));
  EXPECT_FALSE(fs::exists(dir / "report.json"));
}

// Here the exports are written first and the report folder fails afterwards. The error names
// plain/sub, and the exports stay on disk.
TEST(Run, ReportFolderThatCannotBeCreatedKeepsTheExports) {
  TempDir dir;
  write_names_database(dir / "Names.fp5");
  testing::write_file(dir / "plain", "a file where a folder is wanted");
  const auto summary = run(export_of(dir / "Names.fp5", dir / "plain" / "sub" / "report.json", dir / "out"));
  ASSERT_FALSE(summary);
  EXPECT_THAT(summary.error().text(), ::testing::StartsWith((dir / "plain" / "sub").string() + ": "));
  EXPECT_TRUE(fs::exists(dir / "out" / "Names.csv"));
  EXPECT_TRUE(fs::exists(dir / "out" / "Names.SCHEMA.txt"));
}

// The report path can reach the input in four ways: the same path, a path through ".", a symlink,
// and a hard link. The hard link has a different name from the input, so the check cannot rest on
// path text alone. Each case is refused before the export folder exists, and the input bytes are
// unchanged at the end.
TEST(Run, ReportIsNeverWrittenOverAnInputFile) {
  TempDir dir;
  write_names_database(dir / "in" / "Names.fp5");
  const std::string original = testing::read_file(dir / "in" / "Names.fp5");
  fs::create_symlink(dir / "in" / "Names.fp5", dir / "alias.json");
  fs::create_hard_link(dir / "in" / "Names.fp5", dir / "hard.json");
  const fs::path input_file = dir / "in" / "Names.fp5";
  struct Case {
    fs::path input;
    fs::path report;
  };
  for (const auto& c : {Case{input_file, input_file}, Case{dir / "in", dir / "in" / "." / "Names.fp5"},
                        Case{input_file, dir / "alias.json"}, Case{dir / "in", dir / "hard.json"}}) {
    // Labels any failure inside the loop with the report path of that case.
    SCOPED_TRACE(c.report.string());
    const auto summary = run(export_of(c.input, c.report, dir / "out"));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().text(), "The report would overwrite the input file " + input_file.string() +
                                          "; nothing was read or written. Choose another report path.");
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  EXPECT_EQ(testing::read_file(input_file), original);
}

// When the report path is an export file of this run, the run fails after writing the exports. The
// file there is then still the export, with no "tool" key of a report. After the loop, a file
// already at that path before the run is the report's to replace, and the CSV export moves to
// "Names (2).csv".
TEST(Run, ReportIsNeverWrittenOverAnExportFileOfTheRun) {
  TempDir dir;
  write_names_database(dir / "Names.fp5");
  const fs::path out = dir / "out";
  for (const fs::path& report : {out / "Names.csv", out / "Names.SCHEMA.txt"}) {
    SCOPED_TRACE(report.string());
    // Clears the export folder so each case starts without the export files left by the case
    // before.
    fs::remove_all(out);
    const auto summary = run(export_of(dir / "Names.fp5", report, out));
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().text(), "The report would overwrite the export file " + report.string() +
                                          " that this run has just written, so the report was not written. Choose "
                                          "another report path.");
    EXPECT_THAT(testing::read_file(report), ::testing::Not(HasSubstr("\"tool\"")));
  }
  // An existing file at the report path is the report's to replace: the export takes another name.
  fs::remove_all(out);
  fs::create_directory(out);
  testing::write_file(out / "Names.csv", "old report");
  const auto summary = run(export_of(dir / "Names.fp5", out / "Names.csv", out));
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_THAT(testing::read_file(out / "Names.csv"), HasSubstr("\"csv_path\": \"" + (out / "Names (2).csv").string()));
}

// Relative input, report and export paths resolve against the current folder. The report keeps the
// source path exactly as given.
TEST(Run, BareReportNameIsWrittenInTheCurrentFolder) {
  TempDir dir;
  write_names_database(dir / "Names.fp5");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const auto summary = run(preview_of("Names.fp5", "report.json", "out"));
  // The working folder is restored before any ASSERT can return early, so later tests never run
  // inside the temporary folder.
  fs::current_path(previous);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->recovered, 1u);
  EXPECT_THAT(testing::read_file(dir / "report.json"), HasSubstr("\"source_path\": \"Names.fp5\""));
}

// A report larger than a pipe's buffer reaches a reader that takes its time.
TEST(Run, ReportWaitsForASlowReaderOfAPipe) {
  TempDir dir;
  fixtures::Database database;
  database.fields = {{1, "Name", fixtures::text_type()}};
  // 1000 rows of 150 bytes, previewed with 1000 rows at the run below, produce a report over
  // 150000 bytes, well past a pipe's usual 64 KiB buffer.
  for (std::uint32_t id = 1; id <= 1000; ++id) database.rows.push_back({id, {{1, std::string(150, 'n')}}});
  const fixtures::Bytes bytes = fixtures::write_database(database);
  testing::write_file(dir / "Names.fp5", std::string(bytes.begin(), bytes.end()));
  // With a FIFO at the report path, the run's writes block whenever the pipe is full until the
  // reader drains it.
  ASSERT_EQ(::mkfifo((dir / "report.json").c_str(), 0600), 0);

  std::string received;
  std::thread reader([&] {
    // Opening a FIFO for reading blocks until the run opens it for writing. The 200 ms sleep then
    // lets the writer fill the pipe and block before anything is read.
    const int fd = ::open((dir / "report.json").c_str(), O_RDONLY | O_CLOEXEC);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
  });
  const auto summary = run({std::size_t{1000}, dir / "Names.fp5", dir / "report.json", dir / "out"});
  reader.join();
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_GT(received.size(), std::size_t{150000});
  // Ending with "\n}\n" shows the whole report arrived, not a prefix.
  EXPECT_TRUE(received.ends_with("\n}\n"));
}

// Two names near the file system's name limit make one file's exports fail on disk. The run still
// recovers the other file, records the failure in that file's entry, and leaves no entry starting
// with a dot in the export folder.
TEST(Run, FailedExportWriteCountsAsFailedAndTheRunGoesOn) {
  TempDir dir;
  // 246 bytes plus the 11 of ".SCHEMA.txt" is 257, over the usual 255-byte limit.
  const std::string too_long(246, 'A');   // its SCHEMA.txt name is longer than the file system takes
  // 236 + 11 = 247 bytes fits under that limit.
  const std::string near_limit(236, 'B');  // its SCHEMA.txt name fits, though its temporary name would not
  write_names_database(dir / "in" / (too_long + ".fp5"));
  write_names_database(dir / "in" / (near_limit + ".fp5"));
  const auto summary = run(export_of(dir / "in", dir / "report.json", dir / "out"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->recovered, 1u);
  EXPECT_EQ(summary->failed, 1u);
  const std::string report = testing::read_file(dir / "report.json");
  EXPECT_THAT(report, HasSubstr("\"status\": \"failed\",\n      \"family\": null,\n      \"creator\": null,\n"
                                "      \"tables\": [],\n      \"integrity_notes\": [\"Malformed or hostile input was "
                                "rejected without panic.\", \"Original source file was opened read-only.\"],\n"
                                "      \"limitations\": [\"No recovery attempted after validation failure.\"],\n"
                                "      \"source_modified\": false,\n      \"xlsx_path\": null,\n"
                                "      \"json_path\": null,\n      \"schema_path\": null,\n      \"error\": \"" +
                                (dir / "out" / (too_long + ".SCHEMA.txt")).string() + ": File name too long\"\n"));
  // The failed file's JSON export has a 251-byte name that fits, and it is still on disk even
  // though the file is reported failed.
  EXPECT_TRUE(fs::exists(dir / "out" / (too_long + ".json")));
  EXPECT_EQ(testing::read_file(dir / "out" / (near_limit + ".SCHEMA.txt")).empty(), false);
  for (const auto& entry : fs::directory_iterator(dir / "out")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// A small ext4 file system whose image lies on a tmpfs with far less room: writes are
// taken into the page cache and fail only when the kernel writes them back.
class ThinDisk {
 public:
  // Mounts a 4 MB tmpfs, makes a sparse 64 MB image there with truncate, formats it as ext4, and
  // loop-mounts it with errors=continue. The && chain stops at the first failing step, and 2>&1
  // captures that step's message. A failure is stored in unavailable_ instead of thrown, so the
  // test can skip.
  explicit ThinDisk(const fs::path& base) : backing_(base / "backing"), mounted_(base / "disk") {
    fs::create_directories(backing_);
    fs::create_directories(mounted_);
    const std::string image = testing::shell_quote((backing_ / "ext4.img").string());
    const auto result = testing::run_command(
        "mount -t tmpfs -o size=4m tmpfs " + testing::shell_quote(backing_.string()) + " 2>&1 && truncate -s 64M " +
        image + " && mkfs.ext4 -q -F " + image + " 2>&1 && mount -o loop,errors=continue " + image + " " +
        testing::shell_quote(mounted_.string()) + " 2>&1");
    if (result.exit_code != 0) unavailable_ = result.output.empty() ? "mount failed" : result.output;
  }
  // Unmounts the loop file system before the tmpfs that holds its image. The ";" and silenced
  // errors let the second umount run even when a mount was never made.
  ~ThinDisk() {
    (void)testing::run_command("umount " + testing::shell_quote(mounted_.string()) + " 2>/dev/null; umount " +
                               testing::shell_quote(backing_.string()) + " 2>/dev/null");
  }
  // Copying is deleted so only one object ever unmounts these folders.
  ThinDisk(const ThinDisk&) = delete;
  ThinDisk& operator=(const ThinDisk&) = delete;

  const fs::path& path() const { return mounted_; }
  // Why the file system could not be made (no privilege, no loop devices), if it could not.
  const std::optional<std::string>& unavailable() const { return unavailable_; }

 private:
  fs::path backing_;
  fs::path mounted_;
  std::optional<std::string> unavailable_;
};

// The export set (about 20 MB) cannot reach the 4 MB behind the file system: the run
// must learn that before it reports the file, not leave zeros under the final names.
TEST(Run, ExportThatCannotReachTheDiskEndsAsFailed) {
  TempDir dir;
  const ThinDisk disk(dir.path());
  // Without privilege or loop devices there is nothing to test, so the test is skipped with the
  // shell's reason.
  if (disk.unavailable()) GTEST_SKIP() << "cannot mount a loop ext4 image on a small tmpfs: " << *disk.unavailable();
  fixtures::Database database;
  for (std::uint32_t field = 1; field <= 4; ++field) {
    database.fields.push_back({field, "F" + std::to_string(field), fixtures::text_type()});
  }
  for (std::uint32_t id = 1; id <= 6000; ++id) {
    fixtures::Row row{id, {}};
    // 4 fields × 6000 rows × 200 bytes gives 4.8 million bytes of cell text, already over the 4 MB
    // tmpfs before the several export files repeat it. Each row's letter follows id mod 26, so id
    // 1 gets 'b'.
    for (std::uint32_t field = 1; field <= 4; ++field) row.values.push_back({field, std::string(200, static_cast<char>('a' + id % 26))});
    database.rows.push_back(std::move(row));
  }
  const fixtures::Bytes bytes = fixtures::write_database(database);
  testing::write_file(dir / "Big.fp5", std::string(bytes.begin(), bytes.end()));

  const auto summary = run(export_of(dir / "Big.fp5", dir / "report.json", disk.path() / "out"));
  // The run as a whole succeeds; the lost writes show up only as this file's failed status.
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_EQ(summary->recovered, 0u);
  EXPECT_EQ(summary->failed, 1u);
  EXPECT_THAT(testing::read_file(dir / "report.json"), HasSubstr("\"status\": \"failed\""));
}

// The fingerprints count as modified if size, modified time or created time differ, including a
// time present on one side and absent on the other. Two fingerprints with no times are equal. A
// missing fingerprint on either side is never reported as modified.
TEST(SourceModified, ComparesSizeAndBothTimes) {
  const Fingerprint base{100, FileTime{5, 1}, FileTime{3, 0}};
  // Copies base, applies one change, and wraps the result in an optional to match the second
  // parameter.
  auto with = [&](auto change) {
    Fingerprint changed = base;
    change(changed);
    return std::optional(changed);
  };
  EXPECT_FALSE(source_modified(base, base));
  EXPECT_TRUE(source_modified(base, with([](Fingerprint& f) { f.size = 101; })));
  EXPECT_TRUE(source_modified(base, with([](Fingerprint& f) { f.modified->nanoseconds = 2; })));
  EXPECT_TRUE(source_modified(base, with([](Fingerprint& f) { f.created->seconds = 4; })));
  EXPECT_TRUE(source_modified(base, with([](Fingerprint& f) { f.created.reset(); })));
  const Fingerprint no_times{100, std::nullopt, std::nullopt};
  EXPECT_FALSE(source_modified(no_times, no_times));
  EXPECT_FALSE(source_modified(base, std::nullopt));
  EXPECT_FALSE(source_modified(std::nullopt, base));
}

// file_fingerprint follows links: the link and its target give equal fingerprints, and moving the
// target's write time 7 seconds on is seen through the link. A missing file gives no fingerprint.
TEST(FileFingerprint, FollowsLinksAndSeesChanges) {
  TempDir dir;
  testing::write_file(dir / "f.fp5", "abc");
  fs::create_symlink(dir / "f.fp5", dir / "link.fp5");
  const auto before = file_fingerprint(dir / "link.fp5");
  ASSERT_TRUE(before);
  EXPECT_EQ(before->size, 3u);
  EXPECT_TRUE(before->modified);
  EXPECT_FALSE(source_modified(before, file_fingerprint(dir / "f.fp5")));

  fs::last_write_time(dir / "f.fp5", fs::last_write_time(dir / "f.fp5") + std::chrono::seconds(7));
  EXPECT_TRUE(source_modified(before, file_fingerprint(dir / "link.fp5")));
  EXPECT_FALSE(file_fingerprint(dir / "missing.fp5"));
}

}  // namespace
}  // namespace morvelan
