// What the tests reach of the Chromium host and its web views beyond the host's contract: the
// browser driven over the host's own pipe, as the user, a crash or a diagnostic would.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/chromium/cdp/command.hpp"
#include "shell/linux/chromium/cdp/runtime.hpp"
#include "shell/linux/chromium/cdp/target.hpp"
#include "shell/linux/chromium/chromium_host.hpp"
#include "shell/linux/chromium/chromium_webview.hpp"

namespace dornavik::shell::chromium {

class ChromiumTestPeer {
 public:
  // The ids of the browser's open pages, ours and any other. On the loop thread.
  static std::vector<std::string> page_targets(ChromiumHost& host) {
    std::vector<std::string> pages;
    if (!host.pipe_) return pages;
    auto targets = cdp::call(*host.pipe_, cdp::target::get_targets(), std::chrono::seconds(30));
    if (!targets) return pages;
    for (const auto& info : *targets) {
      if (info.type == "page") pages.push_back(info.target_id);
    }
    return pages;
  }

  // Whether documents wait at their guard for the rule (preloading could not be switched off).
  static bool commit_guard_on(const ChromiumHost& host) { return host.commit_guard_; }

  // The browser's process id, -1 before the first window.
  static pid_t browser_pid(const ChromiumHost& host) {
    return host.process_ ? host.process_->pid() : -1;
  }

  // Any thread: the value of the expression in the top-level document (promises awaited);
  // `user_gesture` runs it as if the user had just clicked.
  static std::future<Reply> evaluate_for_result(ChromiumWebview& webview, std::string expression,
                                                bool user_gesture = false) {
    return cdp::request(*webview.pipe_, cdp::runtime::evaluate_to_value(
                                            webview.session(), std::move(expression),
                                            {.await_promise = true, .user_gesture = user_gesture}));
  }

  // Any thread: a mouse click at (x, y) of the page (in its CSS pixels), as the user would make
  // it. `modifiers` as the DevTools input events take them (Alt 1, Ctrl 2, Meta 4, Shift 8);
  // `button` "left", "middle" or "right".
  static std::future<Reply> click(ChromiumWebview& webview, double x, double y, int modifiers,
                                  std::string_view button) {
    auto mouse = [&](std::string_view type) {
      return cdp::Command<void>{"Input.dispatchMouseEvent",
                                {{"type", type},
                                 {"x", x},
                                 {"y", y},
                                 {"modifiers", modifiers},
                                 {"button", button},
                                 {"clickCount", 1}},
                                webview.session(),
                                cdp::nothing_to_read};
    };
    cdp::send(*webview.pipe_, mouse("mousePressed"));
    return cdp::request(*webview.pipe_, mouse("mouseReleased"));
  }

  // Any thread: ends the page's renderer as a crash would; no reply comes.
  static void crash_renderer(ChromiumWebview& webview) {
    cdp::send(*webview.pipe_, cdp::Command<void>{"Page.crash", nlohmann::json::object(),
                                                 webview.session(), cdp::nothing_to_read});
  }
};

}  // namespace dornavik::shell::chromium
