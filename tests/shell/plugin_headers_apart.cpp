// Compiled with the tests but linked into none: what a plugin sees
// (shell/plugin.hpp and what it includes) and what lies below the application (its state, the
// window building) must not bring in shell/app.hpp. Were it among them, the classes below would
// be defined twice and the build would stop here.
#include "shell/app_state.hpp"
#include "shell/build_window.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/plugin.hpp"
#include "shell/plugin_context.hpp"

namespace dornavik::shell {
class AppHandle {};
class Assembly {};
class App {};
class WindowBuilder {};
}  // namespace dornavik::shell
