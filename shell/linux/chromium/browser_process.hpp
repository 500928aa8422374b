// Starting Chromium with the DevTools pipe on its descriptors 3 (commands in) and 4 (out).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/linux/chromium/host_settings.hpp"

namespace dornavik::shell::chromium {

inline constexpr std::string_view kMissingRuntime =
    "Could not find the webview runtime, make sure it is installed";

// The browser named by the settings' executable folder, else the first of the usual names on
// PATH. Its absence is the missing-runtime error.
std::expected<std::filesystem::path, Error> find_browser(const HostSettings& settings,
                                                         std::string_view path_variable);

struct LaunchOptions {
  std::optional<std::filesystem::path> user_data_folder;
  bool headless = false;
  bool as_root = false;
  int width = 800, height = 600;   // the first window's size, logical pixels
  std::string webview_arguments;   // the web view's additional browser arguments
  std::string platform_arguments;  // the platform setting's, applied after them
};

// The command line after the executable's name.
std::vector<std::string> browser_arguments(const LaunchOptions& options);

// Whether a running browser holds `user_data_folder` (its profile lock names a live process of
// this machine). A second browser on the same profile would only hand its window to the first
// and end.
bool profile_in_use(const std::filesystem::path& user_data_folder);
// Whether a service worker may be registered in the profile of `user_data_folder` (its storage
// folder exists), or the profile is not known. A document a service worker serves passes no
// DevTools interception of the page's.
bool may_have_service_workers(const std::optional<std::filesystem::path>& user_data_folder);
inline constexpr std::string_view kProfileInUse =
    "the program is already running: its browser profile is in use by the first start";

// The browser's own background services that would reach hosts the page never asked for. Each
// name is one the installed browser knows (its executable carries it); speculative loading is
// off through the profile's preferences (browser_preferences.hpp), as no feature of this browser
// stops a speculation rule's prefetch.
inline constexpr std::string_view kDisabledFeatures =
    "OptimizationHints,MediaRouter,DialMediaRouteProvider,Translate,"
    "AutofillServerCommunication,NetworkTimeServiceQuerying";
// The first resolver rules of every browser this host starts: the ipc host resolves nowhere, and
// neither do the two vendor hosts Chromium still asks at start-up whatever its switches say
// (the component update check and the sign-in account list), so nothing reaches them.
inline constexpr std::string_view kIpcResolverRule =
    "MAP ipc.localhost ~NOTFOUND, MAP update.googleapis.com ~NOTFOUND, "
    "MAP accounts.google.com ~NOTFOUND";

class BrowserProcess {
 public:
  static std::expected<BrowserProcess, Error> start(const std::filesystem::path& executable,
                                                    const std::vector<std::string>& arguments);

  BrowserProcess(BrowserProcess&& other) noexcept;
  BrowserProcess& operator=(BrowserProcess&&) = delete;
  ~BrowserProcess();

  // The descriptors of our ends of the pipe; whoever takes them closes them.
  int take_to_browser();
  int take_from_browser();
  pid_t pid() const { return pid_; }

  // Waits up to `grace` for the browser to end, then kills it; reaps it either way.
  void end(std::chrono::milliseconds grace);

 private:
  BrowserProcess(pid_t pid, int to_browser, int from_browser)
      : pid_(pid), to_browser_(to_browser), from_browser_(from_browser) {}
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
};

}  // namespace dornavik::shell::chromium
