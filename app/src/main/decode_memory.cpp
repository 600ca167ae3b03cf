#include "main/decode_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace morvelan_gui {

namespace {

// The decoders' image: 8-bit red, green, blue and alpha at the widest.
constexpr std::uint64_t kImageBytesPerPixel = 4;

// Reads `count` bytes at `offset` without moving the file's position.
bool read_at(int fd, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- JPEG ---------------------------------------------------------------------------------

// The frame of a JPEG file as its header declares it, and whether its first scan carries
// every component. When it does not (a progressive file, or components in separate
// scans), the decoder keeps the coefficients of the whole image until the last scan.
struct JpegFrame {
  struct Component {
    std::uint64_t horizontal;  // sampling factors
    std::uint64_t vertical;
  };
  bool progressive = false;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<Component> components;
  std::size_t first_scan_components = 0;

  bool keeps_whole_image() const { return progressive || first_scan_components < components.size(); }
};

bool is_start_of_frame(unsigned char marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Reads the markers from the file's start up to its first scan, without moving the file's
// position; nothing when they cannot be followed there within a bounded number of steps.
std::optional<JpegFrame> read_jpeg_frame(int fd) {
  constexpr int kMostSteps = 65536;
  std::optional<JpegFrame> frame;
  std::uint64_t at = 2;  // after the start-of-image marker
  for (int step = 0; step < kMostSteps; ++step) {
    std::array<unsigned char, 4> head{};
    if (!read_at(fd, at, head.data(), head.size()) || head[0] != 0xFF) return std::nullopt;
    if (head[1] == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    const std::size_t length = std::size_t{head[2]} << 8 | head[3];
    if (length < 2) return std::nullopt;
    std::vector<unsigned char> segment(length - 2);
    if (!read_at(fd, at + 4, segment.data(), segment.size())) return std::nullopt;
    if (head[1] == 0xDA) {  // start of scan
      if (!frame || segment.empty()) return std::nullopt;
      frame->first_scan_components = segment[0];
      return frame;
    }
    if (is_start_of_frame(head[1])) {
      if (segment.size() < 6 || segment.size() < 6 + std::size_t{segment[5]} * 3) return std::nullopt;
      frame.emplace();
      frame->progressive = (head[1] & 0x03) == 0x02;  // SOF2, SOF6, SOF10, SOF14
      frame->height = std::uint64_t{segment[1]} << 8 | segment[2];
      frame->width = std::uint64_t{segment[3]} << 8 | segment[4];
      for (std::size_t c = 0; c < segment[5]; ++c) {
        const std::uint64_t sampling = segment[6 + c * 3 + 1];
        frame->components.push_back({std::max<std::uint64_t>(1, sampling >> 4), std::max<std::uint64_t>(1, sampling & 0x0F)});
      }
    }
    at += 2 + length;
  }
  return std::nullopt;
}

std::uint64_t blocks(std::uint64_t samples, std::uint64_t factor, std::uint64_t largest_factor) {
  return (samples * factor + largest_factor * 8 - 1) / (largest_factor * 8);
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// The bytes of the whole image's coefficients (8 × 8 of two bytes per block of each
// component, padded to whole units) that the decoder of this file keeps; for a file whose
// header could not be followed, as many as any file of that image size could need.
std::uint64_t jpeg_working_bytes(const std::optional<JpegFrame>& frame, std::uint64_t width, std::uint64_t height) {
  constexpr std::uint64_t kBlockBytes = 64 * 2;
  if (!frame) {
    constexpr std::uint64_t kMostComponents = 4;
    constexpr std::uint64_t kWidestUnit = 4 * 8;  // sampling factors go up to 4
    return round_up(width, kWidestUnit) * round_up(height, kWidestUnit) / 64 * kBlockBytes * kMostComponents;
  }
  if (!frame->keeps_whole_image()) return 0;
  std::uint64_t widest = 1;
  std::uint64_t tallest = 1;
  for (const auto& component : frame->components) {
    widest = std::max(widest, component.horizontal);
    tallest = std::max(tallest, component.vertical);
  }
  std::uint64_t bytes = 0;
  for (const auto& component : frame->components) {
    bytes += round_up(blocks(frame->width, component.horizontal, widest), component.horizontal) *
             round_up(blocks(frame->height, component.vertical, tallest), component.vertical) * kBlockBytes;
  }
  return bytes;
}

// All a JPEG decode holds: the image, in rows of 8-bit RGB (RGBA for four components)
// padded to four bytes, and the working bytes above.
std::uint64_t jpeg_decode_bytes(const std::optional<JpegFrame>& frame, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t channels = frame && frame->components.size() != 4 ? 3 : kImageBytesPerPixel;
  return round_up(width * channels, 4) * height + jpeg_working_bytes(frame, width, height);
}

// ---- TIFF ---------------------------------------------------------------------------------

// A whole number in the file's byte order, from two or four bytes.
std::uint64_t tiff_number(const unsigned char* bytes, std::size_t size, bool little_endian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[i]} << (8 * (little_endian ? i : size - 1 - i));
  return value;
}

// The largest piece of the first image, unpacked (the rows of a strip or a whole tile,
// every sample at its stored width); nothing when the header cannot be followed.
std::optional<double> tiff_piece_bytes(int fd) {
  std::array<unsigned char, 8> header{};
  if (!read_at(fd, 0, header.data(), header.size())) return std::nullopt;
  const bool little_endian = header[0] == 'I' && header[1] == 'I';
  if (!little_endian && !(header[0] == 'M' && header[1] == 'M')) return std::nullopt;
  if (tiff_number(&header[2], 2, little_endian) != 42) return std::nullopt;  // a BigTIFF is not followed
  const std::uint64_t directory = tiff_number(&header[4], 4, little_endian);
  std::array<unsigned char, 2> count{};
  if (!read_at(fd, directory, count.data(), count.size())) return std::nullopt;
  std::vector<unsigned char> entries(tiff_number(count.data(), 2, little_endian) * 12);
  if (!read_at(fd, directory + 2, entries.data(), entries.size())) return std::nullopt;

  double width = 0, height = 0, samples = 1, bits = 1, rows_per_strip = 0, tile_width = 0, tile_height = 0;
  for (std::size_t at = 0; at < entries.size(); at += 12) {
    const unsigned char* entry = &entries[at];
    const std::uint64_t type = tiff_number(entry + 2, 2, little_endian);
    const std::uint64_t values = tiff_number(entry + 4, 4, little_endian);
    const std::size_t size = type == 3 ? 2 : 4;  // SHORT or LONG; no other type is read below
    std::array<unsigned char, 4> first{};
    if (values * size <= 4) {
      std::copy_n(entry + 8, 4, first.begin());
    } else if (!read_at(fd, tiff_number(entry + 8, 4, little_endian), first.data(), size)) {
      return std::nullopt;
    }
    const auto value = static_cast<double>(tiff_number(first.data(), size, little_endian));
    switch (tiff_number(entry, 2, little_endian)) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 258: bits = value; break;
      case 277: samples = value; break;
      case 278: rows_per_strip = value; break;
      case 322: tile_width = value; break;
      case 323: tile_height = value; break;
      default: break;
    }
  }
  if (tile_width > 0 && tile_height > 0) return tile_width * tile_height * samples * bits / 8;
  const double rows = rows_per_strip > 0 ? std::min(rows_per_strip, height) : height;
  return rows * std::ceil(width * samples * bits / 8);
}

std::uint64_t saturated(double bytes) {
  constexpr auto kMost = static_cast<double>(std::numeric_limits<std::uint64_t>::max() / 2);
  return static_cast<std::uint64_t>(std::min(bytes, kMost));
}

}  // namespace

DecodeBytes decode_bytes_for(int fd, std::string_view loader_type, std::uint64_t file_size) {
  if (loader_type == "jpeg") {
    return [frame = read_jpeg_frame(fd)](std::uint64_t width, std::uint64_t height) {
      return jpeg_decode_bytes(frame, width, height);
    };
  }
  if (loader_type == "tiff") {
    // The decoder reads the first image a strip or tile at a time into a buffer of its own,
    // besides the whole file, which the loader collects. A header that cannot be followed
    // counts as one strip of four 16-bit samples a pixel.
    const std::optional<double> piece = tiff_piece_bytes(fd);
    return [piece, file_size](std::uint64_t width, std::uint64_t height) {
      const double pixels = static_cast<double>(width) * static_cast<double>(height);
      const double piece_bytes = piece.value_or(pixels * 8);
      return saturated(pixels * kImageBytesPerPixel + piece_bytes + static_cast<double>(file_size));
    };
  }
  return [](std::uint64_t width, std::uint64_t height) { return width * height * kImageBytesPerPixel; };
}

}  // namespace morvelan_gui
