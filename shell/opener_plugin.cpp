#include "shell/opener_plugin.hpp"

#include <utility>

namespace dornavik::shell {

OpenerPlugin::OpenerPlugin(std::shared_ptr<Opener> opener) : opener_(std::move(opener)) {}

std::expected<void, Error> OpenerPlugin::initialise(const PluginContext& context) {
  if (!opener_) opener_ = context.system_opener();
  if (!opener_) return std::unexpected(Error{"the platform has no system opener"});
  context.provide_opener(opener_);
  bridge::register_opener_group(context.command_groups());
  return {};
}

}  // namespace dornavik::shell
