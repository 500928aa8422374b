// Everything a host platform implements, in one place: a third platform copies a folder beside
// shell/linux/ and shell/win32/, implements what is declared here, and touches nothing else of
// the shell. One implementation per platform lives in its own folder; the executable links the
// one CMake picks, and tests hand the shell a fake of their own.
//
// Threads, said once for every member below:
//   loop thread  the thread inside EventLoop::run; every member not marked otherwise runs there.
//   any thread   safe to call from any thread, the loop thread included.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "config/context.hpp"
#include "shell/engine_questions.hpp"
#include "shell/error.hpp"
#include "shell/folder_path.hpp"
#include "shell/opener.hpp"
#include "shell/window_rules.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell {

// Runs a task on the loop thread; callable from any thread.
using PostTask = std::function<void(std::function<void()>)>;

// The loop the shell runs on its main thread. Tasks run one at a time on the loop thread, in the
// order posted (so in order per posting thread).
class EventLoop {
 public:
  using Task = std::function<void()>;
  virtual ~EventLoop() = default;

  // Any thread. A task posted after the loop has ended is dropped.
  virtual void post(Task task) = 0;
  // Any thread. Ends the loop with `code` once the running task returns; the first call decides
  // the code.
  virtual void quit(int code) = 0;
  // Makes the calling thread the loop thread until quit; returns the code given to quit.
  virtual int run() = 0;
};

// Answers a request to the ipc address (bridge::kIpcAddress): any thread, once; released
// unanswered, it fails the request.
using bridge::IpcReply;

// A host's web view, as the bridge sees it, is a bridge::WebviewPort (bridge/invoke.hpp): its
// labels are read from any thread, and evaluate_script, callable from any thread, hands the text
// to the web view's own thread.

// What the web view reports, each on the loop thread. Addresses come as the web view's text;
// parsing them, and deciding, is the shell's policy's job (shell/policy.hpp), not the host's.
// The web view that calls passes itself, so that the bridge answers it without looking it up.
struct WebviewHandlers {
  std::function<void(std::shared_ptr<bridge::WebviewPort> caller, bridge::HttpRequest, IpcReply)>
      ipc_request;
  std::function<void(std::shared_ptr<bridge::WebviewPort> caller, std::string text,
                     std::string document_url)>
      web_message;
  // Every question the engine asks (shell/engine_questions.hpp), answered by the shell's policy;
  // the host applies the answer and decides nothing of its own. Unset: every question is
  // answered as the engine would by default.
  std::function<Answer(const Question&)> ask;
  // The window is gone (closed by the user, or its browser ended).
  std::function<void()> closed;
};

// A native window with its web view, as a host made it.
class Window {
 public:
  virtual ~Window() = default;
  // Any thread.
  virtual std::string_view label() const = 0;
  // Any thread.
  virtual std::shared_ptr<bridge::WebviewPort> webview() = 0;
  // Asks the window to close; the host reports the close (WebviewHandlers::closed) when it has
  // happened.
  virtual void close() = 0;
};

// The windows with web views.
class Host {
 public:
  virtual ~Host() = default;

  // Returns once the window shows and its start address is loading.
  virtual std::expected<std::shared_ptr<Window>, Error> create_window(WindowSettings settings,
                                                                      WebviewHandlers handlers) = 0;
  // Closes what is still open; after the loop has ended, on the thread that ran it.
  virtual void shutdown() = 0;
};

// The loop and the host that runs on it, made together: a host posts to, and may wait on, the
// very loop it comes with. The host is ended before the loop.
struct LoopAndHost {
  std::unique_ptr<EventLoop> loop;
  std::unique_ptr<Host> host;
};

// What the platform found of the web view runtime.
struct RuntimeCheck {
  // What names the runtime found: its version where the engine reports one before it starts
  // (WebView2), else where it is (a browser on Linux). Absent when no runtime is installed for
  // this user.
  std::optional<std::string> found;
};

// Everything else a platform provides.
class Platform {
 public:
  virtual ~Platform() = default;

  // Any thread. The system's cryptographic random source, shaped as the bridge's RandomRead
  // wants it: fills up to `size` bytes; returns the count, or -1 with errno set. The invoke key is
  // drawn from it.
  virtual std::ptrdiff_t read_random(void* buffer, std::size_t size) = 0;
  // Before the loop exists. Runs `work` on a new thread named `name` (cut to what the system
  // keeps) with a stack of `stack_size` bytes, and waits for it to finish. The error is the
  // system's description of why the thread could not be started; `work` has not run then.
  virtual std::expected<void, std::string> run_on_named_thread(std::string_view name,
                                                               std::size_t stack_size,
                                                               std::function<void()> work) = 0;
  // Once a process, before the loop and any window exist.
  virtual void declare_dpi_awareness() = 0;
  // On the thread that builds the application, which becomes the loop thread. The error says
  // why the platform has neither; a host may be absent only where a platform has none to give.
  virtual std::expected<LoopAndHost, Error> make_loop_and_host() = 0;
  // On the context's own thread. The executable's own default window icon as RGBA; absent where
  // the platform keeps none.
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
};

// The platform this executable was built for; each platform folder has one make_platform.cpp.
std::unique_ptr<Platform> make_platform();

// Free functions, because they are called from any thread and where no platform object is at
// hand, fail-fast included. Each platform folder implements them; declared in their own headers:
//   shell/fail_fast.hpp      fail_fast
//   shell/standard_error.hpp write_standard_error
//   shell/log.hpp            log_line (portable, over write_standard_error)

}  // namespace dornavik::shell
