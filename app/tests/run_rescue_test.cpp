// The run_rescue command, called through the dispatcher with JSON as the page sends it.

#include "main/run_rescue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fmp_writer.hpp"
#include "main/app_data.hpp"
#include "main/dispatcher.hpp"
#include "main/engine_runner.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using morvelan::testing::read_file;
using morvelan::testing::run_python;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;
using namespace morvelan_gui;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;

// The escaped bytes keep the source ASCII while the comparison uses the UTF-8 text the command
// returns for non-file inputs.
const char* const kSkipped = "Input is a folder \xE2\x80\x94 per-file checks are done by the tool itself.";

// Names of the entries directly inside a folder.
std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  // directory_iterator order is unspecified, which is why several-entry checks below use
  // UnorderedElementsAre.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Writes a file, creating its folder first.
void put(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  write_file(path, bytes);
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  // The tests use ElementsAre on this list, which pins the order in which the command inserts
  // keys, given that Json keeps that order.
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// A stand-in for the engine: records the words it was given, may act on the files while it
// "runs", and answers with a fixed outcome.
struct FakeEngine {
  // By default the engine exits 0 with empty outputs and writes nothing.
  EngineOutcome outcome{0, "", ""};
  std::function<void(const std::vector<std::string>&)> during_run;
  // The call log is shared, so every runner copied from this engine appends to the log the test
  // inspects.
  std::shared_ptr<std::vector<std::vector<std::string>>> calls = std::make_shared<std::vector<std::vector<std::string>>>();

  EngineRunner runner() const {
    // The engine is copied by value, so changing outcome or during_run after runner() does not
    // affect a runner already made.
    return [copy = *this](std::span<const std::string> words) {
      copy.calls->emplace_back(words.begin(), words.end());
      // during_run sees the words just logged; tests read words[3], the report path that follows
      // "--input", the input and "--report".
      if (copy.during_run) copy.during_run(*copy.calls->rbegin());
      return copy.outcome;
    };
  }
};

class RunRescueCall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resolver returns the fixture's app_data path, so staging lands at temp/"app
    // data"/preview-staging.
    set_app_data_resolver([folder = app_data]() -> AppDataResolution { return folder; });
  }
  void TearDown() override { set_app_data_resolver(resolve_app_data_dir); }

  // The command's answer to one call, as the page would receive it.
  Answer<Json> call(const Json& args, const EngineRunner& engine = run_engine_in_process) {
    // The launcher stub always succeeds, so only the engine varies between calls.
    Dispatcher dispatcher(CommandServices{engine, [](const std::string&) { return std::optional<std::string>(); }});
    std::promise<Answer<Json>> answer;
    // dispatch returns whether it accepted the call. The promise makes call() block until the
    // callback delivers the answer.
    EXPECT_TRUE(dispatcher.dispatch({"run_rescue", args, [&](Answer<Json> a) { answer.set_value(std::move(a)); }}));
    return answer.get_future().get();
  }

  Json result_of(const Json& args, const EngineRunner& engine = run_engine_in_process) {
    auto answer = call(args, engine);
    // result_of records a non-fatal failure and returns empty Json, so the test continues and its
    // later expectations fail where they read it.
    if (const auto* failure = std::get_if<Failure>(&answer)) {
      ADD_FAILURE() << failure->text;
      return {};
    }
    return std::get<Json>(answer);
  }

  std::string failure_of(const Json& args, const EngineRunner& engine = run_engine_in_process) {
    auto answer = call(args, engine);
    if (const auto* failure = std::get_if<Failure>(&answer)) return failure->text;
    ADD_FAILURE() << "expected a failure, got " << std::get<Json>(answer).dump();
    return {};
  }

  // A small database of two records written where the user keeps it.
  fs::path write_contacts() {
    using namespace morvelan::fixtures;
    Database database;
    // Field ids 1 and 2 name the columns. The values include non-ASCII letters, an ampersand and a
    // negative number, to check encoding in every output.
    database.fields = {{1, "Name", text_type()}, {2, "Amount", number_type()}};
    database.rows = {{1, {{1, "Zoë"}, {2, "12.5"}}}, {2, {{1, "Ålborg & Co"}, {2, "-3"}}}};
    // The input sits alone in "in", so tests can assert that nothing was written beside it.
    const fs::path input = temp / "in" / "Contacts.fp5";
    fs::create_directories(input.parent_path());
    const Bytes bytes = write_database(database);
    write_file(input, std::string(bytes.begin(), bytes.end()));
    return input;
  }

  Json preview_args(const fs::path& input) const {
    // Preview sends exportDir as null, and the engine then falls back to the staging exports
    // folder.
    return {{"inputPath", input.string()}, {"phase", "preview"}, {"exportDir", nullptr}, {"overwriteConfirmed", false}};
  }
  Json export_args(const fs::path& input, const fs::path& folder, bool confirmed = false) const {
    return {{"inputPath", input.string()}, {"phase", "export"}, {"exportDir", folder.string()},
            {"overwriteConfirmed", confirmed}};
  }

  fs::path staging() const { return app_data / "preview-staging"; }

  TempDir temp;
  // The space in the folder name checks that paths reach the engine as single words.
  fs::path app_data = temp / "app data";
};

