#include <string>
#include <utility>

#include "src/main_window.hpp"
#include "src/navigation_rules.hpp"

namespace dornavik::program {

shell::WindowSettings main_window_settings(const url::Url& start,
                                           std::optional<config::IconImage> icon) {
  return shell::WindowSettings{
      .label = std::string(kMainWindowLabel),
      .title = std::string(kMainWindowTitle),
      .window_class = std::string(kWindowClass),
      .width = kInnerWidth,
      .height = kInnerHeight,
      .min_size = std::pair(kMinInnerWidth, kMinInnerHeight),
      .icon = std::move(icon),
      .start_address = std::string(start.href()),
      .webview = kMainWebviewSettings,
      .additional_browser_arguments = std::string(kBrowserArguments),
      .data_folder = std::nullopt,
      .scripts = {},
  };
}

std::expected<void, shell::Error> set_up_main_window(shell::AppHandle app) {
  const config::ServiceAddresses& service = app.context().config.build.service;
  // Each rule holds its own handle: the web view owns the rules and may outlive this step.
  shell::WindowBuilder builder(
      app, main_window_settings(service.start, app.context().default_window_icon));
  builder
      .on_navigation([handle = app, host = service.host](const url::Url& url) {
        return decide_navigation(url, host, handle.opener());
      })
      .on_new_window([handle = app](const url::Url& url, const shell::WindowFeatures& features) {
        return decide_new_window(url, features, handle.opener());
      });
  return builder.build();
}

}  // namespace dornavik::program
