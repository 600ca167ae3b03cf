/*
 * Routes each JSON message from the page either to the shell's own commands (event listening and
 * the open and ask dialogs), which answer here at once, or to the dispatcher, whose answer arrives
 * later from a worker thread. A message is refused when it does not come from the local page,
 * passes the size or nesting limit, or is not an object with "cmd" and an object "args". A
 * dispatched call parks its reply in PendingReplies under a rising number, and the responder posts
 * the answer's text to the main thread, where the number is looked up and the reply runs once.
 */
#include "shell/bridge.hpp"

#include <utility>

namespace morvelan_gui::shell {

namespace {

constexpr const char* kRefused = "The shell refused the message: ";

Failure refusal(const std::string& why) { return Failure{kRefused + why}; }

// A name taken from a message, as a failure text shows it: in double quotes, with quotes,
// backslashes and control characters escaped, so that no name passes for another.
std::string quoted_name(const std::string& name) { return json_text(Json(name)); }

ReplyText without_nul(ReplyText reply) {
  if (auto* failure = std::get_if<Failure>(&reply)) {
    std::string& text = failure->text;
    for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
      text.replace(at, 1, "\\u0000");
    }
  }
  return reply;
}

// A failure passes through unchanged; a JSON value becomes its text.
ReplyText reply_text(Answer<Json> answer) {
  if (auto* failure = std::get_if<Failure>(&answer)) return std::move(*failure);
  return json_text(std::get<Json>(answer));
}

Failure argument_failure(std::string_view command, const char* key, const char* expected) {
  return Failure{argument_error_text(key, command, std::string("expected ") + expected)};
}

// Reads the optional members of an object; the first wrong one becomes the failure.
class OptionReader {
 public:
  // Once one member has failed, failure_ is kept and every later read returns nothing, so the
  // first wrong key is the one reported.
  OptionReader(std::string_view command, const Json& object) : command_(command), object_(object) {}

  const std::optional<Failure>& failure() const { return failure_; }

  // A key that is absent or null counts as not given and is no failure; is_type is one of Json's
  // type tests. A non-object yields nothing without a failure, which callers check for themselves.
  const Json* member(const char* key, bool (Json::*is_type)() const noexcept, const char* expected) {
    if (failure_ || !object_.is_object()) return nullptr;
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) return nullptr;
    if (!((*found).*is_type)()) {
      failure_ = argument_failure(command_, key, expected);
      return nullptr;
    }
    return &*found;
  }

  // Absent, null or wrong-typed reads as false, the last also recording a failure.
  bool flag(const char* key) {
    const Json* value = member(key, &Json::is_boolean, "a boolean");
    return value != nullptr && value->get<bool>();
  }

  std::optional<std::string> text(const char* key) {
    const Json* value = member(key, &Json::is_string, "a string");
    return value == nullptr ? std::nullopt : std::optional(value->get<std::string>());
  }

  // Keeps an earlier failure rather than replacing it.
  void fail(const char* key, const char* expected) {
    if (!failure_) failure_ = argument_failure(command_, key, expected);
  }

 private:
  std::string_view command_;
  const Json& object_;
  std::optional<Failure> failure_;
};

// One non-string extension rejects the whole filter; an empty extensions list is accepted.
std::optional<FileFilter> read_filter(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto name = value.find("name");
  const auto extensions = value.find("extensions");
  if (name == value.end() || !name->is_string() || extensions == value.end() || !extensions->is_array()) {
    return std::nullopt;
  }
  FileFilter filter{name->get<std::string>(), {}};
  for (const Json& extension : *extensions) {
    if (!extension.is_string()) return std::nullopt;
    filter.extensions.push_back(extension.get<std::string>());
  }
  return filter;
}

// A missing or null "options" reads as an empty object; any other value is returned as it is, so
// the caller can refuse a non-object.
const Json& options_of(const Json& args) {
  static const Json kNone = Json::object();
  const auto found = args.find("options");
  return found == args.end() || found->is_null() ? kNone : *found;
}

}  // namespace