TEST_F(RunRescueCall, PreviewOfAGeneratedDatabase) {
  const fs::path input = write_contacts();
  const std::string original = read_file(input);
  const Json result = result_of(preview_args(input));

  // The key order is part of what the page receives, so it is checked exactly.
  EXPECT_THAT(keys_of(result), ElementsAre("exitCode", "reportJson", "stderr", "stdout", "exportDir", "integrity"));
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["stderr"], "");
  EXPECT_EQ(result["stdout"], "");
  EXPECT_EQ(result["exportDir"], "");
  const Json& integrity = result["integrity"];
  EXPECT_THAT(keys_of(integrity), ElementsAre("algorithm", "before", "after", "verified"));
  EXPECT_EQ(integrity["algorithm"], "SHA-256");
  EXPECT_THAT(integrity["before"].get<std::string>(), MatchesRegex("[0-9a-f]{64}"));
  // The input was not changed, so both digests match and verified is true.
  EXPECT_EQ(integrity["after"], integrity["before"]);
  EXPECT_EQ(integrity["verified"], true);

  // A preview leaves the report and an empty exports folder in staging.
  EXPECT_THAT(entries_of(staging()), UnorderedElementsAre("recovery-report.json", "exports"));
  EXPECT_THAT(entries_of(staging() / "exports"), IsEmpty());
  EXPECT_EQ(result["reportJson"], read_file(staging() / "recovery-report.json"));
  EXPECT_EQ(read_file(input), original);
  // The input file is unchanged and has no siblings, so nothing was written beside it.
  EXPECT_THAT(entries_of(input.parent_path()), ElementsAre("Contacts.fp5"));

  // The page's view: the result as JSON text, the report inside it parsed again.
  const auto check = run_python(R"(
import hashlib, json, sys
result = json.loads(sys.argv[1])
report = json.loads(result["reportJson"])
entry = report["files"][0]
assert entry["status"] == "recovered", entry
table = entry["tables"][0]
assert table["columns"] == ["Name", "Amount"], table
assert table["sample_rows"] == [["Zoë", "12.5"], ["Ålborg & Co", "-3"]], table
assert result["integrity"]["before"] == hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest()
print("ok")
)",
                                {result.dump(), input.string()});
  EXPECT_EQ(check.exit_code, 0) << check.output;
}

TEST_F(RunRescueCall, ExportIntoANewFolder) {
  const fs::path input = write_contacts();
  const fs::path folder = temp / "chosen" / "export";
  const Json result = result_of(export_args(input, folder));

  EXPECT_EQ(result["exitCode"], 0) << result["stderr"];
  EXPECT_EQ(result["exportDir"], folder.string());
  EXPECT_EQ(result["integrity"]["verified"], true);
  EXPECT_THAT(entries_of(folder),
              UnorderedElementsAre("Contacts.csv", "Contacts.xlsx", "Contacts.json", "Contacts.SCHEMA.txt"));
  // After an export elsewhere, staging holds only the report and no exports subfolder.
  EXPECT_THAT(entries_of(staging()), ElementsAre("recovery-report.json"));
  const auto csv = run_python(R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))
