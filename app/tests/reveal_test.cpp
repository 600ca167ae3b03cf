/*
 * Tests reveal_in_folder and start_detached. reveal_in_folder opens a folder in the file manager
 * but refuses anything that resolves into the app's preview-staging area. start_detached launches
 * a program without a shell and without leaving a child process. The fixture points the global
 * app-data resolver at a temporary folder and passes a launcher that only records paths, so no
 * real file manager runs. TearDown restores the default resolver because that resolver is
 * process-wide state. Each answer is reduced to its failure text or "(opened)" so the path cases
 * can be checked from one table.
 */
#include "main/reveal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "main/app_data.hpp"
#include "test_support.hpp"

namespace morvelan_gui {
namespace {

namespace fs = std::filesystem;
using morvelan::testing::read_file;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;

// These texts must match the command's messages exactly, because the cases compare whole strings.
constexpr const char* kInternalArea =
    "That's an internal preview area, not an export folder — there's nothing to open there.";
constexpr const char* kNoFolder = "That folder no longer exists.";

// outcome returns this sentinel when the answer succeeds, and the cases name it as their expected
// value.
constexpr const char* kOpened = "(opened)";

// The answer's failure text, or kOpened.
std::string outcome(const Answer<std::nullptr_t>& answer) {
  // The success alternative carries only nullptr, so a null get_if result means the folder was
  // opened.
  const auto* failure = std::get_if<Failure>(&answer);
  return failure != nullptr ? failure->text : kOpened;
}

class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The nested folder lets cases name real paths inside staging, and the symlink cases need
    // their targets to exist.
    fs::create_directories(staging_ / "exports" / "deeper");
    // The resolver captures this, so it always returns the fixture's app_ folder.
    set_app_data_resolver([this] { return AppDataResolution(app_); });
  }
  // Without this, later tests would still resolve app data into this fixture's deleted temporary
  // folder.
  void TearDown() override { set_app_data_resolver(resolve_app_data_dir); }

  // Runs the command with a file manager that only records what it was handed.
  Answer<std::nullptr_t> reveal(const std::string& path) {
    // An empty optional tells reveal_in_folder the launch succeeded, and the folder is stored
    // exactly as handed over.
    return reveal_in_folder(path, [this](const std::string& folder) {
      opened_.push_back(folder);
      return std::optional<std::string>();
    });
  }

  TempDir root_;
  // Members are initialised in declaration order, so root_ must come before app_, and app_ before
  // staging_.
  fs::path app_ = root_ / "share" / kBundleIdentifier;
  fs::path staging_ = app_ / "preview-staging";
  std::vector<std::string> opened_;
};

