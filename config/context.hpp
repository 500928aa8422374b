// The application context: everything the shell knows about itself, compiled in and built
// once at start-up. Members appear in the order the shell hands them over.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/authority.hpp"
#include "config/error.hpp"
#include "config/semver.hpp"
#include "url/url.hpp"

namespace dornavik::config {

// RGBA, 4 bytes a pixel, rows top to bottom with no padding between them.
struct IconImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const IconImage&, const IconImage&) = default;
};

struct IdentitySection {
  std::string product_name;  // carried; the window title is a constant of its own
  std::string version;       // carried; the reported version is the package's
  std::string identifier;    // names the application's data folders
};

// How page scripts reach the shell: directly, with no isolation frame in between.
enum class BridgePattern : std::uint8_t { brownfield };
std::string_view name(BridgePattern pattern);

// Only what the shell or the page's scripts read. The program sets nothing else of the
// application's configuration (no windows of its own, content security policy, asset protocol,
// capabilities, headers, tray icon, plugin settings or installer texts), so the record has no
// place for any of it.
struct AppSection {
  bool freeze_prototype = false;
  BridgePattern pattern = BridgePattern::brownfield;
};

// The service's addresses, all made once, when the context is built, from its one host name.
struct ServiceAddresses {
  std::string host;            // as the URL parser reads it: the host the window stays on
  url::Url frontend_location;  // https://<host>/: the root that decides which pages are local
  url::Url start;              // https://<host>/app.html: the main window's start address
};

struct BuildSection {
  ServiceAddresses service;
  // Every other build-time setting is absent or empty; the running program reads none.
};

enum class WebviewInstallKind : std::uint8_t {
  download_bootstrapper,
  embed_bootstrapper,
  offline_installer,
  fixed_runtime,  // the only form that makes start-up point the web view at a runtime folder
  skip,
};

struct WebviewInstallMode {
  WebviewInstallKind kind = WebviewInstallKind::download_bootstrapper;
  bool silent = true;
  std::string fixed_runtime_path;  // fixed_runtime only
};

struct PackagingSection {
  WebviewInstallMode webview_install_mode;
  std::vector<std::string> icons;
};

struct Configuration {
  IdentitySection identity;
  AppSection app;
  BuildSection build;
  PackagingSection packaging;
  // Whether the external opener's link-click script goes into pages. Off unless the program
  // decides otherwise; the bridge documents the choice.
  bool inject_link_click_script = false;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string short_name;
};

// Move-only, because the authority holds its lock.
struct AppContext {
  Configuration config;
  std::optional<IconImage> default_window_icon;
  PackageInfo package_info;
  std::unique_ptr<Authority> authority;
};

// Builds the context. Both failures are programming errors in compiled-in constants; the caller
// stops the program on them. The icon is the host's to read (absent where there is none).
std::expected<AppContext, Error> build_context(std::optional<IconImage> default_window_icon);

// Same, from the given constants; lets tests reach the failure paths.
struct ContextConstants {
  std::string_view service_host;
  std::string_view package_version;
};
ContextConstants program_constants();
std::expected<AppContext, Error> build_context(const ContextConstants& constants,
                                               std::optional<IconImage> default_window_icon);

}  // namespace dornavik::config
