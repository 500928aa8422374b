// What the application shell needs of a platform: windows with web views, and a few facts.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/invoke.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "shell/error.hpp"
#include "shell/opener.hpp"
#include "shell/window_manager.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell {

// Answers a request to http://ipc.localhost/...; one-shot, callable from any thread.
using IpcReply = bridge::HttpAnswerSink;

// What the web view reports, each on the loop thread. Addresses come as the web view's text;
// parsing them is the shell's job, not the host's.
struct WebviewHandlers {
  std::function<void(bridge::HttpRequest, IpcReply)> ipc_request;
  std::function<void(std::string text, std::string document_url)> web_message;
  // A navigation of the top-level document about to start; false cancels it.
  std::function<bool(std::string_view address)> navigation;
  std::function<NewWindowAnswer(std::string_view address, const WindowFeatures&)> new_window;
  // The window is gone (closed by the user, or its browser ended).
  std::function<void()> closed;
};

struct WebviewSpec {
  std::string label;
  std::string title;
  double width = 800, height = 600;  // logical pixels, client area
  std::optional<std::pair<double, double>> min_size;
  std::string start_address;
  // Prepared profile folder; absent when none could be chosen.
  std::optional<std::filesystem::path> data_folder;
  // Run before the page's scripts in the top-level document only, in this order.
  std::vector<std::string> scripts;
  // Command-line text in the form WebView2 takes it.
  std::string additional_browser_arguments;
};

using PostTask = std::function<void(std::function<void()>)>;

class Host {
 public:
  virtual ~Host() = default;

  // Called once per process, when the event loop is created, before any window exists.
  virtual void declare_dpi_awareness() = 0;
  // The user's local application data folder, if the system names one.
  virtual std::optional<std::filesystem::path> local_data_folder() const = 0;
  // On the loop thread. Returns once the window shows and its start address is loading.
  virtual std::expected<std::shared_ptr<Window>, Error> create_window(WebviewSpec spec,
                                                                      WebviewHandlers handlers) = 0;
  // Closes what is still open; after the loop has ended.
  virtual void shutdown() = 0;
};

// The platform's host; `post` runs a task on the loop thread.
std::unique_ptr<Host> make_platform_host(PostTask post);
// The platform's system opener.
std::shared_ptr<Opener> make_system_opener();

}  // namespace dornavik::shell
