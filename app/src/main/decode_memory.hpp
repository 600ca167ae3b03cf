#pragma once
// What decoding an image file holds in memory at once: the image and the decoder's own
// working buffers, so that a limit on the one call's memory can be kept before decoding.

#include <cstdint>
#include <functional>
#include <string_view>

namespace morvelan_gui {

// The bytes held at once while decoding an image of the given size.
using DecodeBytes = std::function<std::uint64_t(std::uint64_t width, std::uint64_t height)>;

// For the open file of `file_size` bytes and its gdk-pixbuf loader type ("jpeg", "png",
// "gif", "tiff", "bmp"), reading what the format needs from the file's own header
// without moving the file's position. A header that cannot be followed counts as the
// costliest file of that format could.
DecodeBytes decode_bytes_for(int fd, std::string_view loader_type, std::uint64_t file_size);

}  // namespace morvelan_gui