assert rows == [["Name", "Amount"], ["Zoë", "12.5"], ["Ålborg & Co", "-3"]], rows
print("ok")
)",
                              {(folder / "Contacts.csv").string()});
  EXPECT_EQ(csv.exit_code, 0) << csv.output;
}

TEST_F(RunRescueCall, NonEmptyFolderIsRefusedUntilConfirmed) {
  const fs::path input = write_contacts();
  const fs::path folder = temp / "busy";
  // .DS_Store is present but the refusal names notes.txt, so hidden entries are passed over when
  // the example name is chosen.
  put(folder / ".DS_Store", "x");
  put(folder / "notes.txt", "mine");
  put(staging() / "earlier.txt", "from an earlier run");

  // The refusal comes before staging is touched, which is why earlier.txt survives it.
  EXPECT_EQ(failure_of(export_args(input, folder)),
            "That folder already has something in it (for example \xE2\x80\x9Cnotes.txt\xE2\x80\x9D), and saving "
            "here would write over files with the same names. Nothing has been changed. Choose an empty folder "
            "\xE2\x80\x94 a brand-new one is perfect \xE2\x80\x94 or confirm you're happy to write into this one.");
  EXPECT_THAT(entries_of(folder), UnorderedElementsAre(".DS_Store", "notes.txt"));
  EXPECT_THAT(entries_of(staging()), ElementsAre("earlier.txt"));

  // Once confirmed, the export writes beside the user's files without removing them, and staging
  // is cleared of earlier.txt.
  const Json result = result_of(export_args(input, folder, true));
  EXPECT_EQ(result["exitCode"], 0) << result["stderr"];
  EXPECT_EQ(read_file(folder / "notes.txt"), "mine");
  EXPECT_TRUE(fs::exists(folder / "Contacts.csv"));
  EXPECT_THAT(entries_of(staging()), ElementsAre("recovery-report.json"));
}

TEST_F(RunRescueCall, RefusalRules) {
  const fs::path input = write_contacts();
  FakeEngine engine;
  put(temp / "hidden-only" / ".keep", "");
  // A folder holding only a hidden entry counts as empty, so the export runs.
  EXPECT_EQ(result_of(export_args(input, temp / "hidden-only"), engine.runner())["exitCode"], 0);

  // The name is shown as text, bytes that are not UTF-8 replaced.
  put(temp / "odd" / "\xFF.csv", "");
  // The 0xFF byte appears as U+FFFD inside the quoted name.
  EXPECT_THAT(failure_of(export_args(input, temp / "odd"), engine.runner()),
              HasSubstr("\xE2\x80\x9C\xEF\xBF\xBD.csv\xE2\x80\x9D"));

  // A folder given with the preview phase is still an exporting call.
  put(temp / "full" / "a", "");
  Json preview_into_folder = export_args(input, temp / "full");
  preview_into_folder["phase"] = "preview";
  // A non-null exportDir triggers the empty-folder check even when the phase says preview.
  EXPECT_THAT(failure_of(preview_into_folder, engine.runner()), ::testing::HasSubstr("already has something in it"));

  // A symbolic link to a full folder is judged by what it points to.
  fs::create_directory_symlink(temp / "full", temp / "link-to-full");
  EXPECT_THAT(failure_of(export_args(input, temp / "link-to-full"), engine.runner()),
              ::testing::HasSubstr("already has something in it"));
  // Only the first, hidden-only call reached the engine; the three refusals never did.
  EXPECT_EQ(engine.calls->size(), 1U);
}

