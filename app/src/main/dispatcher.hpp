#pragma once
// The command dispatcher: the one handler through which the page's command calls reach the
// back end. It matches the four command names and runs each call as one task on a pool of
// worker threads; the task answers once, with a JSON result or a failure text.

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "main/engine_runner.hpp"
#include "main/folder_rules.hpp"
#include "main/reveal.hpp"
#include "main/run_rescue.hpp"

namespace asio {
class thread_pool;
}

namespace morvelan_gui {

using Json = nlohmann::ordered_json;

// Takes a call's one answer: its JSON result, or the failure text that rejects the call.
using Responder = std::function<void(Answer<Json>)>;

// One command call as the shell delivers it: the name, the arguments as one JSON object keyed
// by argument name, and the responder.
struct CommandMessage {
  std::string name;
  Json args;
  Responder respond;
};

// What the commands reach outside the process through: the engine runner of run_rescue and
// the file manager of reveal_in_folder.
struct CommandServices {
  EngineRunner run_engine = run_engine_in_process;
  FolderOpener open_folder = open_with_file_manager;
};

class Dispatcher {
 public:
  // Starts the worker threads; throws std::system_error when one cannot be made.
  explicit Dispatcher(CommandServices services = {}, std::size_t worker_threads = default_worker_threads());
  // Drops the calls that have not started, unanswered and without running any of their work,
  // and waits for those still running, which finish and answer as usual.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Starts the named command as one task and returns true without waiting for it; returns
  // false for any other name, leaving the message unanswered so the shell can refuse it.
  bool dispatch(CommandMessage message);

  static std::size_t default_worker_threads();

 private:
  void stop_workers();

  CommandServices services_;
  std::unique_ptr<asio::thread_pool> queue_;
  std::vector<std::thread> workers_;
};

// The failure text of an argument that cannot be decoded: its key, the command and the
// JSON reader's complaint.
std::string argument_error_text(std::string_view key, std::string_view command, std::string_view complaint);

}  // namespace morvelan_gui
