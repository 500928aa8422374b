// What the program decides about a web view's navigations and new-window requests.
#pragma once

#include <functional>
#include <optional>

#include "url/url.hpp"

namespace dornavik::shell {

enum class NewWindowAnswer {
  allow,   // the web view opens its own pop-up window
  create,  // a window prepared by the caller
  deny,    // no window: the request is marked handled and nothing opens
};

// Position and size hints of a new-window request, in logical pixels, when the page gave them.
struct WindowFeatures {
  std::optional<double> x, y, width, height;
};

// true lets the top-level navigation go on; false cancels it and the page stays.
using NavigationRule = std::function<bool(const url::Url&)>;
using NewWindowRule = std::function<NewWindowAnswer(const url::Url&, const WindowFeatures&)>;

}  // namespace dornavik::shell
