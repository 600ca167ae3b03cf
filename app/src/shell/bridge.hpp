#pragma once
// The page's command bridge, free of any toolkit: a message from the page is one JSON text
// {"cmd": name, "args": {...}}. The back end's commands go to the dispatcher; the shell's own
// commands are checked against the permission grant. Every message gets exactly one reply,
// given on the main thread: the result's JSON text, or a failure text.

#include <functional>
#include <string>
#include <string_view>

#include "main/dispatcher.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_commands.hpp"

namespace morvelan_gui::shell {

// Where a message comes from: the window's label and whether the page showing in it is one of
// the application's own.
struct MessageSource {
  std::string_view window;
  bool local_page;
};

using ReplyText = Answer<std::string>;
using Reply = std::function<void(ReplyText)>;
// Runs a task on the main thread, later; callable from any thread.
using MainThreadPost = std::function<void(std::function<void()>)>;

inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

struct BridgeCall {
  std::string command;
  Json args;
};

// The call a message text holds, or the shell's complaint about it.
[[nodiscard]] Answer<BridgeCall> parse_message(std::string_view text);

// The arguments of the shell's dialog commands, or the complaint about them.
[[nodiscard]] Answer<OpenDialogOptions> read_open_dialog_args(const Json& args);
[[nodiscard]] Answer<Question> read_question_args(const Json& args);

class Bridge {
 public:
  // `commands` is null when no command handler is installed, `dialogs` when the dialog facility
  // is not registered.
  Bridge(Dispatcher* commands, DialogHost* dialogs, PermissionGrant grant, MainThreadPost post_to_main);

  // Called on the main thread for each message the page sends.
  void receive(std::string_view text, const MessageSource& source, Reply reply);

  // Whether the page listens to the event.
  [[nodiscard]] bool listening(std::string_view event) const;

 private:
  void run_shell_command(const BridgeCall& call, const Reply& reply);

  Dispatcher* commands_;
  DialogHost* dialogs_;
  PermissionGrant grant_;
  MainThreadPost post_to_main_;
  bool drag_drop_listened_ = false;
};

}  // namespace morvelan_gui::shell
