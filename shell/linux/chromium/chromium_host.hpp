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
#include "shell/linux/chromium/host_settings.hpp"
#include "shell/linux/chromium/page_gate.hpp"
#include "shell/linux/chromium/target_table.hpp"

namespace dornavik::shell::linux_platform {
class PollLoop;
}

namespace dornavik::shell::chromium {

class ChromiumHost final : public Host {
 public:
  // The browser's pipe is read on `loop`, which the host posts its tasks to and which must
  // outlive it.
  ChromiumHost(linux_platform::PollLoop& loop, HostSettings settings);
  ~ChromiumHost() override;

  std::expected<std::shared_ptr<Window>, Error> create_window(WindowSettings spec,
                                                              WebviewHandlers handlers) override;
  void shutdown() override;

 private:
  // The tests drive the browser over the host's own pipe
  // (tests/shell/linux/chromium/chromium_test_peer.hpp).
  friend class ChromiumTestPeer;

  // The set-up's commands of one web view, sent and not yet answered.
  struct SentSetUp {
    std::vector<cdp::Pending<void>> steps;
    // The step that puts the interception in place, after which an early navigation may go.
    std::size_t interception = 0;
    // The browser-wide watch of new pages, with the first window only.
    std::vector<cdp::Pending<void>> watching;
    cdp::Pending<cdp::browser::WindowId> window;
    // The page's frame sizes, measured in the page.
    cdp::Pending<nlohmann::json> frame;
    // The start address is asked for as soon as the interception is in place.
    bool navigate_early = false;
  };

  // The record's rows this host cannot honour refuse the window (window_record_check.hpp); so
  // do the browser-wide rows of a later window that differ from the first's, which started the
  // one browser every window shares. Gives the line naming what is left to the browser.
  std::expected<std::string, Error> check_record(const WindowSettings& spec, bool first);
  std::expected<std::string, Error> launch(const WindowSettings& spec);
  std::expected<std::string, Error> open_target();
  // Sends everything a web view needs before its first document loads; the browser-wide watch
  // of new pages too with the `first` window.
  SentSetUp send_set_up(const ChromiumWebview& webview, const WindowSettings& spec, bool first);
  // Waits for the set-up's answers and navigates to the start address (as soon as the
  // interception is in place, when that may be early).
  std::expected<void, Error> await_set_up_and_navigate(SentSetUp& sent, const std::string& session,
                                                       const WindowSettings& spec);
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

  linux_platform::PollLoop& loop_;
  PostTask post_;
  HostSettings settings_;
  std::optional<BrowserProcess> process_;
  std::shared_ptr<DevtoolsPipe> pipe_;

  // Whether documents wait at their first script for the rule (preloading could not be switched
  // off in the profile). Set at launch, before any window.
  bool commit_guard_ = true;
  // The browser's profile folder, when it is ours to know. Set at launch.
  std::optional<std::filesystem::path> user_data_folder_;
  // The first window's record, whose browser-wide rows the browser was started with.
  std::optional<WindowSettings> first_record_;
  // Written by the loop, read and written by the thread that reads the pipe.
  TargetTable targets_;
  // Shared with tasks on the loop, which may run after the host has let the browser go.
  std::shared_ptr<PageGate> gate_ = std::make_shared<PageGate>();
};

}  // namespace dornavik::shell::chromium
