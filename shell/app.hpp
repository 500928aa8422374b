// The application shell as the program sees it: assemble, build, run; windows with web views.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/context.hpp"
#include "shell/error.hpp"
#include "shell/fail_fast.hpp"
#include "shell/host.hpp"
#include "shell/opener.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/plugin.hpp"
#include "shell/window_rules.hpp"
#include "shell/window_settings.hpp"
#include "url/url.hpp"

namespace dornavik::shell {

namespace detail {
struct AppState;
}
class WindowManager;

// A cheap, copyable handle to the running application. Safe to copy to and use from any thread
// for post_task; everything else belongs to the loop thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}

  // Runs `task` on the loop thread. Tasks posted from one thread run in the order posted.
  void post_task(std::function<void()> task) const;
  // Ends the event loop with `code` once the running task returns.
  void exit(int code) const;

  // The system opener made available by the "opener" plugin; before that plugin is
  // initialised, an opener that refuses every address.
  Opener& opener() const;
  const config::AppContext& context() const;
  WindowManager& windows() const;
  Platform& platform() const;

  detail::AppState& state() const { return *state_; }

 private:
  std::shared_ptr<detail::AppState> state_;
};

// The program's set-up step, run once on the loop thread as soon as the loop is ready.
using SetupStep = std::function<std::expected<void, Error>(AppHandle)>;

class App;

// The application before it is built: plugins and the set-up step are added to it; the invoke
// key is drawn from the platform's random source when it is built.
class Assembly {
 public:
  Assembly();

  Assembly(Assembly&&) noexcept;
  Assembly& operator=(Assembly&&) noexcept;
  ~Assembly();

  // Refuses the reserved names "core" and "velqo", and a name already added.
  std::expected<void, Error> add_plugin(std::unique_ptr<Plugin> plugin);
  void set_setup(SetupStep step);

  // Draws the invoke key, declares the process's display-scaling awareness (once per process),
  // creates the platform's event loop and host, makes the page bridge with its built-in command
  // groups, then initialises the plugins in order.
  std::expected<App, Error> build(std::unique_ptr<Platform> platform,
                                  config::AppContext context) &&;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Runs the set-up step once the loop is ready (its error is a fail-fast "Failed to setup
  // app: error encountered during setup hook: ..."), dispatches until the loop ends, then ends
  // the process with the loop's exit code: 0 when the last window closed.
  [[noreturn]] void run() &&;
  // The same, returning the exit code instead of ending the process.
  int run_return() &&;

  AppHandle handle() const;

 private:
  friend class Assembly;
  App(std::shared_ptr<detail::AppState> state, SetupStep setup);
  std::shared_ptr<detail::AppState> state_;
  SetupStep setup_;
};

// Creates a window holding one web view of the same label, from a record the caller built whole.
// Its `scripts` are the window's own, run after the bridge's and the plugins'; its `data_folder`,
// when given, the web view's own profile folder instead of the application's; without an icon,
// the context's default window icon. The rules are the program's decisions, not the window's
// options, so they come beside the record.
class WindowBuilder {
 public:
  WindowBuilder(AppHandle app, WindowSettings settings);

  WindowBuilder& on_navigation(NavigationRule rule);
  WindowBuilder& on_new_window(NewWindowRule rule);

  // Checks the label and the web view runtime, prepares the profile folder, creates the native
  // window and its web view with the bridge attached, and starts loading the start address.
  std::expected<void, Error> build();

 private:
  AppHandle app_;
  WindowSettings settings_;
  NavigationRule navigation_rule_;
  NewWindowRule new_window_rule_;
};

}  // namespace dornavik::shell
