// The permission authority: every page call that carries the right invoke key is tested here
// before anything of it is decoded or run.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/manifests.hpp"
#include "url/url.hpp"

namespace dornavik::config {

// Where a call comes from, as the dispatcher classified it.
struct LocalOrigin {};
struct RemoteOrigin {
  url::Url url;
};
using CallOrigin = std::variant<LocalOrigin, RemoteOrigin>;

// execution context of a resolved entry: local, or remote with a URL pattern
struct LocalContext {};
struct RemoteContext {
  std::string pattern_text;
  UrlPattern pattern;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct ResolvedEntry {
  ExecutionContext context;
  std::vector<std::string> window_patterns;   // globs over the window label
  std::vector<std::string> webview_patterns;  // globs over the web view label
  std::optional<std::uint64_t> scope_key;
};

using CommandTable = std::map<std::string, std::vector<ResolvedEntry>, std::less<>>;

class Authority {
 public:
  Authority(Manifests manifests, CommandTable allowed, CommandTable denied, bool has_app_manifest);

  // nullopt means "not allowed"; otherwise the non-empty list of entries that allow the call,
  // in table order. Holds the lock for this one decision.
  std::optional<std::vector<ResolvedEntry>> resolve(std::string_view command_key,
                                                    std::string_view window_label,
                                                    std::string_view webview_label,
                                                    const CallOrigin& origin) const;

  // The program carries no manifest for commands of its own ("__app-acl__").
  bool has_app_manifest() const { return has_app_manifest_; }
  const Manifests& manifests() const { return manifests_; }

 private:
  Manifests manifests_;
  CommandTable allowed_;
  CommandTable denied_;
  // command-scope and global-scope tables and their caches: empty in this program, kept so a
  // reader of the authority sees every member the access model has.
  std::map<std::uint64_t, ResolvedScope> command_scopes_;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes_;
  bool has_app_manifest_ = false;
  mutable std::mutex lock_;
};

}  // namespace dornavik::config
