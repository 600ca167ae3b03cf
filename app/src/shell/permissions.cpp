#include "shell/permissions.hpp"

#include <algorithm>

#include "shell/shell_commands.hpp"

namespace morvelan_gui::shell {

bool PermissionGrant::allows(std::string_view window, bool local_page, std::string_view command) const {
  return std::any_of(entries.begin(), entries.end(), [&](const GrantEntry& entry) {
    if (entry.window != window || (entry.local_pages_only && !local_page)) return false;
    return std::any_of(entry.sets.begin(), entry.sets.end(), [&](const PermissionSet& set) {
      return std::find(set.commands.begin(), set.commands.end(), command) != set.commands.end();
    });
  });
}

PermissionGrant application_grant() {
  // One entry: the window "main", for the application's own pages only. It grants the core sets
  // (the page uses event listening, for the native drag-and-drop notifications) and the dialog
  // sets (the page uses open and message).
  //
  // No process set: granting the execution of a side program made sense only together with a
  // side program shipped beside the executable. The engine runs in process, nothing ever started
  // that program, and it is not built, so the process facility and its grant are left out.
  return {{GrantEntry{
      kMainWindow,
      true,
      {
          {"core:app", {}},
          {"core:event", {kEventListen, kEventUnlisten}},
          {"core:image", {}},
          {"core:menu", {}},
          {"core:path", {}},
          {"core:resources", {}},
          {"core:tray", {}},
          {"core:webview", {}},
          {"core:window", {}},
          {"dialog:message", {kDialogAsk}},
          {"dialog:open", {kDialogOpen}},
          {"dialog:save", {}},
      },
  }}};
}

}  // namespace morvelan_gui::shell
