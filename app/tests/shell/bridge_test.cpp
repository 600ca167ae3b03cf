// The command bridge without a window: message checks, the grant, routing to the back end and
// to the dialogs and events, and that every reply comes back on the main thread.

#include "shell/bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "main/app_data.hpp"
#include "test_support.hpp"

namespace {

using namespace morvelan_gui;
using namespace morvelan_gui::shell;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Stands in for the main loop: tasks posted from any thread, run by the test's thread.
class MainQueue {
 public:
  MainThreadPost poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      posted_.notify_one();
    };
  }

  // Runs posted tasks until `done` holds; false after ten seconds without it.
  bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> tasks_;
};

class FakeDialogs : public DialogHost {
 public:
  void open(const OpenDialogOptions& options, std::function<void(Json)> done) override {
    opened.push_back(options);
    answer_open = std::move(done);
  }
  void ask(const Question& question, std::function<void(bool)> done) override {
    asked.push_back(question);
    answer_ask = std::move(done);
  }

  std::vector<OpenDialogOptions> opened;
  std::vector<Question> asked;
  std::function<void(Json)> answer_open;
  std::function<void(bool)> answer_ask;
};

constexpr MessageSource kOwnPage{kMainWindow, true};

class BridgeTest : public ::testing::Test {
 protected:
  // Sends one message; the replies it got so far are in `replies`.
  void send(const std::string& text, MessageSource source = kOwnPage) {
    bridge.receive(text, source, [this](ReplyText reply) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread) << "a reply off the main thread";
      replies.push_back(std::move(reply));
    });
  }

  std::string only_result() {
    EXPECT_EQ(replies.size(), 1U);
    if (replies.size() != 1 || !std::holds_alternative<std::string>(replies[0])) return "<no result>";
    return std::get<std::string>(replies[0]);
  }

  std::string only_failure() {
    EXPECT_EQ(replies.size(), 1U);
    if (replies.size() != 1 || !std::holds_alternative<Failure>(replies[0])) return "<no failure>";
    return std::get<Failure>(replies[0]).text;
  }

  const std::thread::id main_thread = std::this_thread::get_id();
  MainQueue main_queue;
  Dispatcher dispatcher;
  FakeDialogs dialogs;
  Bridge bridge{&dispatcher, &dialogs, application_grant(), main_queue.poster()};
  std::vector<ReplyText> replies;
};

TEST(ParseMessage, RefusesWhatIsNotOneCallWithTheShellsOwnText) {
  const char* cases[] = {
      "",
      "{",
      "not json",
      "[\"run_rescue\"]",
      "\"run_rescue\"",
      "null",
      "{\"args\": {}}",
      "{\"cmd\": 7, \"args\": {}}",
      "{\"cmd\": \"run_rescue\", \"args\": []}",
      "{\"cmd\": \"run_rescue\", \"args\": \"x\"}",
      "{\"cmd\": \"a\\ud800\"}",
      "{\"cmd\": \"x\"} trailing",
  };
  for (const char* text : cases) {
    const auto parsed = parse_message(text);
    ASSERT_TRUE(std::holds_alternative<Failure>(parsed)) << text;
    EXPECT_THAT(std::get<Failure>(parsed).text, StartsWith("The shell refused the message: ")) << text;
  }
}

TEST(ParseMessage, ReadsTheCommandAndItsArguments) {
  const auto call = std::get<BridgeCall>(parse_message(R"({"cmd": "dialog|open", "args": {"options": {"directory": true}}})"));
  EXPECT_EQ(call.command, "dialog|open");
  EXPECT_EQ(call.args, Json::parse(R"({"options": {"directory": true}})"));
  EXPECT_EQ(std::get<BridgeCall>(parse_message(R"({"cmd": "x"})")).args, Json::object());
}

