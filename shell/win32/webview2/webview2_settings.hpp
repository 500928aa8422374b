// The web view settings of a window, put to WebView2 through the interface version that carries
// each one: a runtime too old for a version skips that version's settings and keeps the rest.
#pragma once

#include <WebView2.h>

#include <string_view>
#include <vector>

#include "shell/window_settings.hpp"

namespace dornavik::shell::webview2 {

struct SettingsOutcome {
  // Settings whose interface version the runtime does not offer, by WebView2's property name.
  std::vector<std::string_view> unsupported;
  // Settings the runtime refused although it offers them.
  std::vector<std::string_view> failed;
};

SettingsOutcome apply_webview_settings(ICoreWebView2Settings* settings,
                                       ICoreWebView2Controller* controller,
                                       const WebviewSettings& wanted);

}  // namespace dornavik::shell::webview2
