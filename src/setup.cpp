#include <string>
#include <utility>

#include "config/service_host.hpp"
#include "shell/fail_fast.hpp"
#include "src/main_window.hpp"
#include "src/navigation_rules.hpp"
#include "src/start_address.hpp"

namespace dornavik::program {

std::expected<void, shell::Error> set_up_main_window(shell::AppHandle app) {
  // Each rule holds its own handle: the web view owns the rules and may outlive this step.
  shell::AppHandle navigation_app = app;
  shell::AppHandle new_window_app = app;

  auto start = url::parse(start_address());
  if (!start) {
    // A constant that does not parse is a fault of the build, not of the user's machine.
    shell::fail_fast("start address does not parse as a URL: " + start_address());
  }

  shell::WindowBuilder builder(std::move(app), std::string{kMainWindowLabel}, *std::move(start));
  builder.title(std::string{kMainWindowTitle})
      .inner_size(kInnerWidth, kInnerHeight)
      .min_inner_size(kMinInnerWidth, kMinInnerHeight)
      .on_navigation([handle = std::move(navigation_app)](const url::Url& url) {
        return decide_navigation(url, config::kServiceHost, handle.opener());
      })
      .on_new_window([handle = std::move(new_window_app)](const url::Url& url,
                                                          const shell::WindowFeatures& features) {
        return decide_new_window(url, features, handle.opener());
      });
  return builder.build();
}

}  // namespace dornavik::program