TEST(ParseMessage, RefusesAMessageLargerThanTheLimitBeforeReadingIt) {
  std::string huge = R"({"cmd": "read_text_snippet", "args": {"path": ")";
  huge.append(kMaxMessageBytes, 'a');
  huge += R"("}})";
  const auto parsed = parse_message(huge);
  ASSERT_TRUE(std::holds_alternative<Failure>(parsed));
  EXPECT_THAT(std::get<Failure>(parsed).text, HasSubstr("larger than 16 MiB"));
}

TEST(PermissionGrant, GrantsTheShellCommandsToTheMainWindowsOwnPagesOnly) {
  const PermissionGrant grant = application_grant();
  for (const std::string_view command : {kDialogOpen, kDialogAsk, kEventListen, kEventUnlisten}) {
    EXPECT_TRUE(grant.allows("main", true, command)) << command;
    EXPECT_FALSE(grant.allows("main", false, command)) << command;
    EXPECT_FALSE(grant.allows("other", true, command)) << command;
  }
  for (const char* command : {"process|execute", "shell|open", "run_rescue", ""}) {
    EXPECT_FALSE(grant.allows("main", true, command)) << command;
  }
}

TEST_F(BridgeTest, SendsTheBackEndsCommandsToTheDispatcherAndRepliesOnTheMainThread) {
  morvelan::testing::TempDir folder;  // the application-data folder, where snippets may be read
  set_app_data_resolver([path = folder.path()]() -> AppDataResolution { return path; });
  morvelan::testing::write_file(folder / "notes.txt", "Some \"quoted\" text");
  send(Json{{"cmd", "read_text_snippet"}, {"args", {{"path", (folder / "notes.txt").string()}, {"maxChars", 500}}}}.dump());
  send(R"({"cmd": "read_text_snippet", "args": {"path": 7, "maxChars": 5}})");
  EXPECT_TRUE(replies.empty()) << "a back-end reply came straight from the call";
  ASSERT_TRUE(main_queue.run_until([this] { return replies.size() == 2; }));

  // The two calls run side by side, so either may answer first.
  if (std::holds_alternative<Failure>(replies[0])) std::swap(replies[0], replies[1]);
  const auto* result = std::get_if<std::string>(&replies[0]);
  const auto* failure = std::get_if<Failure>(&replies[1]);
  ASSERT_TRUE(result != nullptr && failure != nullptr) << (result ? *result : std::get<Failure>(replies[0]).text);
  EXPECT_EQ(Json::parse(*result), "Some \"quoted\" text");
  EXPECT_EQ(failure->text, R"(invalid argument "path" for command read_text_snippet: invalid type: integer 7, expected a string)");
  set_app_data_resolver(resolve_app_data_dir);
}

TEST_F(BridgeTest, RefusesUnknownCommandsAndWhatAPageNotTheApplicationsOwnSends) {
  send(R"({"cmd": "process|execute", "args": {"program": "sh"}})");
  EXPECT_EQ(only_failure(), "Unknown command: process|execute");
  replies.clear();

  send(R"({"cmd": "dialog|save", "args": {}})");
  EXPECT_EQ(only_failure(), "Unknown command: dialog|save");
  replies.clear();

  for (const char* command : {"read_text_snippet", "dialog|open", "event|listen"}) {
    send(Json{{"cmd", command}, {"args", Json::object()}}.dump(), {kMainWindow, false});
    EXPECT_THAT(only_failure(), HasSubstr("came from a page that is not the application's own")) << command;
    replies.clear();
  }
  send(R"({"cmd": "dialog|open", "args": {}})", {"other", true});
  EXPECT_EQ(only_failure(), "The command dialog|open is not allowed for this window.");
  EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(BridgeTest, OpensTheFileDialogAndRepliesWithThePathOrNull) {
  send(R"({"cmd": "dialog|open", "args": {"options": {"multiple": false, "directory": false,
          "filters": [{"name": "Supported files", "extensions": ["fp5", "FP5"]}]}}})");
  ASSERT_EQ(dialogs.opened.size(), 1U);
  EXPECT_EQ(dialogs.opened[0], (OpenDialogOptions{false, false, {{"Supported files", {"fp5", "FP5"}}}, std::nullopt}));
  EXPECT_TRUE(replies.empty());
  dialogs.answer_open("/tmp/a \"b\".fp5");
  EXPECT_EQ(Json::parse(only_result()), "/tmp/a \"b\".fp5");

  replies.clear();
  send(R"({"cmd": "dialog|open", "args": {"options": {"directory": true}}})");
  EXPECT_TRUE(dialogs.opened.back().directory);
  dialogs.answer_open(nullptr);
  EXPECT_EQ(only_result(), "null");
}

