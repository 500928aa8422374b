// The Linux platform: windows in a Chromium browser driven over its DevTools pipe, the XDG data
// folder, the desktop's default handlers.
#pragma once

#include <memory>

#include "shell/host.hpp"
#include "shell/linux/chromium/host_settings.hpp"

namespace dornavik::shell::linux_platform {

class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(chromium::HostSettings settings);

  std::ptrdiff_t read_random(void* buffer, std::size_t size) override;
  std::expected<void, std::string> run_on_named_thread(std::string_view name,
                                                       std::size_t stack_size,
                                                       std::function<void()> work) override;
  // Chromium follows each display's scale factor by itself.
  void declare_dpi_awareness() override {}
  // No system message queue: the loop waits on its tasks and on the browser's pipe together, and
  // the host reads its browser's pipe on that loop.
  std::expected<LoopAndHost, Error> make_loop_and_host() override;
  // An ELF executable carries no icon resource: the window has the desktop's icon.
  std::optional<config::IconImage> default_window_icon() override { return std::nullopt; }
  // $XDG_DATA_HOME, else ~/.local/share.
  std::optional<std::filesystem::path> local_data_folder() override;
  std::expected<std::filesystem::path, Error> prepare_profile_folder(
      const std::filesystem::path& folder) override;
  // The runtime is the browser: found when the settings' folder, or PATH, holds one. Chromium
  // names its version only once started, so the path of the browser stands in for it.
  RuntimeCheck check_webview_runtime() override;
  // One line on standard error.
  void report_missing_runtime() override;
  std::shared_ptr<Opener> make_opener() override;

 private:
  chromium::HostSettings settings_;
};

}  // namespace dornavik::shell::linux_platform
