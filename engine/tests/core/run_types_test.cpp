/*
 * Tests the small pieces a run is built from: the FileMaker extension check, the closing sentences
 * of an export run, how a RescueError becomes text, the per-status counters of RunSummary, and the
 * Result type. The helpers build a Cli for an export or a preview and a RunSummary from two
 * counts. Each test passes values in and compares the text or counts that come back.
 */
#include "run_types.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace morvelan {
namespace {

// Only the final extension counts, compared without regard to ASCII case. A bare ".fp5" with no
// stem, a trailing slash, "..", or a non-ASCII byte after "fp" never matches. A non-UTF-8 byte in
// the stem does not stop a match.
TEST(HasFmExtension, RecognisesTheFourExtensionsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"Contacts.FP5", true},   {"a.Fmp12", true},        {"/data/x.fp3", true},   {"dir.d/old.fp7", true},
      {"a.fp5.txt", false},     {"a.fp", false},          {"fp5", false},          {".fp5", false},
      {"a.", false},            {"a.fp5/", false},        {"..", false},           {"a.fp\xFF", false},
      {"\xFF.fp5", true},       {"a.FP\xC5\xBF", false},  {"notes.txt", false},    {"", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(has_fm_extension(path), expected) << path;
}

// Leaving the first member empty makes an export run, and setting it makes a preview with that
// many rows. The other three members are input, report and export folder.
Cli export_run() { return Cli{std::nullopt, "in", "report.json", "out"}; }
Cli preview_run(std::size_t rows) { return Cli{rows, "in", "report.json", "out"}; }

// failed is files minus recovered, so recovered must not exceed files or the unsigned subtraction
// wraps. For example, summary(3, 2) gives failed 1.
RunSummary summary(std::size_t files, std::size_t recovered) {
  RunSummary counts;
  counts.files = files;
  counts.recovered = recovered;
  counts.failed = files - recovered;
  return counts;
}

const std::string kNothingSaved =
    "Nothing was saved: no file could be recovered and written to the folder you chose. "
    "Your original has not been touched.";

// With 2 of 3 saved there is no refusal, and the note states the saved count, the total and the
// shortfall (3 - 2 = 1).
TEST(ExportSentences, PartialExportNamesSavedTotalAndMissing) {
  EXPECT_EQ(refuse_an_export_that_wrote_nothing(export_run(), summary(3, 2)), std::nullopt);
  EXPECT_EQ(partial_export_note(export_run(), summary(3, 2)),
            "Saved 2 of 3 files. 1 could not be recovered or saved; the report says why for each. "
            "Your originals have not been touched.");
}

// Zero recovered refuses an export with the same sentence whether there were 0 or 4 files. A
// preview is never refused, whatever its row count, and no partial note is given when nothing was
// saved.
TEST(ExportSentences, NothingSavedOnlyForExports) {
  for (std::size_t files : {0u, 4u}) {
    EXPECT_EQ(refuse_an_export_that_wrote_nothing(export_run(), summary(files, 0)), kNothingSaved);
    EXPECT_EQ(partial_export_note(export_run(), summary(files, 0)), std::nullopt);
    for (std::size_t rows : {0u, 5u}) {
      EXPECT_EQ(refuse_an_export_that_wrote_nothing(preview_run(rows), summary(files, 0)), std::nullopt);
      EXPECT_EQ(partial_export_note(preview_run(rows), summary(files, 0)), std::nullopt);
    }
  }
}

TEST(ExportSentences, NoneWhenEverythingWasSavedOrForAPreview) {
  EXPECT_EQ(refuse_an_export_that_wrote_nothing(export_run(), summary(2, 2)), std::nullopt);
  EXPECT_EQ(partial_export_note(export_run(), summary(2, 2)), std::nullopt);
  EXPECT_EQ(partial_export_note(preview_run(5), summary(3, 2)), std::nullopt);
}

// io() joins the path, ": " and the system message. A byte in the path that is not valid UTF-8
// shows up as the replacement character kFffd from path_text.
TEST(RescueErrorText, IoShowsPathColonAndSystemText) {
  const RescueError missing = RescueError::io("/tmp/x", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.text(), std::string("/tmp/x: ") + std::strerror(ENOENT));
  EXPECT_EQ(missing.text(), "/tmp/x: No such file or directory");

  const RescueError system = RescueError::io("/tmp/\xFFy", std::error_code(EACCES, std::system_category()));
  EXPECT_EQ(system.text(), "/tmp/\xEF\xBF\xBDy: Permission denied");
}

TEST(RescueErrorText, MessageIsTheSentenceUnchanged) {
  const std::string sentence = "/dev/null is neither a file nor a directory";
  EXPECT_EQ(RescueError::message(sentence).text(), sentence);
}

// Each count() adds one to files and one to the counter for that status, so five calls give files
// 5 spread over the four status counters.
TEST(RunSummaryCount, CountsEachStatusAndTheTotal) {
  RunSummary counts;
  for (FileStatus status : {FileStatus::Recovered, FileStatus::Protected, FileStatus::Recovered,
                            FileStatus::Unsupported, FileStatus::Failed}) {
    counts.count(status);
  }
  EXPECT_EQ(counts.files, 5u);
  EXPECT_EQ(counts.recovered, 2u);
  EXPECT_EQ(counts.failed, 1u);
  EXPECT_EQ(counts.unsupported, 1u);
  EXPECT_EQ(counts.protected_, 1u);
  EXPECT_STREQ(status_word(FileStatus::Protected), "protected");
  EXPECT_STREQ(status_word(FileStatus::Unsupported), "unsupported");
}

// Result<int> accepts either a plain value or a RescueError; both ok() and the bool test report
// which one it holds.
TEST(ResultType, HoldsAValueOrAnError) {
  const Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  const Result<int> bad = RescueError::message("It failed.");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "It failed.");
}

}  // namespace
}  // namespace morvelan
