#include "shell/win32/win32_platform.hpp"

#include <objbase.h>
#include <ole2.h>

#include <utility>

#include "shell/fail_fast.hpp"
#include "shell/host.hpp"
#include "shell/log.hpp"
#include "shell/win32/dpi_awareness.hpp"
#include "shell/win32/folders.hpp"
#include "shell/win32/icons.hpp"
#include "shell/win32/message_loop.hpp"
#include "shell/win32/named_thread.hpp"
#include "shell/win32/system_error.hpp"
#include "shell/win32/system_opener.hpp"
#include "shell/win32/system_random.hpp"
#include "shell/win32/thread_name.hpp"
#include "shell/win32/webview2/webview2_loader.hpp"

namespace dornavik::shell::win32 {

namespace {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(PlatformParts parts) : parts_(std::move(parts)) {}

  std::ptrdiff_t read_random(void* buffer, std::size_t size) override {
    return read_system_random(buffer, size);
  }

  std::expected<void, std::string> run_on_named_thread(std::string_view name,
                                                       std::size_t stack_size,
                                                       std::function<void()> work) override {
    return win32::run_on_named_thread(name, stack_size, std::move(work));
  }

  // The loop's thread is the program's window thread: a single-threaded apartment for the life
  // of the process, as WebView2 requires of the thread that creates it, and with OLE, which its
  // drag and drop uses; made before the thread has any window.
  std::expected<LoopAndHost, Error> make_loop_and_host() override {
    name_this_thread(L"main");
    HRESULT ole = OleInitialize(nullptr);
    if (ole == RPC_E_CHANGED_MODE) {
      fail_fast(
          "the main thread is already a multi-threaded COM apartment; the web view needs a "
          "single-threaded one");
    }
    if (FAILED(ole))
      fail_fast("cannot initialise OLE on the main thread: " + describe_hresult(ole));
    auto loop = MessageLoop::create();
    if (!loop) return std::unexpected(Error{"cannot create the main thread's message window"});
    MessageLoop* raw = loop.get();
    post_ = [raw](std::function<void()> task) { raw->post(std::move(task)); };
    // Once, as the program's one loop starts: from here on the program has a window to close.
    register_for_restart(parts_.register_restart);
    std::unique_ptr<Host> host;
    if (parts_.make_host) host = parts_.make_host(post_);
    return LoopAndHost{std::move(loop), std::move(host)};
  }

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
    // Standard error says which it was: a broken installation of the program, not of WebView2.
    auto loader = webview2::WebView2Loader::beside_executable();
    if (!loader) {
      log_line("WebView2Loader.dll is missing beside the program");
      return RuntimeCheck{};
    }
    return RuntimeCheck{.found = loader->runtime_version()};
  }

  void report_missing_runtime() override {
    SystemOpener opener;
    show_missing_runtime_dialog(parts_.task_dialog, [&opener](std::string_view address) {
      // A browser that does not start shows its own message, if any; the dialog stays.
      static_cast<void>(opener.open(address, std::nullopt));
    });
  }

  // Hand-outs run on the loop, after whatever event asked for them has returned.
  std::shared_ptr<Opener> make_opener() override { return std::make_shared<SystemOpener>(post_); }

 private:
  PlatformParts parts_;
  PostTask post_;
};

}  // namespace

std::unique_ptr<Platform> make_win32_platform(PlatformParts parts) {
  return std::make_unique<Win32Platform>(std::move(parts));
}

}  // namespace dornavik::shell::win32
