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

#include "output_stream.hpp"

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
  // Builds the archive in memory; finish() hands it out.
  ZipWriter() : out_(own_) {}
  explicit ZipWriter(detail::Limits limits) : limits_(limits), out_(own_) {}
  // Writes the archive to `out` as it goes; finish() then hands out nothing.
  explicit ZipWriter(OutputStream& out, detail::Limits limits = {}) : limits_(limits), out_(out) {}

  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Appends one stored entry: its local header, name and data. Names are used
  // as given, repeats included. Refuses, leaving the writer unchanged, an entry
  // that the format cannot describe without ZIP64:
  //   std::errc::filename_too_long  the name is longer than 65,535 bytes;
  //   std::errc::file_too_large     the archive would pass 65,535 entries, or its
  //                                 entries or its central directory would reach
  //                                 past 4 GiB (0xFFFFFFFF bytes).
  // Since every limit is checked here, finish() cannot fail.
  [[nodiscard]] std::error_code add(std::string_view name, std::string_view data);

  // An entry whose data is produced in pieces: begin_entry, then the data appended
  // to entry_text() with pass_on_when_full() now and then, then end_entry, which
  // fills in the local header's CRC-32 and sizes. Each call refuses as add() does;
  // after a refusal the archive is unusable and is to be discarded.
  [[nodiscard]] std::error_code begin_entry(std::string_view name);
  std::string& entry_text() { return piece_; }
  void pass_on_when_full() {
    if (piece_.size() >= OutputStream::kPieceSize) pass_on();
  }
  [[nodiscard]] std::error_code end_entry();

  // Appends the central directory and the end record; hands out the archive when
  // it was built in memory (nothing when it went to a stream).
  std::string finish() &&;

 private:
  std::error_code refusal(std::uint64_t offset, std::size_t name_size, std::uint64_t data_size) const;
  void pass_on();

  detail::Limits limits_;
  OutputStream own_;
  OutputStream& out_;
  std::vector<Entry> entries_;
  std::uint64_t central_directory_size_ = 0;
  Entry open_;                     // the entry begun and not yet ended
  std::uint64_t data_start_ = 0;   // where its data starts
  std::uint32_t crc_state_ = 0;    // its running CRC-32, before the final complement
  std::string piece_;              // its data not yet passed on
};

}  // namespace morvelan::export_::zip
