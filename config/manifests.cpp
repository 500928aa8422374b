#include "config/manifests.hpp"

#include <algorithm>

#include "config/manifest_tables.hpp"

namespace dornavik::config {
namespace {

// The opener's one permission outside the allow-/deny- rule: the scope of its URL opening.
constexpr std::string_view kDefaultUrlsName = "allow-default-urls";
constexpr std::string_view kDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

Permission command_permission(std::string name, std::string_view command, bool allow) {
  Permission p;
  p.identifier = std::move(name);
  (allow ? p.allowed_commands : p.denied_commands).emplace_back(command);
  return p;
}

Permission default_urls_permission() {
  Permission p;
  p.identifier = kDefaultUrlsName;
  std::vector<nlohmann::json> entries;
  for (auto url : kDefaultUrls) entries.push_back(nlohmann::json{{"url", url}});
  p.allowed_scope = std::move(entries);
  return p;
}

Manifest build_manifest(const ManifestSource& source) {
  Manifest m;
  for (auto command : source.commands) {
    const std::string dashed = dashed_name(command);
    for (bool allow : {true, false}) {
      std::string name = (allow ? "allow-" : "deny-") + dashed;
      m.permissions.emplace(name, command_permission(name, command, allow));
    }
  }
  if (source.key == "opener") {
    m.permissions.emplace(kDefaultUrlsName, default_urls_permission());
  }
  if (!source.default_set.empty()) {
    DefaultSet set;
    set.permissions.assign(source.default_set.begin(), source.default_set.end());
    m.default_set = std::move(set);
  }
  return m;
}

}  // namespace

std::string dashed_name(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

Manifests build_manifests() {
  Manifests manifests;
  for (const auto& source : manifest_sources()) {
    manifests.emplace(source.key, build_manifest(source));
  }
  return manifests;
}

}  // namespace dornavik::config
