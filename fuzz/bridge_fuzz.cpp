// libFuzzer target: the page's command bridge, from a message's text to its reply, through the
// real dispatcher and commands (only the engine run and the file manager are stood in for).
// Every message must get exactly one reply, called on the thread that runs the posted tasks, with
// every copy of it released on that thread too and nothing left running after it; a failure text
// holds no NUL and a result is JSON text.
//
// The commands write where a message tells them (run_rescue clears the staging folder and
// creates export folders), so this runs only with XDG_DATA_HOME naming a folder under /tmp, inside
// a throwaway file system: `make fuzz` runs it under bubblewrap, with everything but /tmp and its
// own output folder read-only.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <openssl/crypto.h>

#include "main/app_data.hpp"
#include "main_queue.hpp"
#include "shell/bridge.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvelan_gui;
using namespace morvelan_gui::shell;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "bridge_fuzz: %s\n", what);
  std::abort();
}

// Dialogs that answer at once, as a user who cancels would.
class CancellingDialogs : public DialogHost {
 public:
  void open(const OpenDialogOptions&, std::function<void(Json)> done) override { done(nullptr); }
  void ask(const Question&, std::function<void(bool)> done) override { done(false); }
};

CommandServices stand_ins() {
  return {[](std::span<const std::string>) { return EngineOutcome{0, "", ""}; },
          [](const std::string&) { return std::optional<std::string>(); }};
}

struct Harness {
  morvelan::testing::MainQueue main;
  CancellingDialogs dialogs;
  Dispatcher dispatcher{stand_ins(), 2};
  Bridge bridge{&dispatcher, &dialogs, application_grant(), main.poster()};
};

// A 4 × 3 PNG picture, for thumbnails.
constexpr std::string_view kPicture(
    "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x04\x00\x00\x00\x03\x08\x02\x00\x00\x00\x3b\x96\x39\x91"
    "\x00\x00\x00\x10IDAT\x78\x9c\x63\xb0\xcf\x8f\x82\x23\x06\x9c\x1c\x00\xf0\x33\x0c\x61\x8d\x06\xc7\x0f"
    "\x00\x00\x00\x00IEND\xae\x42\x60\x82",
    73);

// The files the seed messages name: an input to preview, and a text and a picture in the
// application's folder.
void write_seed_files(const fs::path& data_home) {
  const fs::path app_folder = std::get<fs::path>(resolve_app_data_dir());
  fs::create_directories(app_folder);
  morvelan::testing::write_file(data_home.parent_path() / "Contacts.fp5", "not really a database");
  morvelan::testing::write_file(app_folder / "notes.txt", "Notes from the old database \xE2\x80\x94 \xE2\x9C\x93");
  morvelan::testing::write_file(app_folder / "photo.png", kPicture);
}

// What became of one message's reply, noted from whichever thread touched it: how often and on
// which thread it was called, and whether any copy of it was released off the main thread.
struct ReplyLog {
  explicit ReplyLog(std::thread::id main) : main_thread(main) {}

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  const std::thread::id main_thread;
  std::atomic<int> calls = 0;
  std::atomic<int> live_copies = 0;
  std::atomic<bool> called_off_main = false;
  std::atomic<bool> released_off_main = false;
  std::optional<ReplyText> reply;
};

// Travels inside the reply: every copy the bridge makes of the reply holds one, and notes where
// it is released. The harness keeps the log, never a copy of the reply.
class ReplyWitness {
 public:
  explicit ReplyWitness(std::shared_ptr<ReplyLog> log) : log_(std::move(log)) { ++log_->live_copies; }
  ReplyWitness(const ReplyWitness& other) : log_(other.log_) { ++log_->live_copies; }
  ReplyWitness& operator=(const ReplyWitness&) = delete;
  ~ReplyWitness() {
    if (!log_->on_main_thread()) log_->released_off_main = true;
    --log_->live_copies;
  }

  ReplyLog& log() const { return *log_; }

 private:
  std::shared_ptr<ReplyLog> log_;
};

Reply logged_reply(std::shared_ptr<ReplyLog> log) {
  return [witness = ReplyWitness(std::move(log))](ReplyText text) {
    ReplyLog& log = witness.log();
    if (!log.on_main_thread()) log.called_off_main = true;
    if (++log.calls == 1) log.reply = std::move(text);
  };
}

// Waits up to ten seconds for every copy of the reply to be released, wherever that happens.
bool all_copies_released(const ReplyLog& log) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (log.live_copies > 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  check(data_home != nullptr && std::string_view(data_home).starts_with("/tmp/"),
        "XDG_DATA_HOME must name a scratch folder under /tmp; run this through `make fuzz`");
  write_seed_files(data_home);
  // OpenSSL loads its configuration at its first use and keeps what that made until it unloads,
  // after the leak check; loaded by a worker thread, the check would report it as lost.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  static const std::thread::id main_thread = std::this_thread::get_id();
  const auto log = std::make_shared<ReplyLog>(main_thread);
  harness.bridge.receive(std::string_view(reinterpret_cast<const char*>(data), size), {kMainWindow, true},
                         logged_reply(log));
  const bool replied = harness.main.run_until([&log] { return log->calls > 0; });
  check(!log->called_off_main, "a reply was called off the main thread");
  check(replied, "no reply within ten seconds");
  check(!harness.main.run_one(std::chrono::steady_clock::now()), "a task was posted after the reply");
  check(log->calls == 1, "more than one reply");
  const bool released = all_copies_released(*log);
  check(!log->released_off_main, "a reply was released off the main thread");
  check(released, "the bridge still holds an answered reply");

  if (const auto* failure = std::get_if<Failure>(&*log->reply)) {
    check(failure->text.find('\0') == std::string::npos, "a failure text holds a NUL");
  } else {
    check(Json::accept(std::get<std::string>(*log->reply)), "a result is not JSON text");
  }
  return 0;
}
