#pragma once
// The permission grant: which of the shell's own commands a page may call. The back end's
// commands are not subject to it.

#include <string_view>
#include <vector>

namespace morvelan_gui::shell {

// A named set of shell commands. A set whose commands this shell does not implement is granted
// all the same; it lists only the commands that exist here.
struct PermissionSet {
  std::string_view name;
  std::vector<std::string_view> commands;
};

struct GrantEntry {
  std::string_view window;  // the window label the entry is for
  bool local_pages_only;    // valid only for the application's own pages
  std::vector<PermissionSet> sets;
};

struct PermissionGrant {
  std::vector<GrantEntry> entries;

  // Whether a page in that window (one of the application's own pages or not) may call the command.
  [[nodiscard]] bool allows(std::string_view window, bool local_page, std::string_view command) const;
};

// The grant compiled into the application.
PermissionGrant application_grant();

}  // namespace morvelan_gui::shell
