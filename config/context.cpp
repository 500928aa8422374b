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

std::string frontend_location_text() {
  return "https://" + std::string(kServiceHost) + "/";
}

}  // namespace

std::string_view name(BridgePattern pattern) {
  switch (pattern) {
    case BridgePattern::brownfield:
      return "brownfield";
  }
  return "brownfield";
}

ContextConstants program_constants() {
  // Built once and kept, so the view stays valid for the life of the process.
  static const std::string frontend = frontend_location_text();
  return {frontend, kPackageVersion};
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

  auto frontend = url::parse(constants.frontend_location);
  if (!frontend) {
    return std::unexpected(
        Error{ErrorKind::frontend_location, std::string(constants.frontend_location)});
  }
  config.build.frontend_location = std::move(*frontend);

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

  context.authority = std::make_unique<Authority>(build_manifests(), CommandTable{}, CommandTable{},
                                                  /*has_app_manifest=*/false);
  return context;
}

}  // namespace dornavik::config
