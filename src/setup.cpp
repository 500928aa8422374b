#include <string>
#include <utility>

#include "config/service_host.hpp"
#include "shell/fail_fast.hpp"
#include "shell/platform_constants.hpp"
#include "src/main_window.hpp"
#include "src/navigation_rules.hpp"
#include "src/start_address.hpp"

namespace dornavik::program {

shell::WindowSettings main_window_settings(const url::Url& start,
                                           std::optional<config::IconImage> icon) {
  return shell::WindowSettings{
      .label = std::string(kMainWindowLabel),
      .title = std::string(kMainWindowTitle),
      .window_class = std::string(shell::kDefaultWindowClass),
      .width = kInnerWidth,
      .height = kInnerHeight,
      .min_size = std::pair(kMinInnerWidth, kMinInnerHeight),
      .icon = std::move(icon),
      .start_address = std::string(start.href()),
      .webview = kMainWebviewSettings,
      .additional_browser_arguments = std::string(shell::kDefaultBrowserArguments),
      .data_folder = std::nullopt,
      .scripts = {},
  };
}

std::expected<void, shell::Error> set_up_main_window(shell::AppHandle app) {
  auto start = url::parse(start_address());
  if (!start) {
    // A constant that does not parse is a fault of the build, not of the user's machine.
    shell::fail_fast("start address does not parse as a URL: " + start_address());
  }

  // Each rule holds its own handle: the web view owns the rules and may outlive this step.
  shell::WindowBuilder builder(app,
                               main_window_settings(*start, app.context().default_window_icon));
  builder
      .on_navigation([handle = app](const url::Url& url) {
        return decide_navigation(url, config::kServiceHost, handle.opener());
      })
      .on_new_window([handle = app](const url::Url& url, const shell::WindowFeatures& features) {
        return decide_new_window(url, features, handle.opener());
      });
  return builder.build();
}

}  // namespace dornavik::program
