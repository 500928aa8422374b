// The permission authority: every page call that carries the right invoke key is tested here
// before anything of it is decoded or run.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/error.hpp"
#include "config/glob.hpp"
#include "config/manifests.hpp"
#include "config/url_pattern.hpp"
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
  std::vector<Glob> window_patterns;   // globs over the window label
  std::vector<Glob> webview_patterns;  // globs over the web view label
  std::optional<std::uint64_t> scope_key;
};

// Builds a resolved entry from pattern texts: a local context when `remote_url_pattern` is
// absent, else a remote one. Every pattern is compiled here, so a table never holds a pattern
// that would fail or mean something else at decision time; the error's subject is the first
// pattern refused.
std::expected<ResolvedEntry, Error> make_entry(
    std::optional<std::string_view> remote_url_pattern,
    const std::vector<std::string_view>& window_patterns,
    const std::vector<std::string_view>& webview_patterns,
    std::optional<std::uint64_t> scope_key = std::nullopt);

// Whether an entry's execution context admits a call from `origin`: local with local, remote
// with remote when the URL pattern accepts the page's URL; never across the two.
bool context_matches(const ExecutionContext& context, const CallOrigin& origin);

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
  // No command of this program tests a scope, so the authority keeps no scope tables: a call is
  // decided by the command tables alone.
  bool has_app_manifest_ = false;
  mutable std::mutex lock_;
};

}  // namespace dornavik::config
