// The application context: everything the shell knows about itself, compiled in and built
// once at start-up. Members appear in the order the shell hands them over.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/authority.hpp"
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
  std::string product_name;         // carried; the window title is a constant of its own
  std::string second_product_name;  // carried; not read
  std::string version;              // carried; the reported version is the package's
  std::string identifier;           // names the application's data folders
};

// How page scripts reach the shell: directly, with no isolation frame in between.
enum class BridgePattern : std::uint8_t { brownfield };
std::string_view name(BridgePattern pattern);

struct AssetProtocol {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct AppSection {
  std::vector<nlohmann::json> windows;  // none: the set-up step makes the one window
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  AssetProtocol asset_protocol;
  BridgePattern pattern = BridgePattern::brownfield;
  std::vector<std::string> capabilities;
  std::optional<nlohmann::json> headers;
  std::optional<nlohmann::json> tray_icon;
};

struct BuildSection {
  url::Url frontend_location;  // the root of the service host; decides which pages are local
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
  // Installer and package settings the running program never reads, at their defaults.
  std::optional<std::string> publisher;
  std::optional<std::string> copyright;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::vector<std::string> resources;
  std::vector<nlohmann::json> file_associations;
};

struct Configuration {
  IdentitySection identity;
  AppSection app;
  BuildSection build;
  PackagingSection packaging;
  std::map<std::string, nlohmann::json, std::less<>> plugins;  // empty: no plugin settings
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
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> assets;  // empty
  std::optional<IconImage> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_image;  // absent
  PackageInfo package_info;
  std::unique_ptr<Authority> authority;
  std::optional<std::vector<std::string>> extra_page_scripts;  // absent
};

enum class ContextError : std::uint8_t {
  frontend_location,  // the compiled-in frontend location did not parse
  version,            // the compiled-in version text did not parse
};

std::string_view describe(ContextError error);

// Builds the context. Both failures are programming errors in compiled-in constants; the caller
// stops the program on them. The icon is the host's to read (absent where there is none).
std::expected<AppContext, ContextError> build_context(std::optional<IconImage> default_window_icon);

// Same, from the given constants; lets tests reach the failure paths.
struct ContextConstants {
  std::string_view frontend_location;
  std::string_view package_version;
};
ContextConstants program_constants();
std::expected<AppContext, ContextError> build_context(const ContextConstants& constants,
                                                      std::optional<IconImage> default_window_icon);

}  // namespace dornavik::config
