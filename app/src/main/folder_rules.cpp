/*
 * Resolves the application-data folder and decides whether a path lies within it. app_folder and
 * canonical_app_folder turn system failures into prefixed Failure texts, and is_same_or_inside
 * compares whole path components. resolved_inside_app_data canonicalizes both sides before that
 * comparison, so links and ".." cannot lead out.
 */
#include "main/folder_rules.hpp"

#include <vector>

#include "main/app_data.hpp"

namespace morvelan_gui {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppFolderPrefix = "Could not resolve the app folder: ";
constexpr const char* kReadPrefix = "Could not read the recovered text: ";
constexpr const char* kOutsideAppFolder = "Only files the preview itself produced can be read.";

// The path's components, without the empty and "." ones that separators leave behind.
std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    // For example "/a//b/./c" gives "/", "a", "b", "c"; the empty component left by a trailing
    // separator is dropped too.
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

}  // namespace

Answer<fs::path> app_folder() {
  AppDataResolution resolution = app_data_dir();
  if (const auto* message = std::get_if<std::string>(&resolution)) {
    return Failure{kAppFolderPrefix + *message};
  }
  return std::get<fs::path>(resolution);
}

Answer<fs::path> canonical_app_folder(const fs::path& folder) {
  std::error_code error;
  fs::path canonical = fs::canonical(folder, error);
  if (error) return Failure{kAppFolderPrefix + error.message()};
  return canonical;
}

bool is_same_or_inside(const fs::path& candidate, const fs::path& folder) {
  const std::vector<fs::path> inner = components(candidate);
  const std::vector<fs::path> outer = components(folder);
  // This compares components, not text prefixes: "/a/bc" is not inside "/a/b" because "bc" differs
  // from "b", though the text starts the same.
  if (inner.size() < outer.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return true;
}

Answer<fs::path> resolved_inside_app_data(const fs::path& requested, const fs::path& app_data) {
  std::error_code error;
  fs::path canonical = fs::canonical(requested, error);
  if (error) return Failure{kReadPrefix + error.message()};
  // The folder is canonicalized too, so a link in its own path still compares equal to the
  // resolved path of the requested file.
  Answer<fs::path> folder = canonical_app_folder(app_data);
  if (const auto* failure = std::get_if<Failure>(&folder)) return *failure;
  if (!is_same_or_inside(canonical, std::get<fs::path>(folder))) return Failure{kOutsideAppFolder};
  return canonical;
}

}  // namespace morvelan_gui
