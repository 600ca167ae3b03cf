// The command bridge without a window: message checks, the grant, routing to the back end and
// to the dialogs and events, and that every reply comes back, and goes, on the main thread.

#include "shell/bridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "main/app_data.hpp"
#include "main_queue.hpp"
#include "test_support.hpp"

namespace {

using namespace morvelan_gui;
using namespace morvelan_gui::shell;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using morvelan::testing::MainQueue;

// The fake records each request and keeps only the latest callback, so a test answers when it
// chooses; a second request replaces the callback of the first.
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

// The main window's own page, marked by the true flag; the same window with false is refused as
// not the application's own.
constexpr MessageSource kOwnPage{kMainWindow, true};

class BridgeTest : public ::testing::Test {
 protected:
  // Sends one message; the replies it got so far are in `replies`.
  void send(const std::string& text, MessageSource source = kOwnPage) {
    // Every reply is checked to arrive on the thread that built the fixture and is appended to
    // replies in the order it came.
    bridge.receive(text, source, [this](ReplyText reply) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread) << "a reply off the main thread";
      replies.push_back(std::move(reply));
    });
  }

  std::string only_result() {
    EXPECT_EQ(replies.size(), 1U);
    // When the count or kind is wrong, a placeholder is returned so that the comparison that
    // follows reports it, on top of the count failure already recorded.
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
  // Members are built in the order declared, so the dispatcher, the dialogs and the queue exist
  // before the bridge takes them and outlive it when the fixture is destroyed.
  Bridge bridge{&dispatcher, &dialogs, application_grant(), main_queue.poster()};
  std::vector<ReplyText> replies;
};

TEST(ParseMessage, RefusesWhatIsNotOneCallWithTheShellsOwnText) {
  // These cases are empty or broken text, JSON that is not an object, a missing or non-string cmd,
  // args that are not an object, a lone surrogate escape and text after the object.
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
  // When args is absent it reads as an empty object, not null.
  EXPECT_EQ(std::get<BridgeCall>(parse_message(R"({"cmd": "x"})")).args, Json::object());
}

TEST(ParseMessage, RefusesAMessageLargerThanTheLimitBeforeReadingIt) {
  std::string huge = R"({"cmd": "read_text_snippet", "args": {"path": ")";
  // kMaxMessageBytes characters in the path alone push the whole text past the limit, and the
  // refusal names it as 16 MiB.
  huge.append(kMaxMessageBytes, 'a');
  huge += R"("}})";
  const auto parsed = parse_message(huge);
  ASSERT_TRUE(std::holds_alternative<Failure>(parsed));
  EXPECT_THAT(std::get<Failure>(parsed).text, HasSubstr("larger than 16 MiB"));
}

// A message whose arguments hold arrays nested `arrays` deep: the message nests two more.
std::string nested_message(std::string_view command, std::size_t arrays) {
  // The outer object and the args object add two levels to the arrays. With the 64 named in the
  // refusal, 62 arrays reach depth 64 and are read, while 63 reach 65 and are refused.
  return "{\"cmd\": " + Json(command).dump() + ", \"args\": {\"x\": " + std::string(arrays, '[') +
         std::string(arrays, ']') + "}}";
}

TEST(ParseMessage, ReadsNestingUpToTheLimitAndRefusesItPastThere) {
  std::string deep_objects;
  // 100000 nested objects check the depth limit on objects as well as arrays.
  for (int i = 0; i < 100000; ++i) deep_objects += R"({"a": )";
  deep_objects += "1" + std::string(100000, '}');
  const auto parsed = parse_message(nested_message("x", kMaxMessageDepth - 2));
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(parsed));
  const std::size_t arrays = kMaxMessageDepth - 2;
  EXPECT_EQ(std::get<BridgeCall>(parsed).args,
            Json::parse("{\"x\": " + std::string(arrays, '[') + std::string(arrays, ']') + "}"));
  for (const std::string& text : {nested_message("x", kMaxMessageDepth - 1), nested_message("x", 100000),
                                  std::string(100000, '['), deep_objects}) {
    const auto refused = parse_message(text);
    ASSERT_TRUE(std::holds_alternative<Failure>(refused)) << text.size();
    EXPECT_EQ(std::get<Failure>(refused).text,
              "The shell refused the message: its arrays and objects are nested more than 64 deep.");
  }
}

