#pragma once
// The page's command bridge, free of any toolkit: a message from the page is one JSON text
// {"cmd": name, "args": {...}}. The back end's commands go to the dispatcher; the shell's own
// commands are checked against the permission grant. Every message gets exactly one reply,
// given on the main thread: the result's JSON text, or a failure text. A reply never leaves the
// main thread: it is made, answered and released there, while the back end's worker threads
// hold only the number of its call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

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

// A failure text never holds a NUL, which would end it on its way to the page: each one is
// written as the six characters \u0000.
using ReplyText = Answer<std::string>;
using Reply = std::function<void(ReplyText)>;
// Runs a task on the main thread, later; callable from any thread.
using MainThreadPost = std::function<void(std::function<void()>)>;

inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
// How deeply a message's arrays and objects may nest, the message itself counted; the page's
// own messages nest four deep at most.
inline constexpr int kMaxMessageDepth = 64;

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

  // Called on the main thread for each message the page sends, whole, NULs included. The reply
  // is called and released on the main thread; a back-end call still running when the bridge
  // goes is never answered, and its reply is released with the bridge.
  void receive(std::string_view text, const MessageSource& source, Reply reply);

  // Whether the page listens to the event.
  [[nodiscard]] bool listening(std::string_view event) const;

 private:
  // The replies of the back-end calls under way, by call number. Main thread only.
  class PendingReplies {
   public:
    std::uint64_t hold(Reply reply);
    // Answers the call's reply and releases it; a call answered before is not answered again.
    void answer(std::uint64_t call, ReplyText text);

   private:
    std::uint64_t last_call_ = 0;
    std::unordered_map<std::uint64_t, Reply> replies_;
  };

  void route(std::string_view text, const MessageSource& source, Reply reply);
  void run_shell_command(const BridgeCall& call, const Reply& reply);
  Responder responder_for(std::uint64_t call) const;

  Dispatcher* commands_;
  DialogHost* dialogs_;
  PermissionGrant grant_;
  MainThreadPost post_to_main_;
  std::shared_ptr<PendingReplies> pending_ = std::make_shared<PendingReplies>();
  bool drag_drop_listened_ = false;
};

}  // namespace morvelan_gui::shell
