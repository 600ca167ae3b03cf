#pragma once
// The make_thumbnails command: small JPEG pictures, as data URLs, of image files inside
// the application-data folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/folder_rules.hpp"

namespace morvelan_gui {

struct ProofThumb {
  std::string source_path;  // the image's canonical path, invalid UTF-8 replaced by U+FFFD
  std::string name;         // its last component, converted the same way
  std::string data_url;     // "data:image/jpeg;base64," and the JPEG file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ProofThumb&) const = default;
};

// Keys "sourcePath", "name", "dataUrl", "width", "height", in that order.
void to_json(nlohmann::ordered_json& json, const ProofThumb& thumb);

// One thumbnail of the image at `canonical_path` fitting a square of `edge` pixels, or
// nothing when the file is not a regular file of 1 byte to 64 MiB, its extension names no
// supported format, or it does not decode within 512 MiB or cannot be encoded.
std::optional<ProofThumb> thumbnail_one(const std::filesystem::path& canonical_path, std::uint32_t edge);

// The command: a thumbnail for every requested path inside the application-data folder
// that can be pictured, in the order asked; the others are left out without a word.
// `max_edge` is clamped to 64..400 pixels.
Answer<std::vector<ProofThumb>> make_thumbnails(const std::vector<std::string>& paths, std::uint32_t max_edge);

}  // namespace morvelan_gui
