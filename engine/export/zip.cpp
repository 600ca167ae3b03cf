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

constexpr std::size_t kCrcSlices = 16;  // bytes folded in per step
constexpr std::size_t kCrcFieldOffset = 14;  // of the CRC-32 in the local header

// Table k gives the CRC-32 contribution of a byte followed by k zero bytes, so
// that sixteen bytes are folded in with sixteen independent lookups.
constexpr std::array<std::array<std::uint32_t, 256>, kCrcSlices> make_crc_tables() {
  std::array<std::array<std::uint32_t, 256>, kCrcSlices> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB8'8320 ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < kCrcSlices; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr auto kCrcTables = make_crc_tables();

std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Folds the data into a running CRC-32 state (before the final complement).
std::uint32_t crc32_update(std::uint32_t c, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t left = data.size();
  const auto& t = kCrcTables;
  for (; left >= kCrcSlices; left -= kCrcSlices, p += kCrcSlices) {
    const std::uint32_t a = load_le32(p) ^ c;
    const std::uint32_t b = load_le32(p + 4);
    const std::uint32_t d = load_le32(p + 8);
    const std::uint32_t e = load_le32(p + 12);
    c = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^  //
        t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^    //
        t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^      //
        t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
  }
  for (; left > 0; --left, ++p) c = kCrcTables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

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

std::uint32_t crc32(std::string_view data) { return crc32_update(0xFFFF'FFFF, data) ^ 0xFFFF'FFFF; }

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
    crc_state_ = crc32_update(crc_state_, data);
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
  crc_state_ = 0xFFFF'FFFF;
  piece_.reserve(OutputStream::kPieceRoom);
  return {};
}

void ZipWriter::pass_on() {
  crc_state_ = crc32_update(crc_state_, piece_);
  out_.write(piece_);
  piece_.clear();
}

std::error_code ZipWriter::end_entry() {
  pass_on();
  const std::uint64_t size = out_.size() - data_start_;
  if (const auto error = refusal(open_.offset, open_.name.size(), size)) return error;
  open_.size = static_cast<std::uint32_t>(size);
  open_.crc32 = crc_state_ ^ 0xFFFF'FFFF;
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
