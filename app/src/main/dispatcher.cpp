/*
 * Turns named command messages into work on a thread pool. dispatch looks the name up in a fixed
 * table and posts a task that runs the command body and passes its answer to the message's respond
 * callback. Each body decodes its arguments through ArgumentReader and returns the first argument
 * complaint if there is one. Otherwise it calls the command and turns its answer into JSON.
 * Exceptions from a body become internal failures inside the task, and stop_workers, run by the
 * destructor, stops the pool before joining the dispatcher's own threads.
 */
#include "main/dispatcher.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "main/text_snippet.hpp"
#include "main/thumbnails.hpp"

namespace morvelan_gui {

namespace {

std::string type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Numbers carry their value, so a maxEdge of 1.5 is reported as floating-point number 1.5.
    case Json::value_t::number_float: return "floating-point number " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer " + value.dump();
    default: return "binary";
  }
}

// Decodes a call's arguments by key. The first argument that is missing or of the wrong type
// becomes the call's failure; the reads after it give empty values and change nothing.
class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const Json& args) : command_(command), args_(args) {}

  // Once failure_ is set it is never replaced. present returns null after that, so later reads
  // give empty values without raising complaints.
  const std::optional<Failure>& failure() const { return failure_; }

  std::string text(const char* key) {
    const Json* value = required(key);
    if (value == nullptr) return {};
    if (!value->is_string()) {
      wrong_type(key, *value, "a string");
      return {};
    }
    return value->get<std::string>();
  }

  std::optional<std::string> optional_text(const char* key) {
    const Json* value = present(key);
    // A key set to null counts as absent; any other value is then checked as a string by text.
    if (value == nullptr || value->is_null()) return std::nullopt;
    return text(key);
  }

  bool optional_flag(const char* key) {
    const Json* value = present(key);
    if (value == nullptr || value->is_null()) return false;
    if (!value->is_boolean()) {
      wrong_type(key, *value, "a boolean");
      return false;
    }
    return value->get<bool>();
  }

  std::vector<std::string> text_list(const char* key) {
    const Json* value = required(key);
    const auto all_texts = [](const Json& list) {
      return std::all_of(list.begin(), list.end(), [](const Json& element) { return element.is_string(); });
    };
    if (value == nullptr) return {};
    // Every element must be a string, so ["a", 1] is rejected as a whole.
    if (!value->is_array() || !all_texts(*value)) {
      wrong_type(key, *value, "a list of strings");
      return {};
    }
    return value->get<std::vector<std::string>>();
  }

  // A whole number from 0 to `largest`; `expected` names the range for the complaint.
  std::uint64_t whole_number(const char* key, std::uint64_t largest, const char* expected) {
    const Json* value = required(key);
    if (value == nullptr) return 0;
    if (!value->is_number_integer()) {
      wrong_type(key, *value, expected);
      return 0;
    }
    // The sign is checked before the unsigned read, so -1 is reported as invalid value: -1. For a
    // maxEdge of 4294967296 the text is: invalid argument "maxEdge" for command make_thumbnails:
    // invalid value: 4294967296, expected an unsigned 32-bit integer.
    const bool negative = !value->is_number_unsigned() && value->get<std::int64_t>() < 0;
    if (negative || value->get<std::uint64_t>() > largest) {
      fail(key, "invalid value: " + value->dump() + ", expected " + expected);
      return 0;
    }
    return value->get<std::uint64_t>();
  }

 private:
  const Json* present(const char* key) {
    // Arguments that are not an object make every key absent, and required turns that into a
    // complaint under the first required key.
    if (failure_ || !args_.is_object()) return nullptr;
    const auto found = args_.find(key);
    return found == args_.end() ? nullptr : &*found;
  }

  const Json* required(const char* key) {
    const Json* value = present(key);
    if (value == nullptr && !failure_) {
      fail(key, args_.is_object() ? "missing required key" : "the arguments are not a JSON object");
    }
    return value;
  }

  void wrong_type(const char* key, const Json& value, const char* expected) {
    fail(key, "invalid type: " + type_name(value) + ", expected " + expected);
  }

  void fail(const char* key, const std::string& complaint) {
    if (!failure_) failure_ = Failure{argument_error_text(key, command_, complaint)};
  }

  std::string_view command_;
  const Json& args_;
  std::optional<Failure> failure_;
};

template <typename T>
Answer<Json> to_json_answer(Answer<T> answer) {
  if (auto* failure = std::get_if<Failure>(&answer)) return std::move(*failure);
  return Json(std::get<T>(std::move(answer)));
}

