// The position and size hints of a window.open call, as Chromium reports its feature list.
#pragma once

#include <string>
#include <vector>

#include "shell/window_rules.hpp"

namespace dornavik::shell::chromium {

// Items such as "left=10" or "width=300"; names as the HTML standard reads them (left/screenx,
// top/screeny, width/innerwidth, height/innerheight), other items and non-numbers ignored.
WindowFeatures parse_window_features(const std::vector<std::string>& items);

}  // namespace dornavik::shell::chromium
