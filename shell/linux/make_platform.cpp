// The platform of the Linux program, its host's settings read from the environment.
#include "shell/linux/chromium/host_settings.hpp"
#include "shell/linux/linux_platform.hpp"

namespace dornavik::shell {

std::unique_ptr<Platform> make_platform() {
  return std::make_unique<linux_platform::LinuxPlatform>(chromium::read_host_settings());
}

}  // namespace dornavik::shell
