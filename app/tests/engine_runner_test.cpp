// The in-process engine runner: exit codes and texts, and its guard against
// failures that escape the engine.

#include "main/engine_runner.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fmp_writer.hpp"
#include "test_support.hpp"

namespace morvelan_gui {
namespace {

namespace fs = std::filesystem;
using morvelan::testing::read_file;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;
using ::testing::HasSubstr;

// The exact stderr expected from a failure that escapes the engine.
constexpr const char* kSupportText =
    "That file defeated the recovery engine. Your original has not been touched. Please send it to "
    "support@stoneveil.com and we will look at it.";

// Writes a one-field, one-row database through the fixture writer, creating the parent folder
// first.
void write_database(const fs::path& path) {
  morvelan::fixtures::Database database;
  database.fields = {{1, "Name", morvelan::fixtures::text_type()}};
  database.rows = {{1, {{1, "Ann"}}}};
  const auto bytes = morvelan::fixtures::write_database(database);
  fs::create_directories(path.parent_path());
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

// The three option/value pairs the runner requires, in the form it reads them.
std::vector<std::string> words(const fs::path& input, const fs::path& report, const fs::path& export_dir) {
  return {"--input", input.string(), "--report", report.string(), "--export-dir", export_dir.string()};
}

// The three lists are empty, lack --report, or end on --export-dir with no value. Each gives exit
// code 2, the internal text, and no stdout.
TEST(EngineRunner, MissingPathsAreAnInternalFault) {
  const std::string internal = "internal: the run was assembled without an input, report or export folder";
  for (const auto& list : std::vector<std::vector<std::string>>{
           {}, {"--input", "a", "--export-dir", "e"}, {"--input", "a", "--report", "r", "--export-dir"}}) {
    const EngineOutcome outcome = run_engine_in_process(list);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.stderr, internal);
    EXPECT_EQ(outcome.stdout, "");
  }
}

// A good folder gives 0 and a missing path gives 1. A single "too short" file gives 3 because
// nothing was saved. A folder with one good file and one short file gives 4: a partial result,
// "Saved 1 of 2".
TEST(EngineRunner, ExitCodesAndTextsOfFinishedRuns) {
  TempDir dir;
  write_database(dir / "in" / "A.fp5");
  write_file(dir / "in" / "B.fp5", "too short");
  write_database(dir / "good" / "C.fp5");
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string err;
  };
  const auto in = dir / "in";
  const std::vector<Case> cases = {
      {words(dir / "good", dir / "r0.json", dir / "out0"), 0, ""},
      {words(dir / "missing", dir / "r1.json", dir / "out1"), 1,
       "error: " + (dir / "missing").string() + ": No such file or directory"},
      {words(in / "B.fp5", dir / "r3.json", dir / "out3"), 3,
       "error: Nothing was saved: no file could be recovered and written to the folder you chose. Your original has "
       "not been touched."},
      {words(in, dir / "r4.json", dir / "out4"), 4,
       "Saved 1 of 2 files. 1 could not be recovered or saved; the report says why for each. Your originals have not "
       "been touched."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    const EngineOutcome outcome = run_engine_in_process(c.words);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.stderr, c.err);  // never a line feed at the end
    EXPECT_EQ(outcome.stdout, "");
  }
}

// The last --preview-rows wins. "-1" is not a row count, so the run is an export: the report says
// preview is false and the CSV is written.
TEST(EngineRunner, UnreadableRowCountMakesAnExportRun) {
  TempDir dir;
  write_database(dir / "A.fp5");
  auto list = words(dir / "A.fp5", dir / "r.json", dir / "out");
  list.insert(list.end(), {"--preview-rows", "5", "--preview-rows", "-1"});
  EXPECT_EQ(run_engine_in_process(list).exit_code, 0);
  EXPECT_THAT(read_file(dir / "r.json"), HasSubstr("\"preview\": false,"));
  EXPECT_TRUE(fs::exists(dir / "out" / "A.csv"));
}

// Runs the body in a child process and gives its exit status, so that limits set there stay there.
template <class Body>
int in_child(Body body) {
  // The child runs the body and exits with its result. The parent gets -1 when the child ends by a
  // signal rather than an exit.
  const pid_t child = fork();
  // _exit skips atexit handlers and stdio flushing copied from the parent, so the child does not
  // run the test framework's teardown.
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if !defined(__SANITIZE_ADDRESS__)
// In a child, the address space is capped at 160 MiB while Big.fp5 is 200 MiB. The runner must
// report 101 with the support text, no stdout and no report. After the limit is lifted, an
// ordinary run must succeed. Return values 1, 2 and 3 show which check failed.
TEST(EngineRunner, FailureEscapingTheEngineIs101AndTheNextCallRunsNormally) {
  TempDir dir;
  write_database(dir / "Big.fp5");
  // Pads the file to 200 MiB (200u << 20 = 209,715,200 bytes).
  fs::resize_file(dir / "Big.fp5", 200u << 20);
  write_database(dir / "Small.fp5");
  const int status = in_child([&] {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlimit tight{rlim_t{160} << 20, limit.rlim_max};  // too little for a 200 MiB read buffer
    setrlimit(RLIMIT_AS, &tight);
    const EngineOutcome failed = run_engine_in_process(words(dir / "Big.fp5", dir / "r1.json", dir / "out1"));
    // The original limit is restored first so the following run is not starved of memory.
    setrlimit(RLIMIT_AS, &limit);
    if (failed.exit_code != 101 || failed.stderr != kSupportText || !failed.stdout.empty()) return 1;
    if (fs::exists(dir / "r1.json")) return 2;
    const EngineOutcome next = run_engine_in_process(words(dir / "Small.fp5", dir / "r2.json", dir / "out2"));
    return next.exit_code == 0 && fs::exists(dir / "out2" / "Small.csv") ? 0 : 3;
  });
  EXPECT_EQ(status, 0);
}
#endif

}  // namespace
}  // namespace morvelan_gui
