#pragma once
// Settings of the product compiled into the program.

namespace morvelan_gui {

// Where users send a file that the recovery engine could not handle.
inline constexpr const char* kSupportAddress = "support@stoneveil.com";

}  // namespace morvelan_gui
