#include "shell/app.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "bridge/bridge.hpp"
#include "shell/app_state.hpp"
#include "shell/build_window.hpp"
#include "shell/log.hpp"

namespace dornavik::shell {

namespace {

// Names the shell keeps for its own command groups and scripts.
constexpr std::string_view kReservedPluginNames[] = {"core", "velqo"};

// Until the opener plugin is initialised, nothing can be opened.
class RefusingOpener final : public Opener {
 public:
  std::expected<void, Error> open(std::string_view, std::optional<std::string_view>) override {
    return std::unexpected(Error{"the opener plugin is not initialised", ENOSYS});
  }
};

}  // namespace

// ---- AppHandle

void AppHandle::post_task(std::function<void()> task) const {
  state_->loop->post(std::move(task));
}

void AppHandle::exit(int code) const {
  state_->loop->quit(code);
}

Opener& AppHandle::opener() const {
  static RefusingOpener refusing;
  return state_->opener ? *state_->opener : refusing;
}

const config::AppContext& AppHandle::context() const {
  return state_->context;
}

WindowManager& AppHandle::windows() const {
  return state_->windows;
}

Platform& AppHandle::platform() const {
  return *state_->platform;
}

// ---- Assembly

struct Assembly::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupStep setup;
};

Assembly::Assembly() : parts_(std::make_unique<Parts>()) {}
Assembly::Assembly(Assembly&&) noexcept = default;
Assembly& Assembly::operator=(Assembly&&) noexcept = default;
Assembly::~Assembly() = default;

std::expected<void, Error> Assembly::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return std::unexpected(Error{"no plugin given"});
  std::string_view name = plugin->name();
  for (auto reserved : kReservedPluginNames) {
    if (name == reserved) {
      return std::unexpected(
          Error{"plugin name `" + std::string(name) + "` is reserved by the shell"});
    }
  }
  for (const auto& added : parts_->plugins) {
    if (added->name() == name) {
      return std::unexpected(Error{"plugin `" + std::string(name) + "` is already added"});
    }
  }
  parts_->plugins.push_back(std::move(plugin));
  return {};
}

void Assembly::set_setup(SetupStep step) {
  parts_->setup = std::move(step);
}

std::expected<App, Error> Assembly::build(std::unique_ptr<Platform> platform,
                                          config::AppContext context) && {
  if (!platform) return std::unexpected(Error{"no platform given"});
  if (!context.authority)
    return std::unexpected(Error{"the context carries no permission authority"});
  // Drawn before anything of the platform is made: without a key there is no bridge to build.
  auto key = bridge::InvokeKey::generate(
      [&platform](void* buffer, std::size_t size) { return platform->read_random(buffer, size); });
  if (!key) {
    return std::unexpected(Error{std::string("cannot draw the invoke key: ") +
                                 std::strerror(key.error().error_number)});
  }
  auto state = std::make_shared<detail::AppState>(std::move(platform), std::move(context));
  state->self = state;

  // Process-wide and irreversible, so once whatever number of applications a process builds.
  static std::once_flag dpi_declared;
  std::call_once(dpi_declared, [&] { state->platform->declare_dpi_awareness(); });
  auto made = state->platform->make_loop_and_host();
  if (!made) return std::unexpected(std::move(made.error()));
  if (!made->loop) return std::unexpected(Error{"no event loop for this platform"});
  if (!made->host) return std::unexpected(Error{"no window host for this platform"});
  state->loop = std::move(made->loop);
  state->host = std::move(made->host);

  state->bridge = std::make_unique<bridge::Bridge>(bridge::BridgeParts{
      .invoke_key = *std::move(key),
      .authority = *state->context.authority,
      .frontend_location = state->context.config.build.service.frontend_location,
      .log = log_line,
  });

  state->plugins = std::move(parts_->plugins);
  const PluginContext plugin_context({
      .command_groups = state->bridge->groups(),
      .make_system_opener = [&platform = *state->platform] { return platform.make_opener(); },
      .provide_opener =
          [&slot = state->opener](std::shared_ptr<Opener> opener) { slot = std::move(opener); },
  });
  for (const auto& plugin : state->plugins) {
    if (auto initialised = plugin->initialise(plugin_context); !initialised) {
      return std::unexpected(Error{"plugin " + std::string(plugin->name()) +
                                   " failed to initialise: " + initialised.error().message});
    }
  }
  return App(std::move(state), std::move(parts_->setup));
}

// ---- App

App::App(std::shared_ptr<detail::AppState> state, SetupStep setup)
    : state_(std::move(state)), setup_(std::move(setup)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

AppHandle App::handle() const {
  return AppHandle(state_);
}

int App::run_return() && {
  auto state = std::move(state_);
  state->loop->post([state, setup = std::move(setup_)] {
    if (!setup) return;
    if (auto done = setup(AppHandle(state)); !done) {
      fail_fast("Failed to setup app: error encountered during setup hook: " +
                done.error().message);
    }
  });
  int code = state->loop->run();
  state->host->shutdown();
  return code;
}

void App::run() && {
  int code = std::move(*this).run_return();
  std::exit(code);
}

// ---- WindowBuilder

WindowBuilder::WindowBuilder(AppHandle app, WindowSettings settings)
    : app_(std::move(app)), settings_(std::move(settings)) {}

WindowBuilder& WindowBuilder::on_navigation(NavigationRule rule) {
  navigation_rule_ = std::move(rule);
  return *this;
}
WindowBuilder& WindowBuilder::on_new_window(NewWindowRule rule) {
  new_window_rule_ = std::move(rule);
  return *this;
}
std::expected<void, Error> WindowBuilder::build() {
  return build_window(app_.state(), WindowRequest{std::move(settings_), std::move(navigation_rule_),
                                                  std::move(new_window_rule_)});
}

}  // namespace dornavik::shell
