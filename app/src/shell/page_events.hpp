#pragma once
// The scripts through which the shell hands its events to the page.

#include <string>
#include <string_view>
#include <vector>

namespace morvelan_gui::shell {

// Hands one "drag-drop" event to the page's event sink: {"type": type} with "paths" when given.
std::string drag_drop_script(std::string_view type, const std::vector<std::string>* paths);

}  // namespace morvelan_gui::shell
