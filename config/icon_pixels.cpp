#include "config/icon_pixels.hpp"

#include <algorithm>
#include <utility>

namespace dornavik::config {

std::uint32_t icon_side(int system_metric) {
  return system_metric > 0 ? static_cast<std::uint32_t>(system_metric) : 32u;
}

bool lacks_alpha(std::span<const std::uint8_t> bgra) {
  for (std::size_t i = 3; i < bgra.size(); i += 4) {
    if (bgra[i] != 0) return false;
  }
  return true;
}

void apply_mask_alpha(std::span<std::uint8_t> bgra, std::span<const std::uint8_t> mask) {
  const std::size_t pixels = std::min(bgra.size() / 4, mask.size() / 4);
  for (std::size_t p = 0; p < pixels; ++p) {
    bgra[p * 4 + 3] = mask[p * 4] == 0 ? 255 : 0;
  }
}

void swap_red_blue(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

std::optional<std::vector<std::uint8_t>> icon_rgba(std::vector<std::uint8_t> bgra,
                                                   const MaskReader& read_mask) {
  if (lacks_alpha(bgra)) {
    auto mask = read_mask ? read_mask() : std::nullopt;
    if (!mask) return std::nullopt;
    apply_mask_alpha(bgra, *mask);
  }
  swap_red_blue(bgra);
  return bgra;
}

}  // namespace dornavik::config