TEST(ParseMessage, ReadsTheWholeTextNulsIncluded) {
  const std::string message = R"({"cmd": "read_text_snippet", "args": {"path": "/a\u0000b", "maxChars": 5}})";
  // A NUL followed by more text, trailing words and a lone trailing NUL are each refused as
  // invalid JSON. The parser reads the std::string's full length and does not stop at the first
  // NUL.
  for (const std::string& text : {message + std::string("\0garbage", 8), message + " trailing", message + '\0'}) {
    const auto refused = parse_message(text);
    ASSERT_TRUE(std::holds_alternative<Failure>(refused)) << text;
    EXPECT_EQ(std::get<Failure>(refused).text, "The shell refused the message: it is not valid JSON.");
  }
  const auto call = std::get<BridgeCall>(parse_message(message));
  EXPECT_EQ(call.args["path"], std::string("/a\0b", 4));
  EXPECT_EQ(std::get<BridgeCall>(parse_message(R"({"cmd": "run_rescue\u0000"})")).command, std::string("run_rescue\0", 11));
}

TEST(PermissionGrant, GrantsTheShellCommandsToTheMainWindowsOwnPagesOnly) {
  const PermissionGrant grant = application_grant();
  // Each shell command is allowed only for the window named "main" and only when the page is its
  // own.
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
  // The resolver points application data at the temporary folder, where the snippet file can be
  // read; it is set back to the real resolver at the end.
  set_app_data_resolver([path = folder.path()]() -> AppDataResolution { return path; });
  morvelan::testing::write_file(folder / "notes.txt", "Some \"quoted\" text");
  send(Json{{"cmd", "read_text_snippet"}, {"args", {{"path", (folder / "notes.txt").string()}, {"maxChars", 500}}}}.dump());
  send(R"({"cmd": "read_text_snippet", "args": {"path": 7, "maxChars": 5}})");
  // Back-end replies are posted to the main queue, so none arrives until the queue runs.
  EXPECT_TRUE(replies.empty()) << "a back-end reply came straight from the call";
  ASSERT_TRUE(main_queue.run_until([this] { return replies.size() == 2; }));

  // The two calls run side by side, so either may answer first.
  if (std::holds_alternative<Failure>(replies[0])) std::swap(replies[0], replies[1]);
  const auto* result = std::get_if<std::string>(&replies[0]);
  const auto* failure = std::get_if<Failure>(&replies[1]);
  ASSERT_TRUE(result != nullptr && failure != nullptr) << (result ? *result : std::get<Failure>(replies[0]).text);
  EXPECT_EQ(Json::parse(*result), "Some \"quoted\" text");
  // The failure names the argument, the command and the type mismatch.
  EXPECT_EQ(failure->text, R"(invalid argument "path" for command read_text_snippet: invalid type: integer 7, expected a string)");
  set_app_data_resolver(resolve_app_data_dir);
}

