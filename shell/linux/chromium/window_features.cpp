#include "shell/linux/chromium/window_features.hpp"

#include <cctype>
#include <charconv>
#include <string_view>

namespace dornavik::shell::chromium {

namespace {

std::optional<double> number(std::string_view text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

WindowFeatures parse_window_features(const std::vector<std::string>& items) {
  WindowFeatures features;
  for (const auto& item : items) {
    auto equals = item.find('=');
    if (equals == std::string::npos) continue;
    std::string name = item.substr(0, equals);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto value = number(std::string_view(item).substr(equals + 1));
    if (!value) continue;
    if (name == "left" || name == "screenx") {
      features.x = value;
    } else if (name == "top" || name == "screeny") {
      features.y = value;
    } else if (name == "width" || name == "innerwidth") {
      features.width = value;
    } else if (name == "height" || name == "innerheight") {
      features.height = value;
    }
  }
  return features;
}

}  // namespace dornavik::shell::chromium
