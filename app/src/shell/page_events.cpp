#include "shell/page_events.hpp"

#include "shell/shell_commands.hpp"

namespace morvelan_gui::shell {

// JSON text is a valid script expression.
std::string drag_drop_script(std::string_view type, const std::vector<std::string>* paths) {
  Json payload = {{"type", type}};
  if (paths != nullptr) payload["paths"] = *paths;
  return "window.__morvelanShell && window.__morvelanShell.emit(" + json_text(Json(kDragDropEvent)) + ", " +
         json_text(payload) + ");";
}

}  // namespace morvelan_gui::shell
