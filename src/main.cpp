// Dornavik's entry point: assemble the application, build its context on a thread of its own,
// build, run. Every start-up failure ends the process at once; there is nothing to fall back to.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/context.hpp"
#include "shell/app.hpp"
#include "shell/fail_fast.hpp"
#include "shell/host.hpp"
#include "shell/opener_plugin.hpp"
#include "src/main_window.hpp"

namespace {

constexpr std::string_view kContextThreadName = "generated velqo context creation";
// The context is large compile-time data; its construction is given a stack to match.
constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;
constexpr std::string_view kStartupFailure = "Dornavik başlatılamadı";

[[noreturn]] void startup_failed(const std::string& description) {
  std::string report{kStartupFailure};
  report += ": ";
  report += description;
  dornavik::shell::fail_fast(report);
}

}  // namespace

// The program reads no command-line arguments and no settings of its own.
int main() {
  using namespace dornavik;

  shell::Assembly assembly;
  if (auto added = assembly.add_plugin(std::make_unique<shell::OpenerPlugin>()); !added) {
    startup_failed(added.error().message);
  }
  assembly.set_setup(program::set_up_main_window);

  std::unique_ptr<shell::Platform> platform = shell::make_platform();
  std::optional<config::AppContext> context;
  auto built_context =
      platform->run_on_named_thread(kContextThreadName, kContextThreadStack, [&context, &platform] {
        // The default window icon lives in the executable's resources; a platform that keeps
        // none (Linux) gives none, and the window has the desktop's icon.
        auto built = config::build_context(platform->default_window_icon());
        if (!built) {
          shell::fail_fast(built.error().message());
        }
        context.emplace(*std::move(built));
      });
  if (!built_context) {
    shell::fail_fast("unable to create thread with 8MiB stack: " + built_context.error());
  }

  auto app = std::move(assembly).build(std::move(platform), *std::move(context));
  if (!app) {
    startup_failed(app.error().message);
  }
  std::move(*app).run();
}
