#pragma once
// Turning paths and names into UTF-8 text for reports, messages and file names.

#include <filesystem>
#include <string>
#include <string_view>

namespace morvelan {

// The bytes as UTF-8 text: valid sequences pass unchanged, and each maximal
// invalid subpart becomes one U+FFFD (the Unicode Standard's recommended practice).
std::string lossy_utf8(std::string_view bytes);

// A path's bytes as UTF-8 text, invalid sequences replaced as in lossy_utf8.
std::string path_text(const std::filesystem::path& path);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// True when every byte is below 0x80: plain ASCII, which is always well-formed UTF-8.
bool is_ascii(std::string_view bytes);

}  // namespace morvelan
