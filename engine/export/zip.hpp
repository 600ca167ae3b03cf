#pragma once
// A minimal ZIP archive writer: every entry stored uncompressed, built in memory.
//
// No compression, encryption, ZIP64, data descriptors, extra fields or comments.
// Every entry carries the date 1980-01-01 00:00, so equal input gives equal bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace morvelan::export_::zip {

// One added file, as the central directory describes it.
struct Entry {
  std::string name;
  std::uint32_t size = 0;    // data length in bytes (stored, so also the compressed size)
  std::uint32_t crc32 = 0;
  std::uint32_t offset = 0;  // where its local header starts
};

// The CRC-32 that ZIP prescribes (reflected polynomial 0xEDB88320); 0 for no data.
std::uint32_t crc32(std::string_view data);

namespace detail {
// How far the archive's fields reach: sizes and offsets are 32-bit, the entry
// count 16-bit. Tests narrow these to exercise the refusals without gigabytes.
struct Limits {
  std::uint64_t max_offset = 0xFFFF'FFFF;
  std::size_t max_entries = 0xFFFF;
};
}  // namespace detail

class ZipWriter {
 public:
  ZipWriter() = default;
  explicit ZipWriter(detail::Limits limits) : limits_(limits) {}

  // Appends one stored entry: its local header, name and data. Names are used
  // as given, repeats included. Refuses, leaving the writer unchanged, an entry
  // that the format cannot describe without ZIP64:
  //   std::errc::filename_too_long  the name is longer than 65,535 bytes;
  //   std::errc::file_too_large     the archive would pass 65,535 entries, or its
  //                                 entries or its central directory would reach
  //                                 past 4 GiB (0xFFFFFFFF bytes).
  // Since every limit is checked here, finish() cannot fail.
  [[nodiscard]] std::error_code add(std::string_view name, std::string_view data);

  // Appends the central directory and the end record and hands out the archive.
  [[nodiscard]] std::string finish() &&;

 private:
  detail::Limits limits_;
  std::vector<Entry> entries_;
  std::string bytes_;
  std::uint64_t central_directory_size_ = 0;
};

}  // namespace morvelan::export_::zip
