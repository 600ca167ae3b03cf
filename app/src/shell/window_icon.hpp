#pragma once
// The window's icon, compiled in: the 32 x 32 image of app/icons/32x32.png as 8-bit RGBA
// (not premultiplied), row by row.

#include <cstddef>
#include <cstdint>

namespace morvelan_gui::shell {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = 4096;
extern const std::uint8_t kWindowIconRgba[kWindowIconBytes];

}  // namespace morvelan_gui::shell
