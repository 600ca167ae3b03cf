/*
 * Opens an export folder in the desktop file manager. reveal_in_folder finds the staging folder
 * under the application-data folder, and reveal_in_folder_inner refuses a missing folder or one at
 * or under staging. Only then does it call the opener, which by default starts xdg-open detached
 * through GLib.
 */
#include "main/reveal.hpp"

#include <glib.h>

#include <vector>

namespace morvelan_gui {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoFolder = "That folder no longer exists.";
constexpr const char* kStagingRefusal =
    "That's an internal preview area, not an export folder — there's nothing to open there.";
constexpr const char* kOpenPrefix = "Could not open the folder: ";

fs::path canonical_or_unchanged(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  // Falls back to the path as given, for example when the staging folder has not been created yet,
  // so the comparison still runs.
  return error ? path : canonical;
}

}  // namespace

std::optional<std::string> start_detached(const std::string& program, const std::string& argument) {
  // GLib takes the arguments as a null-terminated array of non-const strings, hence the casts.
  std::vector<gchar*> argv = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(argument.c_str()),
                              nullptr};
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate
  // child that exits at once, so the program is adopted and reaped by the system.
  if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    return std::nullopt;
  }
  std::string message = error->message;
  g_error_free(error);
  return message;
}

std::optional<std::string> open_with_file_manager(const std::string& folder) {
  return start_detached("xdg-open", folder);
}

Answer<std::nullptr_t> reveal_in_folder_inner(const fs::path& staging_folder, const std::string& path,
                                              const FolderOpener& open) {
  std::error_code error;
  if (!fs::is_directory(path, error)) return Failure{kNoFolder};
  // Both sides are resolved first, so a link that leads into staging is refused too.
  if (is_same_or_inside(canonical_or_unchanged(path), canonical_or_unchanged(staging_folder))) {
    return Failure{kStagingRefusal};
  }
  if (std::optional<std::string> message = open(path)) return Failure{kOpenPrefix + *message};
  return nullptr;
}

Answer<std::nullptr_t> reveal_in_folder(const std::string& path, const FolderOpener& open) {
  Answer<fs::path> folder = app_folder();
  if (const auto* failure = std::get_if<Failure>(&folder)) return *failure;
  return reveal_in_folder_inner(std::get<fs::path>(folder) / kStagingFolderName, path, open);
}

}  // namespace morvelan_gui