// Fenced paths are staging itself, written with a trailing slash, doubled slashes, subfolders, a
// symlink into it, or a ".." route back in. Paths that are opened are a sibling whose name only
// starts with "preview-staging", the parent, a ".." route out, and a symlink leading out. So the
// fence is judged on the resolved path and whole components, not on a text prefix.
TEST_F(RevealTest, FencesTheStagingFolderAndOpensEverythingElseAsSent) {
  fs::create_directories(app_ / "preview-staging-old");
  fs::create_directories(root_ / "chosen");
  fs::create_directory_symlink(staging_ / "exports", root_ / "link-into-staging");
  fs::create_directory_symlink(root_ / "chosen", staging_ / "link-out-of-staging");
  write_file(root_ / "file.csv", "a");
  // The dangling symlink must count as a missing folder, like a regular file or an empty path.
  fs::create_symlink(root_ / "gone", root_ / "dangling");

  const std::string s = staging_.string();
  struct Case {
    std::string path;
    std::string expected;  // "(opened)" or the failure text
  };
  const std::vector<Case> cases = {
      {s, kInternalArea},
      {s + "/", kInternalArea},
      {app_.string() + "//preview-staging//exports/", kInternalArea},
      {s + "/exports", kInternalArea},
      {s + "/exports/deeper", kInternalArea},
      {(root_ / "link-into-staging").string(), kInternalArea},
      {app_.string() + "/preview-staging-old/../preview-staging", kInternalArea},
      {(app_ / "preview-staging-old").string(), kOpened},
      {app_.string(), kOpened},
      {s + "/exports/../..", kOpened},
      {(staging_ / "link-out-of-staging").string(), kOpened},
      {s + "/exports/missing", kNoFolder},
      {(root_ / "file.csv").string(), kNoFolder},
      {(root_ / "dangling").string(), kNoFolder},
      {"", kNoFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    opened_.clear();
    // The recorder is cleared first, so each case sees only its own launch.
    EXPECT_EQ(outcome(reveal(c.path)), c.expected);
    if (c.expected == kOpened) {
      // The launcher must receive the path as sent, not its resolved form.
      EXPECT_EQ(opened_, std::vector<std::string>{c.path});
    } else {
      // A refused or missing path must never reach the launcher.
      EXPECT_TRUE(opened_.empty());
    }
  }
}

// With the app folder gone, reveal must still open an outside folder and must not create the app
// folder while working out the staging path.
TEST_F(RevealTest, BeforeTheFirstRunComparesWithTheUncreatedStagingPath) {
  fs::remove_all(app_);
  fs::create_directories(root_ / "chosen");
  EXPECT_EQ(outcome(reveal((root_ / "chosen").string())), kOpened);
  EXPECT_FALSE(fs::exists(app_));
}

TEST_F(RevealTest, ReportsTheShellAndTheLauncherFailures) {
  // A resolver failure comes back wrapped with its own prefix, before any launch is tried.
  set_app_data_resolver([] { return AppDataResolution(std::string("no home")); });
  EXPECT_EQ(outcome(reveal(root_.path().string())), "Could not resolve the app folder: no home");

  const auto failing_launcher = [](const std::string&) { return std::optional<std::string>("no such program"); };
  // The inner function takes the staging path directly, so a launcher failure can be tested
  // without the resolver.
  EXPECT_EQ(outcome(reveal_in_folder_inner(staging_, root_.path().string(), failing_launcher)),
            "Could not open the folder: no such program");
}

TEST(StartDetached, HandsOverOneArgumentUnshelledAndLeavesNoChildBehind) {
  TempDir dir;
  const fs::path script = dir / "record.sh";
  const fs::path record = dir / "record.txt";
  // The script writes to a temporary file and then renames it, so the polling loop never reads a
  // half-written record.
  write_file(script, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$PPID\" > " + record.string() + ".tmp\nmv " +
                         record.string() + ".tmp " + record.string() + "\n");
  fs::permissions(script, fs::perms::owner_all);
  // The argument holds a space, a semicolon, command substitution and a glob. If a shell saw it,
  // the words would split or "pwned" would be created.
  const std::string argument = dir.path().string() + "/a folder; $(touch pwned) *";

  ASSERT_EQ(start_detached(script.string(), argument), std::nullopt);
  // The loop polls for up to 3000 × 10 ms = 30 s.
  for (int i = 0; i < 3000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  ASSERT_TRUE(fs::exists(record));
  const std::string recorded = read_file(record);
  ASSERT_TRUE(recorded.starts_with(argument + "\n")) << recorded;
  // $PPID differs from getpid(), so the script is not a direct child of the test process.
  EXPECT_NE(std::stol(recorded.substr(argument.size() + 1)), static_cast<long>(getpid()))
      << "the program must not be a child of this process";
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  errno = 0;
  // waitpid(-1, WNOHANG) fails with ECHILD only when this process has no children at all, so an
  // unreaped intermediate process would show up here.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "a child of this process was left unreaped";
}

TEST(StartDetached, ReportsAProgramThatCannotBeStarted) {
  std::optional<std::string> message = start_detached("/nonexistent/xdg-open", "/tmp");
  ASSERT_TRUE(message.has_value());
  // The failure text carries the system error for the missing program.
  EXPECT_THAT(*message, ::testing::HasSubstr("No such file or directory"));
}

}  // namespace
}  // namespace morvelan_gui
