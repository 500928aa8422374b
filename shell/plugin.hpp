// A plugin: a named piece added to the application before it is built.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/error.hpp"
#include "shell/plugin_context.hpp"
#include "url/url.hpp"

namespace dornavik::shell {

class Plugin {
 public:
  virtual ~Plugin() = default;

  // Also the name of the plugin's command group and of its permission manifest.
  virtual std::string_view name() const = 0;

  // Called once while the application is built, after the built-in command groups are in place
  // and in the order the plugins were added. An error ends the build.
  virtual std::expected<void, Error> initialise(const PluginContext& context) = 0;

  // Script run in the top-level document of every web view before the page's own scripts.
  virtual std::optional<std::string> initialization_script() const { return std::nullopt; }

  // Asked after the web view's navigation rule has allowed a top-level navigation; false cancels.
  virtual bool on_navigation(const url::Url& /*address*/) { return true; }
};

}  // namespace dornavik::shell