Answer<BridgeCall> parse_message(std::string_view text) {
  if (text.size() > kMaxMessageBytes) return refusal("it is larger than 16 MiB.");
  // No JSON text holds a NUL byte (inside a string it is written \u0000), and the JSON reader
  // would take one for the end of the text.
  if (text.find('\0') != std::string_view::npos) return refusal("it is not valid JSON.");
  // The parser itself does not recurse; past the depth limit nothing more is kept.
  bool too_deep = false;
  // After an array or object opens at depth kMaxMessageDepth or deeper, too_deep stays set and
  // every later event returns false.
  const auto within_depth = [&too_deep](int depth, Json::parse_event_t event, const Json&) {
    const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    too_deep = too_deep || (opens && depth >= kMaxMessageDepth);
    return !too_deep;
  };
  // With exceptions turned off, text that does not parse yields a discarded value instead of
  // throwing.
  Json message = Json::parse(text, within_depth, false);
  // Checked before is_discarded so that a too-deep message gets the depth sentence, not the
  // invalid-JSON one.
  if (too_deep) {
    return refusal("its arrays and objects are nested more than " + std::to_string(kMaxMessageDepth) + " deep.");
  }
  if (message.is_discarded()) return refusal("it is not valid JSON.");
  const auto command = message.is_object() ? message.find("cmd") : message.end();
  const auto args = message.is_object() ? message.find("args") : message.end();
  // A missing "args" is allowed and becomes an empty object below.
  const bool args_ok = args == message.end() || args->is_object();
  if (command == message.end() || !command->is_string() || !args_ok) {
    return refusal("it must be a JSON object with the command's name in \"cmd\" and its arguments as an object in \"args\".");
  }
  return BridgeCall{command->get<std::string>(), args == message.end() ? Json::object() : std::move(*args)};
}

Answer<OpenDialogOptions> read_open_dialog_args(const Json& args) {
  const Json& options = options_of(args);
  if (!options.is_object()) return argument_failure(kDialogOpen, "options", "an object");
  OptionReader reader(kDialogOpen, options);
  OpenDialogOptions result;
  result.multiple = reader.flag("multiple");
  result.directory = reader.flag("directory");
  result.title = reader.text("title");
  // Nothing comes back when "filters" is absent or null, or when an earlier option has already
  // failed.
  if (const Json* filters = reader.member("filters", &Json::is_array, "a list of filters")) {
    for (const Json& value : *filters) {
      auto filter = read_filter(value);
      if (!filter) {
        // The first malformed filter ends the loop; filters read before it are dropped with the
        // failure.
        reader.fail("filters", "a list of filters, each with a \"name\" and a list of \"extensions\"");
        break;
      }
      result.filters.push_back(std::move(*filter));
    }
  }
  if (reader.failure()) return *reader.failure();
  return result;
}

Answer<Question> read_question_args(const Json& args) {
  OptionReader message_reader(kDialogAsk, args);
  // "message" is read from args itself, not from options, and is checked first, so its fault is
  // reported before any option's.
  const std::optional<std::string> message = message_reader.text("message");
  if (message_reader.failure()) return *message_reader.failure();
  if (!message) return Failure{argument_error_text("message", kDialogAsk, "missing required key")};

  const Json& options = options_of(args);
  if (!options.is_object()) return argument_failure(kDialogAsk, "options", "an object");
  OptionReader reader(kDialogAsk, options);
  // The kind defaults to info when it is absent.
  Question question{*message, reader.text("title"), QuestionKind::info};
  const std::optional<std::string> kind = reader.text("kind");
  if (kind == "warning") question.kind = QuestionKind::warning;
  if (kind == "error") question.kind = QuestionKind::error;
  // Any other text, such as "notice", fails; an empty optional compares unequal above, so the kind
  // is left as info.
  if (kind && *kind != "info" && *kind != "warning" && *kind != "error") reader.fail("kind", "info, warning or error");
  if (reader.failure()) return *reader.failure();
  return question;
}

Bridge::Bridge(Dispatcher* commands, DialogHost* dialogs, PermissionGrant grant, MainThreadPost post_to_main)
    : commands_(commands), dialogs_(dialogs), grant_(std::move(grant)), post_to_main_(std::move(post_to_main)) {}