Answer<Json> run_rescue_call(const Json& args, const CommandServices& services) {
  ArgumentReader reader("run_rescue", args);
  RescueArgs rescue;
  rescue.input_path = reader.text("inputPath");
  rescue.export_dir = reader.optional_text("exportDir");
  rescue.phase = reader.text("phase");
  rescue.overwrite_confirmed = reader.optional_flag("overwriteConfirmed");
  // All four reads run before this check, and only the first complaint is returned.
  if (reader.failure()) return *reader.failure();
  return to_json_answer(run_rescue_inner(rescue, services.run_engine));
}

Answer<Json> make_thumbnails_call(const Json& args, const CommandServices& /*services*/) {
  ArgumentReader reader("make_thumbnails", args);
  const std::vector<std::string> paths = reader.text_list("paths");
  const auto max_edge = reader.whole_number("maxEdge", std::numeric_limits<std::uint32_t>::max(),
                                            "an unsigned 32-bit integer");
  if (reader.failure()) return *reader.failure();
  // The cast keeps the value, since whole_number has already limited it to the 32-bit range.
  return to_json_answer(make_thumbnails(paths, static_cast<std::uint32_t>(max_edge)));
}

Answer<Json> reveal_in_folder_call(const Json& args, const CommandServices& services) {
  ArgumentReader reader("reveal_in_folder", args);
  const std::string path = reader.text("path");
  if (reader.failure()) return *reader.failure();
  return to_json_answer(reveal_in_folder(path, services.open_folder));
}

Answer<Json> read_text_snippet_call(const Json& args, const CommandServices& /*services*/) {
  ArgumentReader reader("read_text_snippet", args);
  const std::string path = reader.text("path");
  const std::uint64_t max_chars = reader.whole_number("maxChars", std::numeric_limits<std::uint64_t>::max(),
                                                      "an unsigned 64-bit integer");
  if (reader.failure()) return *reader.failure();
  return to_json_answer(read_text_snippet(path, max_chars));
}

using CommandBody = Answer<Json> (*)(const Json& args, const CommandServices& services);

// The command of that exact name, compared byte for byte.
CommandBody find_command(std::string_view name) {
  // Names are matched exactly; an unknown name makes find_command return null.
  static constexpr std::pair<std::string_view, CommandBody> kCommands[] = {
      {"run_rescue", run_rescue_call},
      {"reveal_in_folder", reveal_in_folder_call},
      {"read_text_snippet", read_text_snippet_call},
      {"make_thumbnails", make_thumbnails_call},
  };
  for (const auto& [command, body] : kCommands) {
    if (command == name) return body;
  }
  return nullptr;
}

}  // namespace

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view complaint) {
  // For key path, command reveal_in_folder and complaint "missing required key" this gives:
  // invalid argument "path" for command reveal_in_folder: missing required key.
  return "invalid argument \"" + std::string(key) + "\" for command " + std::string(command) + ": " +
         std::string(complaint);
}

// The pool makes no threads of its own: the dispatcher's threads join it, so that a thread that
// cannot be made leaves the others to be stopped and joined rather than waiting for work forever.
Dispatcher::Dispatcher(CommandServices services, std::size_t worker_threads)
    : services_(std::move(services)), queue_(std::make_unique<asio::thread_pool>(0)) {
  try {
    for (std::size_t i = 0; i < worker_threads; ++i) {
      // Each thread joins the pool through attach and returns when the pool is stopped.
      workers_.emplace_back([queue = queue_.get()] { queue->attach(); });
    }
  } catch (...) {
    // If a thread cannot be made, the ones already running are stopped and joined before the
    // exception goes on, since the destructor does not run for a constructor that throws.
    stop_workers();
    throw;
  }
}

Dispatcher::~Dispatcher() { stop_workers(); }

// A stopped pool runs no further task: each worker finishes the one it is running, and the
// tasks still queued are destroyed with the pool, never run.
void Dispatcher::stop_workers() {
  queue_->stop();
  for (std::thread& worker : workers_) worker.join();
}

std::size_t Dispatcher::default_worker_threads() {
  // hardware_concurrency may report 0, so at least two workers are used.
  return std::max(2U, std::thread::hardware_concurrency());
}

bool Dispatcher::dispatch(CommandMessage message) {
  const CommandBody body = find_command(message.name);
  // An unknown name is refused here: no task is posted and respond is not called.
  if (body == nullptr) return false;
  // The task holds a pointer to services_, which stays valid because stop_workers joins every
  // worker before the dispatcher's members are destroyed.
  asio::post(*queue_, [body, services = &services_, message = std::move(message)]() {
    Answer<Json> answer = Failure{};
    try {
      answer = body(message.args, *services);
    } catch (const std::exception& error) {
      answer = Failure{std::string("internal: ") + error.what()};
    } catch (...) {
      answer = Failure{"internal: the command failed unexpectedly"};
    }
    // respond is called once for each task that runs, whether the body answered, failed or threw.
    message.respond(std::move(answer));
  });
  return true;
}

}  // namespace morvelan_gui
