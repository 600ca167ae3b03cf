#include "export/zip.hpp"

#include <array>
#include <utility>

namespace morvelan::export_::zip {

namespace {

constexpr std::uint16_t kVersion = 20;  // 2.0: stored entries and folders
constexpr std::uint16_t kDosTime = 0;   // 00:00:00
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kStored = 0;
constexpr std::uint64_t kLocalHeaderSize = 30;
constexpr std::uint64_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxNameLength = 0xFFFF;

constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB8'8320 ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto kCrcTable = make_crc_table();

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The fields from "version needed" to "extra field length", shared by the
// local header and the central directory header.
void put_common_fields(std::string& out, const Entry& entry) {
  put16(out, kVersion);
  put16(out, 0);  // general-purpose flags
  put16(out, kStored);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, entry.crc32);
  put32(out, entry.size);  // compressed size
  put32(out, entry.size);  // uncompressed size
  put16(out, static_cast<std::uint16_t>(entry.name.size()));
  put16(out, 0);  // extra field length
}

void put_local_header(std::string& out, const Entry& entry) {
  put32(out, 0x0403'4B50);
  put_common_fields(out, entry);
  out += entry.name;
}

void put_central_header(std::string& out, const Entry& entry) {
  put32(out, 0x0201'4B50);
  put16(out, kVersion);  // version made by
  put_common_fields(out, entry);
  put16(out, 0);  // file comment length
  put16(out, 0);  // disk number start
  put16(out, 0);  // internal file attributes
  put32(out, 0);  // external file attributes
  put32(out, entry.offset);
  out += entry.name;
}

void put_end_record(std::string& out, std::uint16_t entries, std::uint32_t directory_size,
                    std::uint32_t directory_offset) {
  put32(out, 0x0605'4B50);
  put16(out, 0);  // number of this disk
  put16(out, 0);  // disk where the central directory starts
  put16(out, entries);
  put16(out, entries);
  put32(out, directory_size);
  put32(out, directory_offset);
  put16(out, 0);  // comment length
}

}  // namespace

std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFF'FFFF;
  for (char byte : data) c = kCrcTable[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFF'FFFF;
}

std::error_code ZipWriter::add(std::string_view name, std::string_view data) {
  if (name.size() > kMaxNameLength) return std::make_error_code(std::errc::filename_too_long);

  // Sums in 64 bits: none of them can wrap for data that fits in memory.
  const std::uint64_t offset = bytes_.size();
  const std::uint64_t entry_end = offset + kLocalHeaderSize + name.size() + data.size();
  const std::uint64_t directory_size = central_directory_size_ + kCentralHeaderSize + name.size();
  // The central directory starts where the last entry ends, so entry_end is also its offset.
  if (entries_.size() >= limits_.max_entries || entry_end > limits_.max_offset ||
      directory_size > limits_.max_offset) {
    return std::make_error_code(std::errc::file_too_large);
  }

  Entry entry{std::string(name), static_cast<std::uint32_t>(data.size()), crc32(data),
              static_cast<std::uint32_t>(offset)};
  put_local_header(bytes_, entry);
  bytes_ += data;
  entries_.push_back(std::move(entry));
  central_directory_size_ = directory_size;
  return {};
}

std::string ZipWriter::finish() && {
  const auto directory_offset = static_cast<std::uint32_t>(bytes_.size());
  bytes_.reserve(bytes_.size() + central_directory_size_ + kEndRecordSize);
  for (const Entry& entry : entries_) put_central_header(bytes_, entry);
  put_end_record(bytes_, static_cast<std::uint16_t>(entries_.size()),
                 static_cast<std::uint32_t>(central_directory_size_), directory_offset);
  entries_.clear();
  return std::move(bytes_);
}

}  // namespace morvelan::export_::zip
