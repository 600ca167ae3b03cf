// The command dispatcher: names, argument decoding, answers and calls running side by side.

#include "main/dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "main/app_data.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;
using namespace morvelan_gui;
using namespace std::chrono_literals;

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every command in a test resolves app data to this test's own folder; the path is captured by
    // value, so the resolver holds its own copy rather than pointing into the fixture.
    set_app_data_resolver([folder = app_data]() -> AppDataResolution { return folder; });
  }
  // Puts the real resolver back so later tests don't resolve to a temporary folder that has
  // already been removed.
  void TearDown() override { set_app_data_resolver(resolve_app_data_dir); }

  // Sends one call; the future holds its answer.
  std::future<Answer<Json>> send(Dispatcher& dispatcher, const std::string& name, const Json& args) {
    // The promise is shared with the responder, which is copied into the call and can run on
    // another thread after this frame returns. A second answer would make set_value throw, so
    // answering twice cannot go unnoticed.
    auto answer = std::make_shared<std::promise<Answer<Json>>>();
    auto future = answer->get_future();
    // dispatch returns false when the name is not taken; the future would then never become ready,
    // so the name is reported here.
    EXPECT_TRUE(dispatcher.dispatch({name, args, [answer](Answer<Json> a) { answer->set_value(std::move(a)); }}))
        << name;
    return future;
  }

  // Blocks until the answer arrives and returns its Failure text. A success answer is recorded as
  // a test failure and gives an empty string, so a comparison with the expected text fails as
  // well.
  std::string failure_of(Dispatcher& dispatcher, const std::string& name, const Json& args) {
    auto answer = send(dispatcher, name, args).get();
    if (const auto* failure = std::get_if<Failure>(&answer)) return failure->text;
    ADD_FAILURE() << name << " answered " << std::get<Json>(answer).dump();
    return {};
  }

  // Declared before app_data because members are initialised in declaration order and app_data is
  // built from temp.
  TempDir temp;
  fs::path app_data = temp / "app-data";
  // Folders handed to the stub open_folder, in call order. Tests use it to see whether a reveal
  // reached the service.
  std::vector<std::string> opened;
  // The first callable stands in for the engine and returns a default outcome. The second records
  // the folder and returns an empty optional, which the reveal command answers with null.
  CommandServices services{[](std::span<const std::string>) { return EngineOutcome{}; },
                           [this](const std::string& folder) {
                             opened.push_back(folder);
                             return std::optional<std::string>();
                           }};
};

// Names are matched exactly. A different case, surrounding spaces, a hyphen, a suffix, a near-miss
// plural or singular, an empty name, and an 11-character name ending in a NUL byte are all
// refused: dispatch returns false and the responder never runs.
TEST_F(DispatcherTest, OnlyTheFourExactNamesAreHandled) {
  Dispatcher dispatcher(services);
  const auto unexpected = [](Answer<Json>) { ADD_FAILURE() << "a name that is not handled was answered"; };
  for (const std::string& name : std::vector<std::string>{"Run_rescue", "run_rescue ", " run_rescue", "RUN_RESCUE", "run-rescue", "",
                                 "run_rescuex", "make_thumbnail", "reveal_in_folders", "read_text_snippets",
                                 std::string("run_rescue\0", 11)}) {
    EXPECT_FALSE(dispatcher.dispatch({name, Json::object(), unexpected})) << name;
  }
  for (const char* name : {"run_rescue", "make_thumbnails", "reveal_in_folder", "read_text_snippet"}) {
    // An empty object lacks every command's required keys, so each of the four real names is
    // accepted but answered with a Failure.
    EXPECT_TRUE(std::holds_alternative<Failure>(send(dispatcher, name, Json::object()).get())) << name;
  }
}

