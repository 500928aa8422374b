// The "opener" plugin: makes the system opener the application's and registers the opener's
// command group.
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "shell/error.hpp"
#include "shell/opener.hpp"
#include "shell/plugin.hpp"

namespace dornavik::shell {

class OpenerPlugin : public Plugin {
 public:
  // The platform's system opener, taken when the plugin is initialised.
  OpenerPlugin() = default;
  explicit OpenerPlugin(std::shared_ptr<Opener> opener);

  std::string_view name() const override { return "opener"; }
  std::expected<void, Error> initialise(const PluginContext& context) override;

 private:
  std::shared_ptr<Opener> opener_;
};

}  // namespace dornavik::shell