TEST_F(RunRescueCall, EngineReceivesTheFilledTemplate) {
  // Placeholder-like text in the input name must reach the engine literally, so each template word
  // is filled once and never scanned again.
  const fs::path input = temp / "in {report} {exportDir}.fp5";
  write_file(input, "not a database");
  FakeEngine engine;
  const std::string report = (staging() / "recovery-report.json").string();

  result_of(preview_args(input), engine.runner());
  EXPECT_THAT(engine.calls->back(), ElementsAre("--input", input.string(), "--report", report, "--export-dir",
                                                (staging() / "exports").string(), "--preview-rows", "5"));

  // The ".." folder path goes to the engine and back unchanged, and the folder itself is created
  // on disk.
  Json preview_into_folder = export_args(input, temp / "out/../out2");
  preview_into_folder["phase"] = "preview";
  const Json result = result_of(preview_into_folder, engine.runner());
  EXPECT_THAT(engine.calls->back(), ElementsAre("--input", input.string(), "--report", report, "--export-dir",
                                                (temp / "out/../out2").string(), "--preview-rows", "5"));
  EXPECT_EQ(result["exportDir"], (temp / "out/../out2").string());
  EXPECT_TRUE(fs::is_directory(temp / "out2"));
  // With a user folder given, no staging exports folder is made, and the fake engine writes no
  // report.
  EXPECT_THAT(entries_of(staging()), IsEmpty());

  // An export with no exportDir falls back to the staging exports folder, uses the export template
  // without "--preview-rows", and reports an empty exportDir.
  Json export_without_folder = preview_args(input);
  export_without_folder["phase"] = "export";
  export_without_folder.erase("exportDir");
  EXPECT_EQ(result_of(export_without_folder, engine.runner())["exportDir"], "");
  EXPECT_THAT(engine.calls->back(), ElementsAre("--input", input.string(), "--report", report, "--export-dir",
                                                (staging() / "exports").string()));
}

// The engine writes its report into the staging folder itself, not into a folder named
// after the path's text form, so the report comes back.
TEST_F(RunRescueCall, AppDataFolderThatIsNotUtf8KeepsItsBytes) {
  // 0xFF is not valid UTF-8, so this checks that the app-data path reaches the engine as bytes.
  const fs::path folder = temp / "app\xFF data";
  set_app_data_resolver([folder]() -> AppDataResolution { return folder; });
  const Json result = result_of(preview_args(write_contacts()));
  EXPECT_EQ(result["exitCode"], 0) << result["stderr"];
  EXPECT_THAT(result["reportJson"].get<std::string>(), HasSubstr("\"status\": \"recovered\""));
  EXPECT_THAT(entries_of(folder / "preview-staging"), UnorderedElementsAre("recovery-report.json", "exports"));
  // Only these two entries exist, so no folder named after a mended text form of the path
  // appeared.
  EXPECT_THAT(entries_of(temp.path()), UnorderedElementsAre("app\xFF data", "in"));
}

TEST_F(RunRescueCall, EngineOutcomesComeBackAsResults) {
  const fs::path input = write_contacts();
  // The stale report is planted first. It must never come back, so it is cleared before each run.
  put(staging() / "recovery-report.json", "{\"stale\": true}");
  // Every nonzero exit code, including 101, comes back as a result with its stderr, not as a
  // failure.
  for (const EngineOutcome& outcome : {EngineOutcome{1, "", "error: no"}, EngineOutcome{2, "", "internal: x"},
                                       EngineOutcome{3, "", "error: nothing saved"}, EngineOutcome{4, "", "partly"},
                                       EngineOutcome{101, "", "That file defeated the recovery engine."}}) {
    FakeEngine engine;
    engine.outcome = outcome;
    const Json result = result_of(preview_args(input), engine.runner());
    EXPECT_EQ(result["exitCode"], outcome.exit_code);
    EXPECT_EQ(result["stderr"], outcome.stderr);
    EXPECT_EQ(result["reportJson"], "");
  }

  FakeEngine writes_report;
  // words[3] is the report path, so this engine writes its own report during the run.
  writes_report.during_run = [](const std::vector<std::string>& words) { write_file(words[3], "{\"é\": 1}\n"); };
  EXPECT_EQ(result_of(preview_args(input), writes_report.runner())["reportJson"], "{\"é\": 1}\n");

  // A report that is not UTF-8 is not passed on; a standard-error text that is not is mended.
  FakeEngine writes_bytes;
  writes_bytes.outcome = {1, "", "error: /in/\xFF"};
  writes_bytes.during_run = [](const std::vector<std::string>& words) { write_file(words[3], "{\"\xFF\": 1}"); };
  const Json result = result_of(preview_args(input), writes_bytes.runner());
  EXPECT_EQ(result["reportJson"], "");
  // The 0xFF byte in stderr becomes U+FFFD, while the non-UTF-8 report is dropped entirely.
  EXPECT_EQ(result["stderr"], "error: /in/\xEF\xBF\xBD");
  // With its default error handling, nlohmann's dump throws on invalid UTF-8, so this shows every
  // string in the result is valid.
  EXPECT_NO_THROW(result.dump());
}