// Each expected text is built by argument_error_text from key, command and complaint. Keys are
// checked in a fixed order and the first bad one is reported: with inputPath 7 and phase 7 only
// inputPath is named. A null exportDir counts as absent, so the complaint moves on to the missing
// phase. Values out of range, such as -1 or 2^32, are "invalid value"; 1.5, 1e300 and 2^64 (which
// parses as floating point) are "invalid type".
TEST_F(DispatcherTest, UndecodableArgumentsFailBeforeAnyWork) {
  Dispatcher dispatcher(services);
  const auto text = [](const char* key, const char* command, const std::string& complaint) {
    return argument_error_text(key, command, complaint);
  };
  const struct {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"run_rescue", Json::object(), text("inputPath", "run_rescue", "missing required key")},
      {"run_rescue", Json::array(), text("inputPath", "run_rescue", "the arguments are not a JSON object")},
      {"run_rescue", {{"inputPath", nullptr}, {"phase", "preview"}},
       text("inputPath", "run_rescue", "invalid type: null, expected a string")},
      {"run_rescue", {{"inputPath", 7}, {"phase", 7}}, text("inputPath", "run_rescue", "invalid type: integer 7, expected a string")},
      {"run_rescue", {{"inputPath", "/x"}, {"exportDir", 5}},
       text("exportDir", "run_rescue", "invalid type: integer 5, expected a string")},
      {"run_rescue", {{"inputPath", "/x"}, {"exportDir", nullptr}},
       text("phase", "run_rescue", "missing required key")},
      {"run_rescue", {{"inputPath", "/x"}, {"phase", "preview"}, {"overwriteConfirmed", "yes"}},
       text("overwriteConfirmed", "run_rescue", "invalid type: string, expected a boolean")},
      {"make_thumbnails", {{"maxEdge", 64}}, text("paths", "make_thumbnails", "missing required key")},
      {"make_thumbnails", {{"paths", {"a", 1}}, {"maxEdge", 64}},
       text("paths", "make_thumbnails", "invalid type: array, expected a list of strings")},
      {"make_thumbnails", {{"paths", "a"}, {"maxEdge", 64}},
       text("paths", "make_thumbnails", "invalid type: string, expected a list of strings")},
      {"make_thumbnails", {{"paths", Json::array()}, {"maxEdge", -1}},
       text("maxEdge", "make_thumbnails", "invalid value: -1, expected an unsigned 32-bit integer")},
      {"make_thumbnails", {{"paths", Json::array()}, {"maxEdge", 4294967296ULL}},
       text("maxEdge", "make_thumbnails", "invalid value: 4294967296, expected an unsigned 32-bit integer")},
      {"make_thumbnails", {{"paths", Json::array()}, {"maxEdge", 1.5}},
       text("maxEdge", "make_thumbnails", "invalid type: floating-point number 1.5, expected an unsigned 32-bit integer")},
      {"make_thumbnails", {{"paths", Json::array()}, {"maxEdge", Json::parse("1e300")}},
       text("maxEdge", "make_thumbnails", "invalid type: floating-point number 1e+300, expected an unsigned 32-bit integer")},
      {"reveal_in_folder", {{"folder", "/x"}}, text("path", "reveal_in_folder", "missing required key")},
      {"reveal_in_folder", {{"path", true}}, text("path", "reveal_in_folder", "invalid type: boolean, expected a string")},
      {"read_text_snippet", {{"path", "/x"}}, text("maxChars", "read_text_snippet", "missing required key")},
      {"read_text_snippet", {{"path", "/x"}, {"maxChars", Json::parse("18446744073709551616")}},
       text("maxChars", "read_text_snippet",
            "invalid type: floating-point number 1.8446744073709552e+19, expected an unsigned 64-bit integer")},
      {"read_text_snippet", {{"path", "/x"}, {"maxChars", -5}},
       text("maxChars", "read_text_snippet", "invalid value: -5, expected an unsigned 64-bit integer")},
      {"read_text_snippet", {{"path", {{"p", 1}}}, {"maxChars", 5}},
       text("path", "read_text_snippet", "invalid type: object, expected a string")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(dispatcher, c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  }
  // Decoding fails before any work is done: the app-data folder is never created and open_folder
  // is never called.
  EXPECT_FALSE(fs::exists(app_data));
  EXPECT_TRUE(opened.empty());
}

// Runs three commands against real files. The snippet is read with a maxChars of 2^64-1 and comes
// back whole. A reveal of the export folder reaches the service and answers null. A reveal inside
// the preview-staging area is answered with a Failure. A thumbnails call with maxEdge 0 answers an
// empty array.
TEST_F(DispatcherTest, RoutesToEachCommand) {
  fs::create_directories(app_data / "preview-staging");
  write_file(app_data / "preview-staging" / "recovery-report.json", "{\"tool\": \"Morvelan\"}");
  fs::create_directories(temp / "exported");
  Dispatcher dispatcher(services);

  const auto snippet = send(dispatcher, "read_text_snippet",
                            {{"path", (app_data / "preview-staging" / "recovery-report.json").string()},
                             {"maxChars", 18446744073709551615ULL}})
                           .get();
  EXPECT_EQ(std::get<Json>(snippet), "{\"tool\": \"Morvelan\"}");

  EXPECT_EQ(std::get<Json>(send(dispatcher, "reveal_in_folder", {{"path", (temp / "exported").string()}}).get()),
            nullptr);
  // The folder reaches open_folder exactly as it was sent.
  EXPECT_EQ(opened, std::vector<std::string>{(temp / "exported").string()});
  EXPECT_EQ(failure_of(dispatcher, "reveal_in_folder", {{"path", (app_data / "preview-staging").string()}}),
            "That's an internal preview area, not an export folder \xE2\x80\x94 there's nothing to open there.");

  EXPECT_EQ(std::get<Json>(send(dispatcher, "make_thumbnails", {{"paths", {"/etc/hostname"}}, {"maxEdge", 0}}).get()),
            Json::array());
}

// The engine stub signals that it has started and then blocks. While it is blocked, a thumbnails
// call must still be answered within 30 s, which shows that a running rescue does not hold up
// other commands.
TEST_F(DispatcherTest, ThumbnailsAreAnsweredWhileARunIsStillGoing) {
  fs::create_directories(app_data);
  write_file(temp / "input.fp5", "x");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  CommandServices slow = services;
  slow.run_engine = [&started, released](std::span<const std::string>) {
    started.set_value();
    released.wait();
    return EngineOutcome{0, "", ""};
  };
  Dispatcher dispatcher(slow);

  auto rescue = send(dispatcher, "run_rescue", {{"inputPath", (temp / "input.fp5").string()}, {"phase", "preview"}});
  // Waits until the engine is really running; otherwise thumbnails could be answered before the
  // run began and the test would prove nothing.
  started.get_future().wait();
  auto thumbnails = send(dispatcher, "make_thumbnails", {{"paths", Json::array()}, {"maxEdge", 240}});
  ASSERT_EQ(thumbnails.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(std::get<Json>(thumbnails.get()), Json::array());
  // The rescue is still pending, so the thumbnails answer overlapped it.
  EXPECT_EQ(rescue.wait_for(0s), std::future_status::timeout);

  // Once released, the stub returns exit code 0, which the rescue answer carries as exitCode.
  release.set_value();
  EXPECT_EQ(std::get<Json>(rescue.get())["exitCode"], 0);
}

// An exception thrown by the engine is turned into a single Failure whose text is "internal: "
// followed by the exception's message.
TEST_F(DispatcherTest, UnexpectedFailureInsideACommandStillAnswersOnce) {
  write_file(temp / "input.fp5", "x");
  CommandServices throwing = services;
  throwing.run_engine = [](std::span<const std::string>) -> EngineOutcome { throw std::runtime_error("boom"); };
  Dispatcher dispatcher(throwing);
  EXPECT_EQ(failure_of(dispatcher, "run_rescue", {{"inputPath", (temp / "input.fp5").string()}, {"phase", "preview"}}),
            "internal: boom");
}

// The dispatcher has one worker. The first reveal takes it and blocks inside open_folder, and 50
// more reveals queue behind it. Destroying the dispatcher must let the running call finish and
// answer, while the queued calls are dropped unanswered and their responders are released.
TEST_F(DispatcherTest, GoingDropsTheCallsNotStartedAndLetsTheRunningOneFinish) {
  fs::create_directories(temp / "exported");
  const Json folder = {{"path", (temp / "exported").string()}};
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<int> opened_count = 0;
  CommandServices blocking = services;
  blocking.open_folder = [&started, released = release.get_future().share(), &opened_count](const std::string&) {
    // Only the first call blocks. A queued call that ran anyway would push the count past 1, which
    // the test checks against.
    if (opened_count++ == 0) {
      started.set_value();
      released.wait();
    }
    return std::optional<std::string>();
  };
  // Held in an optional so that reset() destroys it at a chosen point; the second constructor
  // argument is 1.
  std::optional<Dispatcher> dispatcher(std::in_place, blocking, 1);
  auto running = send(*dispatcher, "reveal_in_folder", folder);
  started.get_future().wait();
  std::atomic<int> answered = 0;
  // Each queued responder holds a copy of this pointer, so its use count tracks how many
  // responders are still alive.
  const auto queued = std::make_shared<int>();  // held by every queued call's responder
  for (int i = 0; i < 50; ++i) {
    dispatcher->dispatch({"reveal_in_folder", folder, [&answered, queued](Answer<Json>) { ++answered; }});
  }

  // Release has to come from another thread because reset() below blocks this one until the
  // running call returns. The jthread joins at the end of the scope.
  std::jthread releaser([&release] {
    std::this_thread::sleep_for(200ms);  // while the dispatcher is going
    release.set_value();
  });
  dispatcher.reset();
  EXPECT_EQ(std::get<Json>(running.get()), nullptr);
  EXPECT_EQ(opened_count, 1);
  EXPECT_EQ(answered, 0);
  // A count of 1 means every queued responder was destroyed, not merely left uncalled.
  EXPECT_EQ(queued.use_count(), 1) << "a dropped call's responder is still held";
}

#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own reservations do not fit under an address-space limit
// The program's address space now, in bytes.
std::uint64_t address_space_in_use() {
  // The first field of statm is the total program size in pages; multiplying by the page size
  // gives bytes.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs in a child process. The address space is capped at current use plus 24 MiB (24 << 20 =
// 25,165,824 bytes) and 64 workers are requested. The constructor must throw system_error, which
// the child reports as exit code 3. Exit 0 means every thread started. A hang ends with SIGALRM,
// which also fails ExitedWithCode(3).
TEST(DispatcherDeathTest, AWorkerThreadThatCannotBeMadeFailsTheStartAtOnce) {
  // Room for the stacks of a few worker threads, not of all of them.
  const auto start_with_little_room = [] {
    alarm(20);  // a start that waits for ever ends here
    const rlim_t limit = address_space_in_use() + (24U << 20);
    const rlimit address_space{limit, limit};
    setrlimit(RLIMIT_AS, &address_space);
    try {
      // Empty services are enough because no call is ever dispatched.
      Dispatcher dispatcher({}, 64);
    } catch (const std::system_error&) {
      // _Exit skips destructors and atexit handlers, so the code reaches the parent unchanged.
      std::_Exit(3);
    }
    std::_Exit(0);
  };
  EXPECT_EXIT(start_with_little_room(), ::testing::ExitedWithCode(3), "");
}
#endif

}  // namespace
