#include "shell/linux/linux_platform.hpp"

#include <cstdlib>
#include <utility>

#include "shell/linux/chromium/browser_process.hpp"
#include "shell/linux/chromium/chromium_host.hpp"
#include "shell/linux/data_home.hpp"
#include "shell/linux/named_thread.hpp"
#include "shell/linux/poll_loop.hpp"
#include "shell/linux/system_opener.hpp"
#include "shell/linux/system_random.hpp"
#include "shell/log.hpp"
#include "shell/profile_folder.hpp"

namespace dornavik::shell::linux_platform {

LinuxPlatform::LinuxPlatform(chromium::HostSettings settings) : settings_(std::move(settings)) {}

std::ptrdiff_t LinuxPlatform::read_random(void* buffer, std::size_t size) {
  return read_system_random(buffer, size);
}

std::expected<void, std::string> LinuxPlatform::run_on_named_thread(std::string_view name,
                                                                    std::size_t stack_size,
                                                                    std::function<void()> work) {
  return linux_platform::run_on_named_thread(name, stack_size, std::move(work));
}

std::expected<LoopAndHost, Error> LinuxPlatform::make_loop_and_host() {
  auto loop = std::make_unique<PollLoop>();
  // The application ends the host before the loop it reads on.
  auto host = std::make_unique<chromium::ChromiumHost>(*loop, settings_);
  return LoopAndHost{std::move(loop), std::move(host)};
}

std::optional<std::filesystem::path> LinuxPlatform::local_data_folder() {
  return data_home();
}

std::expected<std::filesystem::path, Error> LinuxPlatform::prepare_profile_folder(
    const std::filesystem::path& folder) {
  return shell::prepare_profile_folder(folder);
}

RuntimeCheck LinuxPlatform::check_webview_runtime() {
  const char* path = std::getenv("PATH");
  auto browser = chromium::find_browser(settings_, path ? path : "");
  if (!browser) return {};
  return {.found = browser->string()};
}

void LinuxPlatform::report_missing_runtime() {
  log_line(
      "dornavik: no Chromium browser found (chromium or chromium-browser, in "
      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER when set, else on PATH)");
}

std::shared_ptr<Opener> LinuxPlatform::make_opener() {
  return std::make_shared<SystemOpener>();
}

}  // namespace dornavik::shell::linux_platform
