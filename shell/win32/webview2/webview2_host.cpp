// The WebView2 host: each window is a main window of the platform with a WebView2 web view in
// its client area. The web view follows the window (size, focus, close) by itself.
#include "shell/win32/webview2/webview2_host.hpp"

#include <utility>
#include <vector>

#include "shell/win32/main_window.hpp"
#include "shell/win32/webview2/webview2_environment.hpp"
#include "shell/win32/webview2/webview2_webview.hpp"

namespace dornavik::shell::webview2 {

using win32::MainWindow;
using win32::MainWindowEvents;

namespace {

class Webview2Host final : public Host {
 public:
  explicit Webview2Host(PostTask post) : post_(std::move(post)) {}
  ~Webview2Host() override { shutdown(); }

  std::expected<std::shared_ptr<Window>, Error> create_window(WindowSettings settings,
                                                              WebviewHandlers handlers) override {
    if (!factory_) {
      auto factory = loader_environment_factory();
      if (!factory) return std::unexpected(factory.error());
      factory_ = std::move(*factory);
    }
    auto window = MainWindow::create(settings, MainWindowEvents{});
    if (!window) return std::unexpected(window.error());
    auto webview = Webview2Webview::create((*window)->handle(), settings, std::move(handlers),
                                           post_, factory_);
    if (!webview) return std::unexpected(webview.error());  // the window closes with its owner
    windows_.push_back(std::move(*window));
    return std::shared_ptr<Window>(*std::move(webview));
  }

  void shutdown() override {
    // The windows still open go first; their web views end with them.
    windows_.clear();
  }

 private:
  PostTask post_;
  EnvironmentFactory factory_;
  std::vector<std::unique_ptr<MainWindow>> windows_;
};

}  // namespace

std::unique_ptr<Host> make_webview2_host(PostTask post) {
  return std::make_unique<Webview2Host>(std::move(post));
}

}  // namespace dornavik::shell::webview2