TEST_F(BridgeTest, AsksAYesNoQuestion) {
  send(R"({"cmd": "dialog|ask", "args": {"message": "Write into it?", "options": {"title": "Morvelan", "kind": "warning"}}})");
  ASSERT_EQ(dialogs.asked.size(), 1U);
  EXPECT_EQ(dialogs.asked[0], (Question{"Write into it?", "Morvelan", QuestionKind::warning}));
  dialogs.answer_ask(true);
  EXPECT_EQ(only_result(), "true");
  replies.clear();
  send(R"({"cmd": "dialog|ask", "args": {"message": "Again?"}})");
  dialogs.answer_ask(false);
  EXPECT_EQ(only_result(), "false");
}

TEST_F(BridgeTest, RefusesDialogArgumentsOfTheWrongShape) {
  const char* cases[] = {
      R"({"cmd": "dialog|open", "args": {"options": 3}})",
      R"({"cmd": "dialog|open", "args": {"options": {"multiple": "yes"}}})",
      R"({"cmd": "dialog|open", "args": {"options": {"title": 1}}})",
      R"({"cmd": "dialog|open", "args": {"options": {"filters": {}}}})",
      R"({"cmd": "dialog|open", "args": {"options": {"filters": [{"name": "x"}]}}})",
      R"({"cmd": "dialog|open", "args": {"options": {"filters": [{"name": "x", "extensions": [1]}]}}})",
      R"({"cmd": "dialog|ask", "args": {}})",
      R"({"cmd": "dialog|ask", "args": {"message": false}})",
      R"({"cmd": "dialog|ask", "args": {"message": "m", "options": {"kind": "shout"}}})",
  };
  for (const char* text : cases) {
    send(text);
    EXPECT_THAT(only_failure(), StartsWith("invalid argument ")) << text;
    replies.clear();
  }
  EXPECT_TRUE(dialogs.opened.empty());
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(BridgeTest, ListensToTheDragDropEventOnly) {
  EXPECT_FALSE(bridge.listening(kDragDropEvent));
  send(R"({"cmd": "event|listen", "args": {"event": "drag-drop"}})");
  EXPECT_EQ(only_result(), "null");
  EXPECT_TRUE(bridge.listening(kDragDropEvent));

  replies.clear();
  send(R"({"cmd": "event|listen", "args": {"event": "window-resized"}})");
  EXPECT_EQ(only_failure(), "Unknown event: window-resized");
  replies.clear();
  send(R"({"cmd": "event|listen", "args": {}})");
  EXPECT_THAT(only_failure(), StartsWith("invalid argument \"event\""));

  replies.clear();
  send(R"({"cmd": "event|unlisten", "args": {"event": "drag-drop"}})");
  EXPECT_EQ(only_result(), "null");
  EXPECT_FALSE(bridge.listening(kDragDropEvent));
}

TEST(Bridge, KnowsNoDialogsWhenTheyAreNotRegistered) {
  MainQueue queue;
  Bridge bridge(nullptr, nullptr, application_grant(), queue.poster());
  std::vector<ReplyText> replies;
  bridge.receive(R"({"cmd": "dialog|open", "args": {}})", kOwnPage, [&](ReplyText r) { replies.push_back(r); });
  bridge.receive(R"({"cmd": "run_rescue", "args": {}})", kOwnPage, [&](ReplyText r) { replies.push_back(r); });
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(std::get<Failure>(replies[0]).text, "Unknown command: dialog|open");
  EXPECT_EQ(std::get<Failure>(replies[1]).text, "Unknown command: run_rescue");
}

}  // namespace
