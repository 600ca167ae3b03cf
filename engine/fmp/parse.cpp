/*
 * Reads a database file held in memory. After the signature check and the rejection of the newer
 * format, it cuts the file into 1024-byte blocks. It follows the next-block links from block 3,
 * then scans from block 2 for blocks the walk missed, and passes every payload taken to
 * build_table. One visited flag per block, shared by the walk and the scan, keeps a payload from
 * being taken twice.
 */
#include "fmp/parse.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "fmp/mac_roman.hpp"
#include "fmp/table_builder.hpp"

namespace morvelan::fmp {
namespace {

// Every accepted file starts with these 15 bytes, and is_fp7 looks for its marker right after
// them.
constexpr std::array<std::uint8_t, 15> kSignature = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                                                     0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0};
constexpr std::string_view kFp7Marker = "HBAM7";

constexpr std::size_t kBlockSize = 1024;
constexpr std::size_t kFirstChainBlock = 3;
constexpr std::size_t kFirstScannedBlock = 2;
// Caps a walk in a file of more than a million blocks; the visited flags already end cycles.
constexpr std::size_t kMaxChainSteps = 1'000'000;
constexpr std::size_t kBlockCountOffset = 2054;

// Block layout.
constexpr std::size_t kPassThroughFlag = 0;
constexpr std::size_t kStateByte = 1;
constexpr std::size_t kNextBlockField = 6;
constexpr std::size_t kLengthField = 12;
constexpr std::size_t kPayloadStart = 14;
constexpr std::size_t kMaxPayload = kBlockSize - kPayloadStart;  // 1010

struct Block {
  ByteView bytes;

  bool passes_through() const { return bytes[kPassThroughFlag] == 1; }
  bool usable() const { return bytes[kStateByte] == 0; }
  std::uint32_t next_field() const { return read_u32be(bytes, kNextBlockField).value_or(0); }
  std::uint16_t length_field() const { return read_u16be(bytes, kLengthField).value_or(0); }
  // The length field is clamped, so a field of 2000 still yields only the 1010 bytes after the
  // header.
  ByteView payload() const {
    return bytes.subspan(kPayloadStart, std::min<std::size_t>(length_field(), kMaxPayload));
  }
};

// Callers keep index below file.size() / 1024, so the whole block lies inside the file.
Block block_at(ByteView file, std::size_t index) { return {file.subspan(index * kBlockSize, kBlockSize)}; }

bool has_prefix(ByteView bytes, ByteView prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_fp7(ByteView bytes) {
  // parse has already checked for at least 15 bytes, so this subspan holds.
  return has_prefix(bytes.subspan(kSignature.size()), byte_view(kFp7Marker));
}

// Follows the next-block fields from block 3, taking the payloads of the blocks
// it passes, and marks every block it reaches in `visited`.
void walk_chain(ByteView file, std::vector<std::uint8_t>& visited, std::vector<ByteView>& payloads) {
  const std::uint64_t count = visited.size();
  std::uint64_t index = kFirstChainBlock;
  for (std::size_t steps = 0; index < count && steps < kMaxChainSteps && !visited[index]; ++steps) {
    visited[index] = 1;
    const Block block = block_at(file, index);
    // The unusable block stays marked, so scan_orphans skips it too.
    if (!block.usable()) return;
    // A pass-through block gives no payload, but the walk still follows its link.
    if (!block.passes_through()) payloads.push_back(block.payload());
    const std::uint32_t next_field = block.next_field();
    if (next_field == 0) return;
    // The field holds the next block's index minus one: a field of 7 leads to block 8.
    const std::uint64_t next = std::uint64_t{next_field} + 1;
    if (next == index) return;
    index = next;
  }
}

// Takes the payloads of the blocks the chain did not reach.
void scan_orphans(ByteView file, const std::vector<std::uint8_t>& visited, std::vector<ByteView>& payloads) {
  for (std::size_t index = kFirstScannedBlock; index < visited.size(); ++index) {
    const Block block = block_at(file, index);
    // Blocks with a zero length field hold nothing, so they are skipped.
    if (!visited[index] && block.length_field() != 0 && block.usable() && !block.passes_through())
      payloads.push_back(block.payload());
  }
}

bool size_mismatch(ByteView bytes) {
  const std::uint64_t blocks = read_u32be(bytes, kBlockCountOffset).value_or(0);
  // A count of 100 expects 102 × 1024 = 104,448 bytes; a zero or unreadable count turns the check
  // off.
  return blocks != 0 && blocks * kBlockSize + 2 * kBlockSize != bytes.size();
}

}  // namespace

std::string_view family_label(Family family) {
  switch (family) {
    case Family::Fp3Fp5: return "fp3/fp5 (FileMaker Pro 3-6 family)";
    case Family::Fp7Fmp12: return "fp7/fmp12 (FileMaker 7+ family)";
  }
  // Reached only for a value outside the enum.
  return {};
}

std::vector<ByteView> collect_payloads(ByteView bytes) {
  // A trailing partial block is ignored.
  const std::size_t count = bytes.size() / kBlockSize;
  std::vector<ByteView> payloads;
  if (count == 0) return payloads;
  payloads.reserve(count);
  std::vector<std::uint8_t> visited(count, 0);
  walk_chain(bytes, visited, payloads);
  // Below three blocks the scan, which starts at block 2, would find nothing.
  if (bytes.size() >= 3 * kBlockSize) scan_orphans(bytes, visited, payloads);
  return payloads;
}

ParseOutcome parse(ByteView bytes) {
  if (bytes.size() < kSignature.size()) return ParseError{ParseError::Kind::TooShort, {}, {}};
  if (!has_prefix(bytes, kSignature)) return ParseError{ParseError::Kind::NoSignature, {}, {}};
  // The creator is still read for a newer file, so the error can name it.
  if (is_fp7(bytes)) return ParseError{ParseError::Kind::Fp7, read_creator_string(bytes), {}};

  auto creator = read_creator_string(bytes);
  Table table = build_table(collect_payloads(bytes), creator);
  // Neither columns nor records means nothing was read; the error keeps the creator and names the
  // family.
  if (table.columns.empty() && table.records.empty())
    return ParseError{ParseError::Kind::NothingReadable, std::move(creator), Family::Fp3Fp5};

  ParsedFile file;
  file.tables.push_back(std::move(table));
  file.creator = std::move(creator);
  file.size_mismatch = size_mismatch(bytes);
  return file;
}

}  // namespace morvelan::fmp
