#pragma once
// The shell's own commands (dialogs and event subscriptions), as the page names them, and what
// the bridge asks of the platform to serve them.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelan_gui::shell {

using Json = nlohmann::ordered_json;

// The JSON text of a value. Text that is not UTF-8 (a path on this system may hold any bytes) is
// carried with replacement characters rather than failing.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

inline constexpr std::string_view kMainWindow = "main";

inline constexpr std::string_view kDialogOpen = "dialog|open";
inline constexpr std::string_view kDialogAsk = "dialog|ask";
inline constexpr std::string_view kEventListen = "event|listen";
inline constexpr std::string_view kEventUnlisten = "event|unlisten";

// The one event the shell sends: files dragged over and dropped onto the window.
inline constexpr std::string_view kDragDropEvent = "drag-drop";

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const FileFilter&) const = default;
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> title;
  bool operator==(const OpenDialogOptions&) const = default;
};

enum class QuestionKind { info, warning, error };

struct Question {
  std::string message;
  std::optional<std::string> title;
  QuestionKind kind = QuestionKind::info;
  bool operator==(const Question&) const = default;
};

// The native dialogs. Each answers once, on the main thread.
class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // The chosen path (a list of paths when `multiple`), or null when the user cancels.
  virtual void open(const OpenDialogOptions& options, std::function<void(Json)> done) = 0;
  // True when the user answers yes.
  virtual void ask(const Question& question, std::function<void(bool)> done) = 0;
};

}  // namespace morvelan_gui::shell
