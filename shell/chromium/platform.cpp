// The Linux platform: Chromium windows and the desktop's default handlers.
#include "shell/chromium/chromium_host.hpp"
#include "shell/host.hpp"
#include "shell/linux/system_opener.hpp"

namespace dornavik::shell {

std::unique_ptr<Host> make_platform_host(PostTask post) {
  return std::make_unique<chromium::ChromiumHost>(std::move(post),
                                                  chromium::read_platform_settings());
}

std::shared_ptr<Opener> make_system_opener() {
  return std::make_shared<linux_host::SystemOpener>();
}

}  // namespace dornavik::shell
