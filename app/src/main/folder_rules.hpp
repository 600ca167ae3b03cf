#pragma once
// What the back end's commands share: the shape of a command's answer and the
// rules that keep them inside the application-data folder.

#include <filesystem>
#include <string>
#include <variant>

namespace morvelan_gui {

// A command's failure: the text with which the page's call is rejected.
struct Failure {
  std::string text;
  bool operator==(const Failure&) const = default;
};

// A command's result value, or its failure.
template <typename T>
using Answer = std::variant<T, Failure>;

// The private working area of run_rescue, inside the application-data folder.
inline constexpr const char* kStagingFolderName = "preview-staging";

// The application-data folder as the shell resolves it, or
// "Could not resolve the app folder: " and the shell's message.
Answer<std::filesystem::path> app_folder();

// The application-data folder in canonical form, or
// "Could not resolve the app folder: " and the system's message (it does not exist yet).
Answer<std::filesystem::path> canonical_app_folder(const std::filesystem::path& folder);

// True when `candidate` is `folder` or lies below it, comparing whole components from
// the root; doubled or trailing separators and "." components make no difference.
bool is_same_or_inside(const std::filesystem::path& candidate, const std::filesystem::path& folder);

// The canonical form of `requested` when it lies inside `app_data` (or is that folder),
// or the failure text: "Could not read the recovered text: ", "Could not resolve the
// app folder: " (each with the system's message) or "Only files the preview itself
// produced can be read.", checked in that order.
Answer<std::filesystem::path> resolved_inside_app_data(const std::filesystem::path& requested,
                                                       const std::filesystem::path& app_data);

}  // namespace morvelan_gui
