#pragma once
// Internal: the running CRC-32 of ZIP archives (reflected polynomial 0xEDB88320).

#include <cstdint>
#include <string_view>

namespace morvelan::export_::zip::detail {

// The state before any data; the CRC-32 is the final state complemented.
inline constexpr std::uint32_t kCrcStart = 0xFFFF'FFFF;

// Folds the data into a running CRC-32 state.
std::uint32_t crc32_update(std::uint32_t state, std::string_view data);

}  // namespace morvelan::export_::zip::detail