TEST_F(RunRescueCall, FailuresBeforeTheRun) {
  const fs::path input = write_contacts();
  FakeEngine engine;
  write_file(temp / "a file", "x");
  fs::create_symlink(temp / "gone", temp / "dangling");
  // A missing file, an empty path, a dangling symlink and an embedded NUL all give the same
  // message, with the path echoed raw. The "Preview" case names a missing file yet reports the
  // phase, so the phase is checked first and is case-sensitive.
  const struct {
    Json args;
    std::string text;
  } cases[] = {
      {{{"inputPath", (temp / "missing.fp5").string()}, {"phase", "preview"}},
       "The chosen item no longer exists: " + (temp / "missing.fp5").string()},
      {{{"inputPath", ""}, {"phase", "preview"}}, "The chosen item no longer exists: "},
      {{{"inputPath", (temp / "dangling").string()}, {"phase", "export"}},
       "The chosen item no longer exists: " + (temp / "dangling").string()},
      {{{"inputPath", input.string() + std::string(1, '\0') + "x"}, {"phase", "preview"}},
       "The chosen item no longer exists: " + input.string() + std::string(1, '\0') + "x"},
      {{{"inputPath", (temp / "missing.fp5").string()}, {"phase", "Preview"}},
       "internal: unknown run phase \"Preview\""},
      {{{"inputPath", input.string()}, {"phase", ""}}, "internal: unknown run phase \"\""},
      {{{"phase", "preview"}}, "invalid argument \"inputPath\" for command run_rescue: missing required key"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(c.args, engine.runner()), c.text) << c.args.dump();
    // No early failure may create the app data folder, so these checks all run before staging is
    // prepared.
    EXPECT_FALSE(fs::exists(app_data)) << c.args.dump();
  }

  const struct {
    std::string folder;
    std::string text;
  } folder_cases[] = {
      {(temp / "a file" / "sub").string(), "Could not create the export folder: Not a directory"},
      {(temp / "a file").string(), "Could not create the export folder: Not a directory"},
      {"", "Could not create the export folder: Invalid argument"},
      {(temp / "x").string() + std::string(1, '\0') + "y", "Could not create the export folder: Invalid argument"},
  };
  for (const auto& c : folder_cases) {
    EXPECT_EQ(failure_of(export_args(input, c.folder), engine.runner()), c.text) << c.folder;
  }
  // The path with a NUL was rejected without creating its "x" prefix.
  EXPECT_FALSE(fs::exists(temp / "x"));
  EXPECT_THAT(engine.calls->size(), 0U);

  fs::remove_all(app_data);
  // A file where the app data folder should be makes preparing staging fail.
  write_file(app_data, "a file where the folder should be");
  EXPECT_EQ(failure_of(preview_args(input), engine.runner()), "Could not prepare the working folder: Not a directory");

  set_app_data_resolver([]() -> AppDataResolution { return std::string("no home folder"); });
  // A resolver failure comes back under its own prefix, and the engine still never ran.
  EXPECT_EQ(failure_of(preview_args(input), engine.runner()), "Could not resolve a working folder: no home folder");
  EXPECT_THAT(engine.calls->size(), 0U);
}

