#pragma once
// The read_text_snippet command: the opening characters of a text file inside the
// application-data folder.

#include <cstdint>
#include <string>

#include "main/folder_rules.hpp"

namespace morvelan_gui {

// The first `max_chars` Unicode scalar values of the UTF-8 file at `path`, which must lie
// inside the application-data folder; the whole text when it is shorter.
Answer<std::string> read_text_snippet(const std::string& path, std::uint64_t max_chars);

}  // namespace morvelan_gui
