// Icons between the system's handles and the RGBA images of the application context.
#pragma once

#include <windows.h>

#include <expected>
#include <optional>
#include <string>

#include "config/context.hpp"
#include "shell/win32/owned.hpp"

namespace dornavik::shell::win32 {

struct IconError {
  HRESULT code = E_FAIL;
  std::string message;
};

// The icon's pixels at `width` x `height`, RGBA, top row first. A colour bitmap without any
// alpha takes its transparency from the mask.
std::expected<config::IconImage, IconError> icon_pixels(HICON icon, std::uint32_t width,
                                                        std::uint32_t height);

// The icon resource `id` of `module` at the system's large-icon size (32 where the system
// reports none); every failure is an error value, with every handle released.
std::expected<config::IconImage, IconError> load_icon_image(HMODULE module, int id);

// The executable's own icon group 32512, or nothing: the context then carries no default icon.
std::optional<config::IconImage> default_window_icon();

// The executable's icon group, from which the default window icon is read.
inline constexpr int kDefaultIconResource = 32512;

// A native icon from RGBA pixels, for a window; null when the image is empty or the system
// refuses it.
OwnedIcon make_icon(const config::IconImage& image);

}  // namespace dornavik::shell::win32
