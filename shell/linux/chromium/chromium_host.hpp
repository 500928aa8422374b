// The Linux host: windows with web views in a Chromium browser driven over its DevTools pipe.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/host.hpp"
#include "shell/linux/chromium/browser_process.hpp"
#include "shell/linux/chromium/cdp/browser.hpp"
#include "shell/linux/chromium/cdp/command.hpp"
#include "shell/linux/chromium/cdp/fetch.hpp"
#include "shell/linux/chromium/cdp/target.hpp"
#include "shell/linux/chromium/chromium_webview.hpp"
#include "shell/linux/chromium/devtools_pipe.hpp"
#include "shell/linux/chromium/page_gate.hpp"
#include "shell/linux/chromium/platform_settings.hpp"
#include "shell/linux/chromium/target_table.hpp"

namespace dornavik::shell::linux_host {
class PollLoop;
}

namespace dornavik::shell::chromium {

class ChromiumHost final : public Host {
 public:
  // The browser's pipe is read on `loop`, which the host posts its tasks to and which must
  // outlive it.
  ChromiumHost(linux_host::PollLoop& loop, PlatformSettings settings);
  ~ChromiumHost() override;

  std::expected<std::shared_ptr<Window>, Error> create_window(WindowSettings spec,
                                                              WebviewHandlers handlers) override;
  void shutdown() override;

  // The web view of a window, for those who need more than the window's port.
  std::shared_ptr<ChromiumWebview> find_webview(std::string_view label) const;
  // The ids of the browser's open pages, ours and any other (diagnostics and tests).
  std::vector<std::string> page_targets();
  // The browser's process id, -1 before the first window.
  pid_t browser_pid() const { return process_ ? process_->pid() : -1; }

 private:
  std::expected<std::string, Error> launch(const WindowSettings& spec);
  std::expected<std::string, Error> open_target();
  // Everything a web view needs before its first document loads, and the navigation to its
  // start address; the browser-wide watch of new pages too with the `first` window.
  std::expected<void, Error> prepare_and_navigate(ChromiumWebview& webview,
                                                  const WindowSettings& spec, bool first);
  // `frame`: the page's frame sizes, measured in the page.
  void set_inner_size(const cdp::Result<cdp::browser::WindowId>& window,
                      const cdp::Result<nlohmann::json>& frame, const WindowSettings& spec);
  void on_event(Event event);
  void on_attached(const cdp::target::AttachedToTarget& attached,
                   const std::string& parent_session);
  // A frame or worker of one of our pages (or a worker of the browser's): its ipc requests are
  // intercepted as the page's, its own frames and workers watched in turn.
  void watch_child(const std::string& session, const std::string& parent_session,
                   const std::string& type, bool waiting);
  // A new page: held at the gate unless it is one of our windows, its address remembered.
  void on_target_created(const cdp::target::TargetInfo& info);
  void on_browser_closed();
  void on_browser_request_paused(const cdp::fetch::RequestPaused& paused);
  // Waits for the answer as long as start-up waits for the browser.
  template <typename T>
  cdp::Result<T> call(cdp::Command<T> command);

  linux_host::PollLoop& loop_;
  PostTask post_;
  PlatformSettings settings_;
  std::optional<BrowserProcess> process_;
  std::shared_ptr<DevtoolsPipe> pipe_;

  // Whether documents wait at their first script for the rule (preloading could not be switched
  // off in the profile). Set at launch, before any window.
  bool commit_guard_ = true;
  // The browser's profile folder, when it is ours to know. Set at launch.
  std::optional<std::filesystem::path> user_data_folder_;
  // Written by the loop, read and written by the thread that reads the pipe.
  TargetTable targets_;
  // Shared with tasks on the loop, which may run after the host has let the browser go.
  std::shared_ptr<PageGate> gate_ = std::make_shared<PageGate>();
};

}  // namespace dornavik::shell::chromium
