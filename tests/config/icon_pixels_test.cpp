#include "config/icon_pixels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace dornavik::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IconPixels, ConvertsToRgba) {
  struct Case {
    const char* name;
    Bytes bgra;
    std::optional<Bytes> mask;  // nullopt: reading the mask fails
    std::optional<Bytes> rgba;  // nullopt: no icon
    bool mask_read;
  };
  const Case kCases[] = {
      {"own alpha: swap only, mask ignored",
       {1, 2, 3, 0x80, 4, 5, 6, 0},
       Bytes{0, 0, 0, 0, 0, 0, 0, 0},
       Bytes{3, 2, 1, 0x80, 6, 5, 4, 0},
       false},
      {"one non-zero alpha anywhere keeps the alpha everywhere",
       {1, 2, 3, 0, 4, 5, 6, 1},
       std::nullopt,
       Bytes{3, 2, 1, 0, 6, 5, 4, 1},
       false},
      {"no alpha: black mask opaque, white mask transparent",
       {10, 20, 30, 0, 40, 50, 60, 0},
       Bytes{0, 9, 9, 9, 0xFF, 0, 0, 0},
       Bytes{30, 20, 10, 255, 60, 50, 40, 0},
       true},
      {"only the mask pixel's first byte counts",
       {1, 1, 1, 0, 2, 2, 2, 0},
       Bytes{0, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
       Bytes{1, 1, 1, 255, 2, 2, 2, 0},
       true},
      {"shorter mask: the rest keeps alpha 0",
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       Bytes{0, 0, 0, 0},
       Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0},
       true},
      {"longer mask: extra pixels unused",
       {1, 2, 3, 0},
       Bytes{0, 0, 0, 0, 0, 0, 0, 0},
       Bytes{3, 2, 1, 255},
       true},
      {"no alpha and the mask cannot be read: no icon",
       {1, 2, 3, 0},
       std::nullopt,
       std::nullopt,
       true},
      {"rows stay top to bottom",
       {1, 0, 0, 9, 2, 0, 0, 9, 3, 0, 0, 9, 4, 0, 0, 9},
       std::nullopt,
       Bytes{0, 0, 1, 9, 0, 0, 2, 9, 0, 0, 3, 9, 0, 0, 4, 9},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool read = false;
    auto result = icon_rgba(c.bgra, [&]() -> std::optional<Bytes> {
      read = true;
      return c.mask;
    });
    EXPECT_EQ(result, c.rgba);
    EXPECT_EQ(read, c.mask_read);
  }
}

TEST(IconPixels, IconSideFallsBackTo32) {
  struct Case {
    int metric;
    std::uint32_t side;
  };
  const Case kCases[] = {{32, 32}, {48, 48}, {1, 1}, {0, 32}, {-1, 32}, {-2147483647 - 1, 32}};
  for (const auto& c : kCases) EXPECT_EQ(icon_side(c.metric), c.side) << c.metric;
}

TEST(IconPixels, LacksAlphaLooksOnlyAtTheFourthByte) {
  EXPECT_TRUE(lacks_alpha(Bytes{0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}));
  EXPECT_FALSE(lacks_alpha(Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(lacks_alpha(Bytes{}));
}

}  // namespace
}  // namespace dornavik::config
