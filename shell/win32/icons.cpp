#include "shell/win32/icons.hpp"

#include <cstring>
#include <vector>

#include "config/icon_pixels.hpp"

namespace dornavik::shell::win32 {

namespace {

// HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)
constexpr HRESULT kNotSupported = static_cast<HRESULT>(0x80070032);

IconError last_error(const char* what) {
  return IconError{HRESULT_FROM_WIN32(GetLastError()), what};
}

BITMAPINFO top_down_32bit(std::uint32_t width, std::uint32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // negative: top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// One bitmap as top-down 32-bit rows, through a memory device context.
std::expected<std::vector<std::uint8_t>, IconError> read_bitmap(HBITMAP bitmap, std::uint32_t width,
                                                                std::uint32_t height) {
  OwnedMemoryDc dc(CreateCompatibleDC(nullptr));
  if (!dc) return std::unexpected(last_error("CreateCompatibleDC failed"));
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
  BITMAPINFO info = top_down_32bit(width, height);
  const int copied = GetDIBits(dc.get(), bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  if (copied < 0 || static_cast<std::uint32_t>(copied) < height) {
    return std::unexpected(IconError{E_FAIL, "GetDIBits copied " + std::to_string(copied) + " of " +
                                                 std::to_string(height) + " scan lines"});
  }
  return pixels;
}

}  // namespace

std::expected<config::IconImage, IconError> icon_pixels(HICON icon, std::uint32_t width,
                                                        std::uint32_t height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::unexpected(last_error("GetIconInfo failed"));
  // GetIconInfo hands over copies of both bitmaps; they are the caller's to delete.
  OwnedBitmap colour(info.hbmColor);
  OwnedBitmap mask(info.hbmMask);
  if (!colour) {
    return std::unexpected(IconError{kNotSupported, "monochrome icons are not supported"});
  }
  auto bgra = read_bitmap(colour.get(), width, height);
  if (!bgra) return std::unexpected(bgra.error());

  auto read_mask = [&]() -> std::optional<std::vector<std::uint8_t>> {
    if (!mask) return std::nullopt;
    auto pixels = read_bitmap(mask.get(), width, height);
    if (!pixels) return std::nullopt;
    return *std::move(pixels);
  };
  auto rgba = config::icon_rgba(*std::move(bgra), read_mask);
  if (!rgba) return std::unexpected(IconError{E_FAIL, "the icon's mask could not be read"});
  return config::IconImage{*std::move(rgba), width, height};
}

std::expected<config::IconImage, IconError> load_icon_image(HMODULE module, int id) {
  const std::uint32_t width = config::icon_side(GetSystemMetrics(SM_CXICON));
  const std::uint32_t height = config::icon_side(GetSystemMetrics(SM_CYICON));
  if (module == nullptr) return std::unexpected(IconError{E_INVALIDARG, "no module"});
  OwnedIcon icon(
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                    static_cast<int>(width), static_cast<int>(height), 0)));
  if (!icon) return std::unexpected(last_error("LoadImageW failed"));
  return icon_pixels(icon.get(), width, height);
}

std::optional<config::IconImage> default_window_icon() {
  // The reason is not kept: without an icon the window simply takes the system's.
  auto image = load_icon_image(GetModuleHandleW(nullptr), kDefaultIconResource);
  if (!image) return std::nullopt;
  return *std::move(image);
}

OwnedIcon make_icon(const config::IconImage& image) {
  const std::size_t expected_bytes = std::size_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != expected_bytes) return {};

  BITMAPINFO info = top_down_32bit(image.width, image.height);
  void* bits = nullptr;
  ScreenDc screen;
  OwnedBitmap colour(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || bits == nullptr) return {};
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < expected_bytes; i += 4) {
    out[i] = image.rgba[i + 2];
    out[i + 1] = image.rgba[i + 1];
    out[i + 2] = image.rgba[i];
    out[i + 3] = image.rgba[i + 3];
  }
  // With a 32-bit colour bitmap the system takes transparency from alpha; the mask only has to
  // exist, and all-zero (opaque) is what it expects then.
  std::vector<std::uint8_t> mask_bits(((image.width + 15) / 16) * 2 * image.height, 0);
  OwnedBitmap mask(CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1,
                                mask_bits.data()));
  if (!mask) return {};

  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colour.get();
  icon.hbmMask = mask.get();
  // The system copies both bitmaps; ours are deleted when this returns.
  return OwnedIcon(CreateIconIndirect(&icon));
}

}  // namespace dornavik::shell::win32
