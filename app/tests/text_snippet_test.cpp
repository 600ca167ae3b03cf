/*
 * Checks read_text_snippet, which returns a file's text cut after a number of whole characters,
 * but only for files whose canonical path lies inside the app folder. The fixture points the
 * app-data resolver at a temporary folder, root_/share/kBundleIdentifier, so paths inside it,
 * beside it and outside it can all be tried. TearDown restores resolve_app_data_dir. outcome folds
 * the success and failure cases into one string, so each case is a single EXPECT_EQ.
 */
#include "main/text_snippet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "main/app_data.hpp"
#include "test_support.hpp"

namespace morvelan_gui {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;

// Failure text for any canonical path outside the app folder.
constexpr const char* kOutside = "Only files the preview itself produced can be read.";
constexpr const char* kReadPrefix = "Could not read the recovered text: ";
// The largest count, which the tests use as "no limit on characters".
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// The snippet, or "FAILED: " and the failure text.
std::string outcome(const Answer<std::string>& answer) {
  // get_if yields null when the answer holds the snippet rather than a Failure.
  const auto* failure = std::get_if<Failure>(&answer);
  return failure != nullptr ? "FAILED: " + failure->text : std::get<std::string>(answer);
}

std::string failed(const std::string& text) { return "FAILED: " + text; }

class TextSnippetTest : public ::testing::Test {
 protected:
  // create_directories also makes app_ itself, so the resolver below resolves to a folder that
  // exists; one test removes it to make resolution fail.
  void SetUp() override {
    fs::create_directories(app_ / "preview-staging");
    // The lambda captures this, which is why TearDown must put back resolve_app_data_dir before
    // the fixture is destroyed.
    set_app_data_resolver([this] { return AppDataResolution(app_); });
  }
  void TearDown() override { set_app_data_resolver(resolve_app_data_dir); }

  std::string snippet(const fs::path& path, std::uint64_t max_chars = kAll) {
    return outcome(read_text_snippet(path.string(), max_chars));
  }

  // Declared before app_ and report_ because members are initialised in declaration order and both
  // paths are built from root_.
  TempDir root_;
  fs::path app_ = root_ / "share" / kBundleIdentifier;
  fs::path report_ = app_ / "preview-staging" / "recovery-report.json";
};

TEST_F(TextSnippetTest, CutsAfterWholeCharactersAndPassesEverythingElseUnchanged) {
  // The s suffix keeps the embedded NUL and the b after it: 7 characters in 11 bytes (4 + 2 + 1 +
  // 1 + 1 + 1 + 1).
  const std::string text = "\xF0\x9F\x98\x80\xC3\xA9\r\na\0b"s;  // U+1F600, é, CR LF, a, NUL, b
  write_file(report_, text);
  // Limits count characters, not bytes. A limit of 1 returns all 4 bytes of the emoji, and CR and
  // LF count as two characters, so 4 stops after LF; 7 and 8 both return the whole text.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, ""},
      {1, "\xF0\x9F\x98\x80"},
      {2, "\xF0\x9F\x98\x80\xC3\xA9"},
      {4, "\xF0\x9F\x98\x80\xC3\xA9\r\n"},
      {7, text},
      {8, text},
      {kAll, text},
  };
  for (const auto& [max_chars, expected] : cases) {
    EXPECT_EQ(snippet(report_, max_chars), expected) << max_chars;
  }
  // An empty file gives an empty snippet, not a failure.
  write_file(app_ / "empty.txt", "");
  EXPECT_EQ(snippet(app_ / "empty.txt", 5), "");

