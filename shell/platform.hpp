// Everything a host platform provides besides its windows with web views. One implementation
// per platform lives in its own folder (shell/linux/, shell/win32/); the executable links the
// one CMake picks, and tests hand the shell a fake of their own.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/context.hpp"
#include "shell/error.hpp"
#include "shell/folder_path.hpp"
#include "shell/opener.hpp"

namespace dornavik::shell {

class Host;
using PostTask = std::function<void(std::function<void()>)>;

// The loop the shell runs on its main thread. Posting is callable from any thread; tasks run
// one at a time on the loop thread, in the order posted.
class EventLoop {
 public:
  using Task = std::function<void()>;
  virtual ~EventLoop() = default;

  // A task posted after the loop has ended is dropped.
  virtual void post(Task task) = 0;
  // Ends the loop with `code` once the running task returns; the first call decides the code.
  virtual void quit(int code) = 0;
  // Runs on the calling thread until quit; returns the code given to quit.
  virtual int run() = 0;
  virtual bool on_loop_thread() const = 0;
};

// What the platform found of the web view runtime.
struct RuntimeCheck {
  // The runtime's version text; absent when no runtime is installed for this user.
  std::optional<std::string> version;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The system's cryptographic random source, shaped as the bridge's RandomRead wants it: fills
  // up to `size` bytes; returns the count, or -1 with errno set. The invoke key is drawn from it.
  virtual std::ptrdiff_t read_random(void* buffer, std::size_t size) = 0;
  // Runs `work` on a new thread named `name` (cut to what the system keeps) with a stack of
  // `stack_size` bytes, and waits for it to finish. The error is the system's description of why
  // the thread could not be started; `work` has not run then.
  virtual std::expected<void, std::string> run_on_named_thread(std::string_view name,
                                                               std::size_t stack_size,
                                                               std::function<void()> work) = 0;
  virtual std::unique_ptr<EventLoop> make_event_loop() = 0;
  // Called once a process, when the first loop is created, before any window exists.
  virtual void declare_dpi_awareness() = 0;
  // The executable's own default window icon as RGBA; absent where the platform keeps none.
  // Runs on the context thread.
  virtual std::optional<config::IconImage> default_window_icon() = 0;
  // The user's local application data folder, if the system names one.
  virtual std::optional<FolderPath> local_data_folder() = 0;
  // Uses the folder as it is when something exists at that path; otherwise creates it with
  // every missing parent. (shell/profile_folder.hpp has the portable form.)
  virtual std::expected<FolderPath, Error> prepare_profile_folder(const FolderPath& folder) = 0;
  // Asked before a web view is made, and before its profile folder is prepared.
  virtual RuntimeCheck check_webview_runtime() = 0;
  // Tells the user that the runtime is missing; returns when the user dismisses the message.
  virtual void report_missing_runtime() = 0;
  virtual std::shared_ptr<Opener> make_opener() = 0;
  // The host of windows with web views; `post` runs a task on the loop thread.
  virtual std::unique_ptr<Host> make_host(PostTask post) = 0;
};

// The platform this executable was built for.
std::unique_ptr<Platform> make_platform();

// Free functions, because they are called from any thread and where no platform object is at
// hand, fail-fast included. Declared in their own headers:
//   shell/fail_fast.hpp      fail_fast
//   shell/log.hpp            log_line (portable, over write_standard_error)
//   shell/standard_error.hpp write_standard_error

}  // namespace dornavik::shell
