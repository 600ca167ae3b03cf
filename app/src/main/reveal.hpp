#pragma once
// The reveal_in_folder command: shows an export folder in the system's file manager,
// never the staging folder or anything inside it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "main/folder_rules.hpp"

namespace morvelan_gui {

// Starts a program on one folder without waiting for it; the system's message when the
// program cannot be started.
using FolderOpener = std::function<std::optional<std::string>(const std::string& folder)>;

// Starts `program` (looked up through PATH) with `argument` as its one argument, no shell
// involved. It inherits standard input and output, is not waited for and is reaped by the
// system, never left behind as a zombie of this process.
std::optional<std::string> start_detached(const std::string& program, const std::string& argument);

// The desktop's file manager, through xdg-open.
std::optional<std::string> open_with_file_manager(const std::string& folder);

// Checks `path` against the staging folder and hands it, exactly as received, to `open`.
Answer<std::nullptr_t> reveal_in_folder_inner(const std::filesystem::path& staging_folder,
                                              const std::string& path, const FolderOpener& open);

// The command: the staging folder inside the application-data folder, then the checks above.
Answer<std::nullptr_t> reveal_in_folder(const std::string& path,
                                        const FolderOpener& open = open_with_file_manager);

}  // namespace morvelan_gui
