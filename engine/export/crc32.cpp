#include "export/crc32.hpp"

#include <array>
#include <cstddef>

#include "export/zip.hpp"

namespace morvelan::export_::zip {
namespace detail {
namespace {

using Table = std::array<std::uint32_t, 256>;

constexpr std::uint32_t kPolynomial = 0xEDB8'8320;
constexpr std::size_t kSlices = 16;  // bytes folded in per step of one lane

// Long data is folded in three lanes at once, each from its own state, because
// one lane's steps wait on each other; kLaneSize bytes per lane and block.
constexpr std::size_t kLanes = 3;
constexpr std::size_t kLaneSize = 4096;

// Table k gives the CRC-32 contribution of a byte followed by k zero bytes, so
// that sixteen bytes are folded in with sixteen independent lookups.
constexpr std::array<Table, kSlices> make_slice_tables() {
  std::array<Table, kSlices> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < kSlices; ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[k - 1][n];
      tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr auto kSliceTables = make_slice_tables();

// The state is linear in what it folds in: folding a lane into state s gives
// the lane folded into 0, plus s moved past the lane's length in zero bytes.
// That move is a 32 × 32 bit matrix (column i: where bit i goes), found by
// squaring the move past one zero byte; table k applies it to byte k of a state.
using BitMatrix = std::array<std::uint32_t, 32>;

constexpr std::uint32_t apply(const BitMatrix& matrix, std::uint32_t state) {
  std::uint32_t moved = 0;
  for (std::size_t bit = 0; bit < matrix.size(); ++bit) {
    if ((state >> bit) & 1) moved ^= matrix[bit];
  }
  return moved;
}

constexpr std::array<Table, 4> make_skip_tables() {
  static_assert((kLaneSize & (kLaneSize - 1)) == 0, "the lane size is reached by squaring");
  BitMatrix skip{};
  for (std::size_t bit = 0; bit < skip.size(); ++bit) {
    const std::uint32_t c = std::uint32_t{1} << bit;
    skip[bit] = (c >> 8) ^ kSliceTables[0][c & 0xFF];
  }
  for (std::size_t length = 1; length < kLaneSize; length *= 2) {
    BitMatrix twice{};
    for (std::size_t bit = 0; bit < skip.size(); ++bit) twice[bit] = apply(skip, skip[bit]);
    skip = twice;
  }
  std::array<Table, 4> tables{};
  for (std::size_t k = 0; k < tables.size(); ++k) {
    for (std::uint32_t n = 0; n < 256; ++n) tables[k][n] = apply(skip, n << (8 * k));
  }
  return tables;
}

constexpr auto kSkipTables = make_skip_tables();

std::uint32_t skip_lane(std::uint32_t c) {
  const auto& t = kSkipTables;
  return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
}

std::uint32_t load_le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Folds in the sixteen bytes at p.
[[gnu::always_inline]] inline std::uint32_t fold16(std::uint32_t c, const unsigned char* p) {
  const auto& t = kSliceTables;
  const std::uint32_t a = load_le32(p) ^ c;
  const std::uint32_t b = load_le32(p + 4);
  const std::uint32_t d = load_le32(p + 8);
  const std::uint32_t e = load_le32(p + 12);
  return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^  //
         t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^    //
         t[7][d & 0xFF] ^ t[6][(d >> 8) & 0xFF] ^ t[5][(d >> 16) & 0xFF] ^ t[4][d >> 24] ^      //
         t[3][e & 0xFF] ^ t[2][(e >> 8) & 0xFF] ^ t[1][(e >> 16) & 0xFF] ^ t[0][e >> 24];
}

// Folds in one block of kLanes × kLaneSize bytes at p.
std::uint32_t fold_block(std::uint32_t c, const unsigned char* p) {
  std::uint32_t first = c;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  for (std::size_t i = 0; i < kLaneSize; i += kSlices) {
    first = fold16(first, p + i);
    second = fold16(second, p + kLaneSize + i);
    third = fold16(third, p + 2 * kLaneSize + i);
  }
  return skip_lane(skip_lane(first) ^ second) ^ third;
}

}  // namespace

std::uint32_t crc32_update(std::uint32_t c, std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t left = data.size();
  for (; left >= kLanes * kLaneSize; left -= kLanes * kLaneSize, p += kLanes * kLaneSize) c = fold_block(c, p);
  for (; left >= kSlices; left -= kSlices, p += kSlices) c = fold16(c, p);
  for (; left > 0; --left, ++p) c = kSliceTables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace detail

std::uint32_t crc32(std::string_view data) { return detail::crc32_update(detail::kCrcStart, data) ^ detail::kCrcStart; }

}  // namespace morvelan::export_::zip