  // The file is read in pieces of 64 KiB: a character across a piece's end stays whole.
  const std::string long_text = std::string(65535, 'a') + "\xC3\xA9\xE2\x82\xAC" + std::string(100000, 'b');
  write_file(report_, long_text);
  EXPECT_EQ(snippet(report_, 65536), std::string(65535, 'a') + "\xC3\xA9");
  EXPECT_EQ(snippet(report_, 65537), std::string(65535, 'a') + "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(snippet(report_), long_text);
}

// The whole file is checked even though only 3 characters are asked for, so a bad byte anywhere
// fails the read with the read prefix.
TEST_F(TextSnippetTest, RefusesTheWholeFileWhenAnyOfItIsNotUtf8) {
  const std::vector<std::string> bad_tails = {
      "\xC0\x80",          // overlong NUL
      "\xE0\x80\xAF",      // overlong slash
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // no such lead byte
      "\x80",              // stray continuation
      "\xE2\x82",          // cut short at the end
      "\xE2\x82x",         // cut short by a letter
  };
  // Also far behind the characters asked for, and across the end of a 64 KiB piece.
  for (const std::size_t fine : {10, 65534, 65535, 200000}) {
    // With 65534 or 65535 'f's, a multi-byte tail straddles byte 65536. For example, at 65535 the
    // bytes E2 82 fall at 65535 and 65536; at 200000 the bad bytes lie in a later piece.
    for (const std::string& tail : bad_tails) {
      write_file(report_, std::string(fine, 'f') + tail);
      EXPECT_EQ(snippet(report_, 3), failed(std::string(kReadPrefix) + "the file is not valid UTF-8 text"))
          << fine << " " << ::testing::PrintToString(tail);
    }
  }
}

// Acceptance depends on where a path finally resolves. A link outside that points inside is
// accepted, a link inside that points outside is refused, and ".." steps are resolved before the
// check, including into a sibling folder under share. A file name with a non-UTF-8 byte still
// reads.
TEST_F(TextSnippetTest, FenceFollowsCanonicalPathsBothWays) {
  write_file(report_, "inside");
  write_file(root_ / "outside.txt", "outside");
  fs::create_directories(root_ / "share" / "com.stoneveil.morvelan-neighbour");
  write_file(root_ / "share" / "com.stoneveil.morvelan-neighbour" / "a.txt", "neighbour");
  fs::create_symlink(root_ / "outside.txt", app_ / "link-out.txt");
  fs::create_symlink(report_, root_ / "link-in.json");
  write_file(app_ / "name-\xFF.txt", "odd name");

  // Missing files give the read error even outside the app folder, so the file is looked up before
  // the fence is applied. An empty path and a directory fail with their own system texts.
  const std::string no_such = failed(std::string(kReadPrefix) + "No such file or directory");
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {report_, "inside"},
      {root_ / "link-in.json", "inside"},
      {app_ / "preview-staging" / ".." / "preview-staging" / "recovery-report.json", "inside"},
      {app_ / "name-\xFF.txt", "odd name"},
      {app_ / "link-out.txt", failed(kOutside)},
      {root_ / "outside.txt", failed(kOutside)},
      {app_ / ".." / "com.stoneveil.morvelan-neighbour" / "a.txt", failed(kOutside)},
      {app_ / "preview-staging" / ".." / ".." / ".." / "outside.txt", failed(kOutside)},
      {app_ / "missing.txt", no_such},
      {root_ / "missing.txt", no_such},
      {"", failed(std::string(kReadPrefix) + "Invalid argument")},
      {app_, failed(std::string(kReadPrefix) + "Is a directory")},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(snippet(path), expected) << path;
  }
}

// An existing outside file now gets the app-folder failure, while a missing file still gets the
// read failure. Removing app_ shows the folder is resolved without being recreated.
TEST_F(TextSnippetTest, FailsWithTheAppFolderTextWhileThatFolderIsMissingOrUnresolved) {
  write_file(root_ / "outside.txt", "outside");
  fs::remove_all(app_);
  EXPECT_EQ(snippet(root_ / "outside.txt"), failed("Could not resolve the app folder: No such file or directory"));
  EXPECT_EQ(snippet(root_ / "missing.txt"), failed(std::string(kReadPrefix) + "No such file or directory"));
  EXPECT_FALSE(fs::exists(app_));

  // A resolver that returns a string gives that string as the reason after the app-folder prefix.
  set_app_data_resolver([] { return AppDataResolution(std::string("no home")); });
  EXPECT_EQ(snippet(root_ / "outside.txt"), failed("Could not resolve the app folder: no home"));
}

}  // namespace
}  // namespace morvelan_gui
