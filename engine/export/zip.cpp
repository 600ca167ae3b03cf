#include "export/zip.hpp"

#include <utility>

#include "export/crc32.hpp"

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

constexpr std::size_t kCrcFieldOffset = 14;  // of the CRC-32 in the local header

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

std::error_code ZipWriter::refusal(std::uint64_t offset, std::size_t name_size, std::uint64_t data_size) const {
  if (name_size > kMaxNameLength) return std::make_error_code(std::errc::filename_too_long);
  // Sums in 64 bits: none of them can wrap for data that fits in memory.
  const std::uint64_t entry_end = offset + kLocalHeaderSize + name_size + data_size;
  const std::uint64_t directory_size = central_directory_size_ + kCentralHeaderSize + name_size;
  // The central directory starts where the last entry ends, so entry_end is also its offset.
  if (entries_.size() >= limits_.max_entries || entry_end > limits_.max_offset ||
      directory_size > limits_.max_offset) {
    return std::make_error_code(std::errc::file_too_large);
  }
  return {};
}

std::error_code ZipWriter::add(std::string_view name, std::string_view data) {
  if (const auto error = refusal(out_.size(), name.size(), data.size())) return error;
  std::error_code error = begin_entry(name);  // passes the same check
  if (!error) {
    crc_state_ = detail::crc32_update(crc_state_, data);
    out_.write(data);
    error = end_entry();
  }
  return error;
}

std::error_code ZipWriter::begin_entry(std::string_view name) {
  const std::uint64_t offset = out_.size();
  if (const auto error = refusal(offset, name.size(), 0)) return error;
  // The CRC-32 and the sizes are filled in by end_entry, once the data is known.
  open_ = Entry{std::string(name), 0, 0, static_cast<std::uint32_t>(offset)};
  std::string header;
  put_local_header(header, open_);
  out_.write(header);
  data_start_ = out_.size();
  crc_state_ = detail::kCrcStart;
  piece_.reserve(OutputStream::kPieceRoom);
  return {};
}

void ZipWriter::pass_on() {
  crc_state_ = detail::crc32_update(crc_state_, piece_);
  out_.write(piece_);
  piece_.clear();
}

std::error_code ZipWriter::end_entry() {
  pass_on();
  const std::uint64_t size = out_.size() - data_start_;
  if (const auto error = refusal(open_.offset, open_.name.size(), size)) return error;
  open_.size = static_cast<std::uint32_t>(size);
  open_.crc32 = crc_state_ ^ detail::kCrcStart;
  std::string crc_and_sizes;
  put32(crc_and_sizes, open_.crc32);
  put32(crc_and_sizes, open_.size);  // compressed size
  put32(crc_and_sizes, open_.size);  // uncompressed size
  out_.overwrite(open_.offset + kCrcFieldOffset, crc_and_sizes);
  central_directory_size_ += kCentralHeaderSize + open_.name.size();
  entries_.push_back(std::move(open_));
  return {};
}

std::string ZipWriter::finish() && {
  const auto directory_offset = static_cast<std::uint32_t>(out_.size());
  std::string directory;
  directory.reserve(central_directory_size_ + kEndRecordSize);
  for (const Entry& entry : entries_) put_central_header(directory, entry);
  put_end_record(directory, static_cast<std::uint16_t>(entries_.size()),
                 static_cast<std::uint32_t>(central_directory_size_), directory_offset);
  out_.write(directory);
  entries_.clear();
  return std::move(own_).take();
}

}  // namespace morvelan::export_::zip
