#include "shell/win32/icons.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "shell/win32/wide_text.hpp"
#include "tests/shell/win32/child_process.hpp"

namespace dornavik::shell::win32 {
namespace {

constexpr std::uint32_t kSide = 4;

// A 4 x 4 icon from 32-bit colour pixels (blue, green, red, alpha) and a mask whose bit is set
// for the pixels listed in `transparent`.
OwnedIcon icon_from(std::uint8_t alpha, const std::vector<int>& transparent) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kSide;
  info.bmiHeader.biHeight = -static_cast<LONG>(kSide);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  OwnedBitmap colour(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  auto* pixels = static_cast<std::uint8_t*>(bits);
  for (std::uint32_t p = 0; p < kSide * kSide; ++p) {
    pixels[p * 4] = 10;      // blue
    pixels[p * 4 + 1] = 20;  // green
    pixels[p * 4 + 2] = 30;  // red
    pixels[p * 4 + 3] = alpha;
  }
  // One-bit rows are padded to 16 bits; the pixel's bit is the row's most significant first.
  std::uint8_t mask_bits[kSide * 2] = {};
  for (int p : transparent)
    mask_bits[(p / kSide) * 2] |= static_cast<std::uint8_t>(0x80 >> (p % kSide));
  OwnedBitmap mask(CreateBitmap(kSide, kSide, 1, 1, mask_bits));
  ICONINFO icon{TRUE, 0, 0, mask.get(), colour.get()};
  return OwnedIcon(CreateIconIndirect(&icon));
}

TEST(Win32Icons, AColourBitmapWithoutAlphaTakesItsTransparencyFromTheMask) {
  const std::vector<int> transparent = {0, 5, 15};
  auto icon = icon_from(0, transparent);
  ASSERT_TRUE(icon);
  auto image = icon_pixels(icon.get(), kSide, kSide);
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->rgba.size(), kSide * kSide * 4);
  for (std::uint32_t p = 0; p < kSide * kSide; ++p) {
    SCOPED_TRACE(p);
    const bool clear = std::find(transparent.begin(), transparent.end(), p) != transparent.end();
    EXPECT_EQ(image->rgba[p * 4], 30);  // red first
    EXPECT_EQ(image->rgba[p * 4 + 1], 20);
    EXPECT_EQ(image->rgba[p * 4 + 2], 10);
    EXPECT_EQ(image->rgba[p * 4 + 3], clear ? 0 : 255);
  }
}

TEST(Win32Icons, AColourBitmapWithAlphaKeepsItAndIgnoresTheMask) {
  auto icon = icon_from(77, {0, 1, 2, 3});
  ASSERT_TRUE(icon);
  auto image = icon_pixels(icon.get(), kSide, kSide);
  ASSERT_TRUE(image) << image.error().message;
  for (std::uint32_t p = 0; p < kSide * kSide; ++p) EXPECT_EQ(image->rgba[p * 4 + 3], 77);
}

TEST(Win32Icons, AMonochromeIconIsRefused) {
  std::uint8_t and_bits[kSide * 2] = {};
  std::uint8_t xor_bits[kSide * 2] = {0xF0, 0, 0xF0, 0, 0xF0, 0, 0xF0, 0};
  OwnedIcon icon(CreateIcon(nullptr, kSide, kSide, 1, 1, and_bits, xor_bits));
  ASSERT_TRUE(icon);
  auto image = icon_pixels(icon.get(), kSide, kSide);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message, "monochrome icons are not supported");
  EXPECT_EQ(static_cast<std::uint32_t>(image.error().code), 0x80070032u);
}

TEST(Win32Icons, AMissingIconResourceGivesNoImage) {
  EXPECT_FALSE(load_icon_image(GetModuleHandleW(nullptr), 4242));
}

TEST(Win32Icons, MakingANativeIconKeepsEveryPixel) {
  config::IconImage image;
  image.width = 16;
  image.height = 8;
  for (std::uint32_t p = 0; p < 16 * 8; ++p) {
    image.rgba.insert(image.rgba.end(),
                      {static_cast<std::uint8_t>(p), 100, 200, static_cast<std::uint8_t>(255 - p)});
  }
  auto icon = make_icon(image);
  ASSERT_TRUE(icon);
  auto back = icon_pixels(icon.get(), 16, 8);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->rgba, image.rgba);
  EXPECT_FALSE(make_icon(config::IconImage{{1, 2, 3}, 16, 8}));
}

// The executable's own group 32512, at the system's large-icon size, is the image drawn for that
// size, pixel for pixel.
TEST(Win32Icons, TheDefaultWindowIconIsTheExecutablesOwnImage) {
  auto image = default_window_icon();
  ASSERT_TRUE(image);
  const auto side = static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON));
  EXPECT_EQ(image->width, side > 0 ? side : 32);
  EXPECT_EQ(image->height, image->width);
  const auto expected_file =
      testing::test_folder() / "expected" / ("icon-" + std::to_string(image->width) + ".rgba");
  std::ifstream in(expected_file, std::ios::binary);
  ASSERT_TRUE(in) << "no drawn image of this size: " << expected_file.string();
  std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  EXPECT_EQ(image->rgba, expected);
}

// The same read from the program itself, loaded as data: what its window will carry.
TEST(Win32Icons, TheProgramsDefaultWindowIconIsTheDrawnImage) {
  const char* program = std::getenv("DORNAVIK_PROGRAM");
  ASSERT_NE(program, nullptr) << "the suite names the program it built";
  OwnedModule module(LoadLibraryExW(to_wide(program).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(module);
  auto image = load_icon_image(module.get(), kDefaultIconResource);
  ASSERT_TRUE(image) << image.error().message;
  std::ifstream in(
      testing::test_folder() / "expected" / ("icon-" + std::to_string(image->width) + ".rgba"),
      std::ios::binary);
  ASSERT_TRUE(in);
  std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  EXPECT_EQ(image->rgba, expected);
}

}  // namespace
}  // namespace dornavik::shell::win32
