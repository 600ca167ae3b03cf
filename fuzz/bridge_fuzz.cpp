// libFuzzer target: the page's command bridge, from a message's text to its reply, through the
// real dispatcher and commands (only the engine run and the file manager are stood in for).
// Every message must get exactly one reply, answered and released on the thread that runs the
// posted tasks, with nothing left running after it; a failure text holds no NUL and a result is
// JSON text.
//
// The commands write where a message tells them (run_rescue clears the staging folder and
// creates export folders), so this runs only with XDG_DATA_HOME naming a folder under /tmp, inside
// a throwaway file system: `make fuzz` runs it under bubblewrap, with everything but /tmp and its
// own output folder read-only.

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

struct Outcome {
  int replies = 0;
  std::optional<ReplyText> reply;
};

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
  Outcome outcome;
  const std::shared_ptr<void> watch(nullptr, [](void*) {
    check(std::this_thread::get_id() == main_thread, "a reply was released off the main thread");
  });
  harness.bridge.receive(std::string_view(reinterpret_cast<const char*>(data), size), {kMainWindow, true},
                         [&outcome, watch](ReplyText reply) {
                           ++outcome.replies;
                           outcome.reply = std::move(reply);
                         });
  check(harness.main.run_until([&outcome] { return outcome.replies > 0; }), "no reply within ten seconds");
  check(!harness.main.run_one(std::chrono::steady_clock::now()), "a task was posted after the reply");
  check(outcome.replies == 1, "more than one reply");
  check(watch.use_count() == 1, "the bridge still holds an answered reply");

  if (const auto* failure = std::get_if<Failure>(&*outcome.reply)) {
    check(failure->text.find('\0') == std::string::npos, "a failure text holds a NUL");
  } else {
    check(Json::accept(std::get<std::string>(*outcome.reply)), "a result is not JSON text");
  }
  return 0;
}