TEST_F(BridgeTest, RefusesUnknownCommandsAndWhatAPageNotTheApplicationsOwnSends) {
  send(R"({"cmd": "process|execute", "args": {"program": "sh"}})");
  EXPECT_EQ(only_failure(), R"(Unknown command: "process|execute")");
  replies.clear();

  // dialog|save is refused as unknown, like any command the bridge has no route for.
  send(R"({"cmd": "dialog|save", "args": {}})");
  EXPECT_EQ(only_failure(), R"(Unknown command: "dialog|save")");
  replies.clear();

  for (const char* command : {"read_text_snippet", "dialog|open", "event|listen"}) {
    // The page is flagged as not the application's own. Back-end, dialog and event commands alike
    // are refused, even with empty arguments.
    send(Json{{"cmd", command}, {"args", Json::object()}}.dump(), {kMainWindow, false});
    EXPECT_THAT(only_failure(), HasSubstr("came from a page that is not the application's own")) << command;
    replies.clear();
  }
  // An own page in a window other than main is refused by the grant before any dialog opens.
  send(R"({"cmd": "dialog|open", "args": {}})", {"other", true});
  EXPECT_EQ(only_failure(), R"(The command "dialog|open" is not allowed for this window.)");
  EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(BridgeTest, AnswersEveryMessageOnceWhateverItsNestingOrCommand) {
  for (const char* command : {"no_such_command", "run_rescue", "read_text_snippet", "dialog|open", "event|listen"}) {
    // At 100000 levels the message is refused while being read, before any routing. Each command
    // therefore gets its one failure at once, without the queue running, and no dialog opens.
    send(nested_message(command, 100000));
    EXPECT_THAT(only_failure(), HasSubstr("nested more than 64 deep")) << command;
    replies.clear();
  }
  EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(BridgeTest, NamesWhatItRefusesWholeWithNoNulToEndTheText) {
  morvelan::testing::TempDir folder;
  set_app_data_resolver([path = folder.path()]() -> AppDataResolution { return path; });
  const struct {
    std::string message;
    std::string failure;
  } cases[] = {
      {R"({"cmd": "run_rescue\u0000"})", R"(Unknown command: "run_rescue\u0000")"},
      {R"({"cmd": "run_rescue "})", R"(Unknown command: "run_rescue ")"},
      {R"({"cmd": "a\"b\n"})", R"(Unknown command: "a\"b\n")"},
      {R"({"cmd": "event|listen", "args": {"event": "drag-drop\u0000x"}})", R"(Unknown event: "drag-drop\u0000x")"},
      {R"({"cmd": "run_rescue", "args": {"inputPath": "/missing\u0000tail", "phase": "preview"}})",
       R"(The chosen item no longer exists: /missing\u0000tail)"},
  };
  for (const auto& [message, failure] : cases) {
    send(message);
    // Some of these answers come through the main queue, so it runs until one arrives.
    ASSERT_TRUE(main_queue.run_until([this] { return !replies.empty(); })) << message;
    EXPECT_EQ(only_failure(), failure) << message;
    replies.clear();
  }
  set_app_data_resolver(resolve_app_data_dir);
}

// Stands for a reply that holds the page's objects: counts the releases of its last copy, and
// those that happen off the main thread.
struct ReleaseCount {
  // The main thread is taken when the counter is built, on the test's thread.
  std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> released = 0;
  std::atomic<int> released_elsewhere = 0;

  std::shared_ptr<void> watch() {
    // A shared_ptr holding null still calls its deleter when its last copy goes. The deleter
    // counts that moment, and separately whether it happened off the main thread.
    return std::shared_ptr<void>(nullptr, [this](void*) {
      released_elsewhere += std::this_thread::get_id() != main_thread ? 1 : 0;
      ++released;
    });
  }
};

TEST_F(BridgeTest, EveryReplyIsAnsweredAndReleasedOnTheMainThreadUnderConcurrentCalls) {
  morvelan::testing::TempDir folder;
  set_app_data_resolver([path = folder.path()]() -> AppDataResolution { return path; });
  morvelan::testing::write_file(folder / "notes.txt", "notes");
  std::filesystem::create_directories(folder / "preview-staging");
  const std::string messages[] = {
      Json{{"cmd", "read_text_snippet"}, {"args", {{"path", (folder / "notes.txt").string()}, {"maxChars", 5}}}}.dump(),
      R"({"cmd": "make_thumbnails", "args": {"paths": [], "maxEdge": 64}})",
      Json{{"cmd", "reveal_in_folder"}, {"args", {{"path", (folder / "preview-staging").string()}}}}.dump(),
      R"({"cmd": "run_rescue", "args": {"inputPath": "/missing", "phase": "preview"}})",
      R"({"cmd": "process|execute", "args": {}})",
  };
  // 400 rounds of 5 messages make 2000 calls, mixing back-end commands, a run on a missing input
  // and an unknown command.
  constexpr int kRounds = 400;
  constexpr int kCalls = kRounds * static_cast<int>(std::size(messages));
  ReleaseCount count;
  int answered = 0;
  {
    // The inner scope destroys this bridge only after every call has been answered.
    Bridge answering_first{&dispatcher, &dialogs, application_grant(), main_queue.waiting_poster()};
    for (int round = 0; round < kRounds; ++round) {
      for (const std::string& message : messages) {
        // Each callback holds its own copy of the watch, so a release is counted when that
        // callback object is destroyed.
        answering_first.receive(message, kOwnPage, [&answered, watch = count.watch()](ReplyText) { ++answered; });
      }
    }
    ASSERT_TRUE(main_queue.run_until([&answered] { return answered == kCalls; }));
  }
  // A worker may still hold a copy of a reply for a moment after its answer has been given.
  main_queue.run_until([&count] { return count.released == kCalls; });
  EXPECT_EQ(count.released, kCalls);
  EXPECT_EQ(count.released_elsewhere, 0);
  set_app_data_resolver(resolve_app_data_dir);
}

TEST(Bridge, ACallAnsweredAfterTheBridgeIsGoneIsDroppedAndItsReplyWentWithTheBridge) {
  morvelan::testing::TempDir folder;
  set_app_data_resolver([path = folder.path()]() -> AppDataResolution { return path; });
  std::promise<void> started;
  std::promise<void> release;
  CommandServices services;
  // open_folder signals that it has started, then blocks until released, which keeps the call in
  // flight while the bridge is destroyed.
  services.open_folder = [&started, released = release.get_future().share()](const std::string&) {
    started.set_value();
    released.wait();
    return std::optional<std::string>();
  };
  MainQueue queue;
  Dispatcher dispatcher(services);
  auto bridge = std::make_unique<Bridge>(&dispatcher, nullptr, application_grant(), queue.poster());
  ReleaseCount count;
  bool answered = false;
  bridge->receive(Json{{"cmd", "reveal_in_folder"}, {"args", {{"path", folder.path().string()}}}}.dump(), kOwnPage,
                  [&answered, watch = count.watch()](ReplyText) { answered = true; });
  // This waits until the worker is inside open_folder, so the call is surely pending when the
  // bridge goes.
  started.get_future().wait();
  bridge.reset();
  // Destroying the bridge released the pending reply at once, on this thread.
  EXPECT_EQ(count.released, 1);

  release.set_value();
  // The late answer is still posted and run, but it reaches no callback.
  ASSERT_TRUE(queue.run_one());  // the late answer
  EXPECT_FALSE(answered);
  EXPECT_EQ(count.released_elsewhere, 0);
  set_app_data_resolver(resolve_app_data_dir);
}

TEST_F(BridgeTest, OpensTheFileDialogAndRepliesWithThePathOrNull) {
  send(R"({"cmd": "dialog|open", "args": {"options": {"multiple": false, "directory": false,
          "filters": [{"name": "Supported files", "extensions": ["fp5", "FP5"]}]}}})");
  ASSERT_EQ(dialogs.opened.size(), 1U);
  EXPECT_EQ(dialogs.opened[0], (OpenDialogOptions{false, false, {{"Supported files", {"fp5", "FP5"}}}, std::nullopt}));
  // No reply is given until the dialog answers.
  EXPECT_TRUE(replies.empty());
  // The chosen path comes back as JSON text, its quotes escaped.
  dialogs.answer_open("/tmp/a \"b\".fp5");
  EXPECT_EQ(Json::parse(only_result()), "/tmp/a \"b\".fp5");

  replies.clear();
  send(R"({"cmd": "dialog|open", "args": {"options": {"directory": true}}})");
  EXPECT_TRUE(dialogs.opened.back().directory);
  // A null answer, from a dialog closed without a choice, replies with the JSON text null.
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
  // Arguments are checked before any dialog is asked to open, so a bad shape never reaches the
  // dialog host.
  EXPECT_TRUE(dialogs.opened.empty());
  EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(BridgeTest, ListensToTheDragDropEventOnly) {
  EXPECT_FALSE(bridge.listening(kDragDropEvent));
  send(R"({"cmd": "event|listen", "args": {"event": "drag-drop"}})");
  // Listening replies with null as its result and turns the bridge's listening flag on for
  // drag-drop.
  EXPECT_EQ(only_result(), "null");
  EXPECT_TRUE(bridge.listening(kDragDropEvent));

  replies.clear();
  send(R"({"cmd": "event|listen", "args": {"event": "window-resized"}})");
  EXPECT_EQ(only_failure(), R"(Unknown event: "window-resized")");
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
  // With neither a dispatcher nor dialogs, back-end and dialog commands alike are unknown. Both
  // replies come at once, without the queue running.
  Bridge bridge(nullptr, nullptr, application_grant(), queue.poster());
  std::vector<ReplyText> replies;
  bridge.receive(R"({"cmd": "dialog|open", "args": {}})", kOwnPage, [&](ReplyText r) { replies.push_back(r); });
  bridge.receive(R"({"cmd": "run_rescue", "args": {}})", kOwnPage, [&](ReplyText r) { replies.push_back(r); });
  ASSERT_EQ(replies.size(), 2U);
  EXPECT_EQ(std::get<Failure>(replies[0]).text, R"(Unknown command: "dialog|open")");
  EXPECT_EQ(std::get<Failure>(replies[1]).text, R"(Unknown command: "run_rescue")");
}

}  // namespace
