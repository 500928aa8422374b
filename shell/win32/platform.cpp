#include "shell/win32/platform.hpp"

#include <utility>

#include "shell/host.hpp"
#include "shell/win32/dpi_awareness.hpp"
#include "shell/win32/event_loop.hpp"
#include "shell/win32/folders.hpp"
#include "shell/win32/icons.hpp"
#include "shell/win32/system_opener.hpp"
#include "shell/win32/webview2_loader.hpp"

namespace dornavik::shell::win32 {

namespace {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(PlatformParts parts) : parts_(std::move(parts)) {}

  std::unique_ptr<EventLoop> make_event_loop() override { return MessageLoop::create(); }

  void declare_dpi_awareness() override { declare_process_dpi_awareness(); }

  std::optional<config::IconImage> default_window_icon() override {
    return win32::default_window_icon();
  }

  std::optional<FolderPath> local_data_folder() override { return local_app_data_folder(); }

  std::expected<FolderPath, Error> prepare_profile_folder(const FolderPath& folder) override {
    return prepare_folder(folder);
  }

  RuntimeCheck check_webview_runtime() override {
    // No loader beside the program is the same as no runtime: the user is told, not the system.
    auto loader = WebView2Loader::beside_executable();
    if (!loader) return RuntimeCheck{};
    return RuntimeCheck{loader->runtime_version()};
  }

  void report_missing_runtime() override {
    SystemOpener opener;
    show_missing_runtime_dialog(parts_.task_dialog, [&opener](std::string_view address) {
      // A browser that does not start shows its own message, if any; the dialog stays.
      static_cast<void>(opener.open(address, std::nullopt));
    });
  }

  std::shared_ptr<Opener> make_opener() override { return std::make_shared<SystemOpener>(); }

  std::unique_ptr<Host> make_host(PostTask post) override {
    if (!parts_.make_host) return nullptr;
    return parts_.make_host(std::move(post));
  }

 private:
  PlatformParts parts_;
};

}  // namespace

std::unique_ptr<Platform> make_win32_platform(PlatformParts parts) {
  return std::make_unique<Win32Platform>(std::move(parts));
}

}  // namespace dornavik::shell::win32