// A regular file whose reads fail even for root: the kernel's page-reference reset switch.
const fs::path kUnreadableRegularFile = "/proc/self/clear_refs";

TEST_F(RunRescueCall, IntegrityForms) {
  const fs::path input = write_contacts();
  // inputPath and phase are the only keys sent, so exportDir and overwriteConfirmed are optional.
  const auto integrity_of = [&](const fs::path& path, FakeEngine engine = {}) {
    return result_of({{"inputPath", path.string()}, {"phase", "preview"}}, engine.runner())["integrity"];
  };
  // The skipped form adds a fifth key and leaves both digests empty.
  const Json skipped = {{"algorithm", "SHA-256"}, {"before", ""}, {"after", ""}, {"verified", false}, {"skipped", kSkipped}};

  // A folder input skips hashing.
  EXPECT_EQ(integrity_of(temp / "in"), skipped);
  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  // A FIFO also gives the skipped form, without blocking on an absent writer.
  EXPECT_EQ(integrity_of(temp / "pipe"), skipped);
  if (fs::is_regular_file(kUnreadableRegularFile)) {
    EXPECT_EQ(integrity_of(kUnreadableRegularFile), skipped);
  }

  FakeEngine removes_input;
  removes_input.during_run = [&](const auto&) { fs::remove(input); };
  // An input removed during the run gives the skipped form, not a before digest with an empty
  // after.
  EXPECT_EQ(integrity_of(input, removes_input), skipped);
  // The input is rewritten so the following cases start from the original file.
  write_contacts();

  FakeEngine changes_input;
  changes_input.during_run = [&](const auto&) { write_file(input, "changed"); };
  Json changed = integrity_of(input, changes_input);
  // A changed input keeps the four-key form, with verified false because the digests differ.
  EXPECT_THAT(keys_of(changed), ElementsAre("algorithm", "before", "after", "verified"));
  EXPECT_THAT(changed["after"].get<std::string>(), MatchesRegex("[0-9a-f]{64}"));
  EXPECT_NE(changed["after"], changed["before"]);
  EXPECT_EQ(changed["verified"], false);

  if (fs::is_regular_file(kUnreadableRegularFile)) {
    FakeEngine spoils_input;
    spoils_input.during_run = [&](const auto&) {
      fs::remove(input);
      fs::create_symlink(kUnreadableRegularFile, input);
    };
    // If the input becomes unreadable after the run, the before digest is kept and after stays
    // empty.
    const Json second_failed = integrity_of(input, spoils_input);
    EXPECT_THAT(keys_of(second_failed), ElementsAre("algorithm", "before", "after", "verified"));
    EXPECT_THAT(second_failed["before"].get<std::string>(), MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(second_failed["after"], "");
    EXPECT_EQ(second_failed["verified"], false);
  }
}

TEST(Sha256File, DigestsAgreeWithPython) {
  TempDir temp;
  std::string large(200'000, '\0');
  // The pattern repeats every 251 bytes, which is not a power of two, so an error at a read-chunk
  // boundary would change the digest.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  write_file(temp / "empty", "");
  write_file(temp / "abc", "abc");
  write_file(temp / "large", large);
  // These two expected values are the standard SHA-256 digests of the empty string and "abc".
  EXPECT_EQ(sha256_file(temp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file(temp / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const auto python = run_python("import hashlib, sys; print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())",
                                 {(temp / "large").string()});
  // Python's print adds a newline, so one is appended before comparing.
  EXPECT_EQ(sha256_file(temp / "large").value_or("") + "\n", python.output);

  ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(sha256_file(temp / "pipe"), std::nullopt);  // answered at once, not waiting for a writer
  EXPECT_EQ(sha256_file(temp / "missing"), std::nullopt);
  // A directory yields no digest, just like a missing path.
  EXPECT_EQ(sha256_file(temp.path()), std::nullopt);
}

}  // namespace
