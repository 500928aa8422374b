// The pixel work of the default window icon, kept apart from the Win32 calls that read the
// bitmaps so it can be tested anywhere. Both bitmaps arrive as top-down 32-bit DIB rows
// (blue, green, red, alpha); the result is RGBA, rows top to bottom.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace dornavik::config {

// The icon's side in pixels from the system's large-icon metric; a system that reports 0 or
// less gets the classic 32.
std::uint32_t icon_side(int system_metric);

// Reads the icon's mask bitmap in the same layout; nullopt when that fails.
using MaskReader = std::function<std::optional<std::vector<std::uint8_t>>()>;

// True when the colour bitmap carries no alpha at all (every fourth byte 0), which is how old
// icons without an alpha channel look; their transparency lives in the mask.
bool lacks_alpha(std::span<const std::uint8_t> bgra);

// Alpha from the mask: 255 where the mask pixel's first byte is 0 (black: opaque), else 0,
// for as many pixels as both buffers hold.
void apply_mask_alpha(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> mask);

// Blue-green-red-alpha to red-green-blue-alpha, in place.
void swap_red_blue(std::span<std::uint8_t> pixels);

// The whole step: the mask is read only when the colour bitmap lacks alpha, and a failed mask
// read means no icon. Returns the RGBA bytes.
std::optional<std::vector<std::uint8_t>> icon_rgba(std::vector<std::uint8_t> bgra,
                                                   const MaskReader& read_mask);

}  // namespace dornavik::config
