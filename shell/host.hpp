// What the application shell needs of a platform's windows: windows with web views, made from one
// settings record, reporting what their web views see. Everything else a platform provides is in
// shell/platform.hpp.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/protocol_endpoint.hpp"
#include "shell/error.hpp"
#include "shell/platform.hpp"
#include "shell/window_manager.hpp"
#include "shell/window_rules.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell {

// Answers a request to the ipc address (bridge::kIpcAddress); one-shot, callable from any thread.
using IpcReply = bridge::HttpAnswerSink;

// What the web view reports, each on the loop thread. Addresses come as the web view's text;
// parsing them is the shell's job, not the host's.
// The web view that calls passes itself, so that the bridge answers it without looking it up.
struct WebviewHandlers {
  std::function<void(std::shared_ptr<bridge::WebviewPort> caller, bridge::HttpRequest, IpcReply)>
      ipc_request;
  std::function<void(std::shared_ptr<bridge::WebviewPort> caller, std::string text,
                     std::string document_url)>
      web_message;
  // A navigation of the top-level document about to start; false cancels it.
  std::function<bool(std::string_view address)> navigation;
  std::function<NewWindowAnswer(std::string_view address, const WindowFeatures&)> new_window;
  // The window is gone (closed by the user, or its browser ended).
  std::function<void()> closed;
};

class Host {
 public:
  virtual ~Host() = default;

  // On the loop thread. Returns once the window shows and its start address is loading.
  virtual std::expected<std::shared_ptr<Window>, Error> create_window(WindowSettings settings,
                                                                      WebviewHandlers handlers) = 0;
  // Closes what is still open; after the loop has ended.
  virtual void shutdown() = 0;
};

}  // namespace dornavik::shell