void Bridge::receive(std::string_view text, const MessageSource& source, Reply reply) {
  route(text, source, [reply = std::move(reply)](ReplyText answer) { reply(without_nul(std::move(answer))); });
}

void Bridge::route(std::string_view text, const MessageSource& source, Reply reply) {
  // The origin is checked before the text is parsed, so a foreign page learns nothing about its
  // message.
  if (!source.local_page) return reply(refusal("it came from a page that is not the application's own."));
  Answer<BridgeCall> parsed = parse_message(text);
  if (auto* failure = std::get_if<Failure>(&parsed)) return reply(std::move(*failure));
  BridgeCall& call = std::get<BridgeCall>(parsed);

  // The dialog names count as shell commands only when a DialogHost exists; without one they go to
  // the dispatcher. The grant check below covers shell commands only.
  const bool shell_command = call.command == kEventListen || call.command == kEventUnlisten ||
                             (dialogs_ != nullptr && (call.command == kDialogOpen || call.command == kDialogAsk));
  if (shell_command) {
    if (!grant_.allows(source.window, source.local_page, call.command)) {
      return reply(Failure{"The command " + quoted_name(call.command) + " is not allowed for this window."});
    }
    return run_shell_command(call, reply);
  }

  // The back end answers from a worker thread, which holds the call's number and not its reply.
  const std::uint64_t number = pending_->hold(std::move(reply));
  if (commands_ != nullptr && commands_->dispatch({call.command, std::move(call.args), responder_for(number)})) {
    return;
  }
  // An undispatched call is answered through the same table, which removes its reply.
  pending_->answer(number, Failure{"Unknown command: " + quoted_name(call.command)});
}

Responder Bridge::responder_for(std::uint64_t call) const {
  // The weak pointer lets an answer that arrives after the Bridge's table is gone be dropped
  // instead of touching freed memory; the text is built before posting, on the thread that
  // answers.
  return [post = post_to_main_, pending = std::weak_ptr(pending_), call](Answer<Json> answer) {
    post([pending, call, text = reply_text(std::move(answer))]() mutable {
      if (const std::shared_ptr<PendingReplies> replies = pending.lock()) replies->answer(call, std::move(text));
    });
  };
}

std::uint64_t Bridge::PendingReplies::hold(Reply reply) {
  // Numbers start at 1 and rise with each call, so two pending calls never share one.
  replies_.emplace(++last_call_, std::move(reply));
  return last_call_;
}

void Bridge::PendingReplies::answer(std::uint64_t call, ReplyText text) {
  const auto found = replies_.find(call);
  // An unknown or already answered number is ignored, so each reply runs at most once.
  if (found == replies_.end()) return;
  const Reply reply = std::move(found->second);
  // The entry is erased before the reply runs, so a reply that starts another call sees a
  // consistent table.
  replies_.erase(found);
  reply(std::move(text));
}

void Bridge::run_shell_command(const BridgeCall& call, const Reply& reply) {
  if (call.command == kDialogOpen) {
    Answer<OpenDialogOptions> options = read_open_dialog_args(call.args);
    if (auto* failure = std::get_if<Failure>(&options)) return reply(std::move(*failure));
    return dialogs_->open(std::get<OpenDialogOptions>(options), [reply](Json chosen) { reply(json_text(chosen)); });
  }
  if (call.command == kDialogAsk) {
    Answer<Question> question = read_question_args(call.args);
    if (auto* failure = std::get_if<Failure>(&question)) return reply(std::move(*failure));
    return dialogs_->ask(std::get<Question>(question), [reply](bool yes) { reply(json_text(yes)); });
  }
  // Listening and ending it.
  const auto event = call.args.find("event");
  if (event == call.args.end() || !event->is_string()) {
    return reply(Failure{argument_error_text("event", call.command, "expected a string")});
  }
  if (*event != kDragDropEvent) return reply(Failure{"Unknown event: " + quoted_name(event->get<std::string>())});
  // Not counted: two listens and then one unlisten leave the event not listened.
  drag_drop_listened_ = call.command == kEventListen;
  reply(json_text(nullptr));
}

bool Bridge::listening(std::string_view event) const { return event == kDragDropEvent && drag_drop_listened_; }

}  // namespace morvelan_gui::shell
