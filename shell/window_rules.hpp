// What the program decides about a web view's navigations and new-window requests.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "url/url.hpp"

namespace dornavik::shell {

enum class NewWindowAnswer {
  allow,  // the web view opens its own pop-up window
  deny,   // no window: the request is marked handled and nothing opens
};

// What a new-window request carries besides its address: the position and size hints, in
// logical pixels, when the page gave them, and whether the user started it.
struct WindowFeatures {
  std::optional<double> x, y, width, height;
  // A click or key press of the user led to the request (Chromium's userGesture, WebView2's
  // IsUserInitiated); a script acting on its own gives false, as a pop-up blocker sees it.
  bool user_gesture = false;
};

// Whether an address text names the http or https scheme (ASCII case-insensitive, leading
// C0 controls and spaces skipped as the URL parser would). Such an address that does not parse
// must not be left to the web view, which loads addresses the URL Standard rejects.
constexpr bool names_web_scheme(std::string_view address) {
  std::size_t start = 0;
  while (start < address.size() && static_cast<unsigned char>(address[start]) <= 0x20) ++start;
  std::string_view rest = address.substr(start);
  auto starts_with = [&](std::string_view scheme) {
    if (rest.size() <= scheme.size() || rest[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = rest[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return starts_with("http") || starts_with("https");
}

// true lets the top-level navigation go on; false cancels it and the page stays.
using NavigationRule = std::function<bool(const url::Url&)>;
using NewWindowRule = std::function<NewWindowAnswer(const url::Url&, const WindowFeatures&)>;

}  // namespace dornavik::shell
