/*
 * Builds the application context from compiled-in constants. The one-argument build_context passes
 * program_constants to the other overload, which parses the frontend root, resolves the start page
 * against it, parses the package version and attaches the authority. If any of these parses fails,
 * the caller gets an error and the partly filled context is dropped.
 */
#include "config/context.hpp"

#include "config/manifests.hpp"
#include "config/service_host.hpp"

namespace dornavik::config {
namespace {

constexpr std::string_view kProductName = "Dornavik";
constexpr std::string_view kIdentifier = "app.dornavik.masaustu";
constexpr std::string_view kConfigVersion = "1.0.0";
constexpr std::string_view kPackageVersion = "1.0.0";
constexpr std::string_view kDescription = "Dornavik masaüstü uygulaması";
constexpr std::string_view kShortName = "dornavik";
constexpr std::string_view kIcons[] = {"icons/32x32.png", "icons/128x128.png",
                                       "icons/128x128@2x.png", "icons/icon.ico"};

// The service's pages are its web application, served over https from the host's root.
constexpr std::string_view kStartPath = "app.html";

}  // namespace

std::string_view name(BridgePattern pattern) {
  switch (pattern) {
    case BridgePattern::brownfield:
      return "brownfield";
  }
  return "brownfield";
}

ContextConstants program_constants() {
  return {kServiceHost, kPackageVersion};
}

std::expected<AppContext, Error> build_context(std::optional<IconImage> default_window_icon) {
  return build_context(program_constants(), std::move(default_window_icon));
}

std::expected<AppContext, Error> build_context(const ContextConstants& constants,
                                               std::optional<IconImage> default_window_icon) {
  AppContext context;
  Configuration& config = context.config;

  config.identity = {std::string(kProductName), std::string(kConfigVersion),
                     std::string(kIdentifier)};

  const std::string frontend_text = "https://" + std::string(constants.service_host) + "/";
  auto frontend = url::parse(frontend_text);
  // The host is dereferenced below, so a URL that parsed without one is refused here too.
  if (!frontend || !frontend->host()) {
    return std::unexpected(Error{ErrorKind::frontend_location, frontend_text});
  }
  auto start = url::parse(kStartPath, &*frontend);
  // The subject is the root's text, even though it was the start page that did not resolve.
  if (!start) return std::unexpected(Error{ErrorKind::frontend_location, frontend_text});
  // Braced initialisers run left to right, so the host is copied out before frontend is moved
  // from. Moving the URL first would leave host() reading a moved-from object.
  config.build.service = {std::string(*frontend->host()), std::move(*frontend), std::move(*start)};

  config.packaging.webview_install_mode = {WebviewInstallKind::download_bootstrapper, true, {}};
  config.packaging.icons.assign(std::begin(kIcons), std::end(kIcons));

  context.default_window_icon = std::move(default_window_icon);

  auto version = parse_semver(constants.package_version);
  if (!version) {
    return std::unexpected(
        Error{ErrorKind::package_version, std::string(constants.package_version)});
  }
  context.package_info = {std::string(kProductName), std::move(*version), std::string(),
                          std::string(kDescription), std::string(kShortName)};

  // Both command tables are empty, so resolve returns nullopt for every command. The authority
  // sits behind a pointer because its mutex makes it immovable, while the context itself is moved
  // to the caller.
  context.authority = std::make_unique<Authority>(build_manifests(), CommandTable{}, CommandTable{},
                                                  /*has_app_manifest=*/false);
  return context;
}

}  // namespace dornavik::config
