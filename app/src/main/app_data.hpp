#pragma once
// The per-user application-data folder, as the shell resolves it for the bundle identifier.

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace morvelan_gui {

inline constexpr const char* kBundleIdentifier = "com.stoneveil.morvelan";

// The folder, or the shell's description of why it cannot be resolved.
using AppDataResolution = std::variant<std::filesystem::path, std::string>;
using AppDataResolver = std::function<AppDataResolution()>;

// $XDG_DATA_HOME (or ~/.local/share) joined with the bundle identifier. Nothing is created.
AppDataResolution resolve_app_data_dir();

// The folder as the commands see it: through the current resolver, which is
// resolve_app_data_dir until the shell layer or a test replaces it.
AppDataResolution app_data_dir();
void set_app_data_resolver(AppDataResolver resolver);

}  // namespace morvelan_gui
