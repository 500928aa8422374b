/*
 * Decides whether a page's call to a command may go ahead, from two tables keyed by command.
 * make_entry compiles pattern texts into table entries; Authority::resolve looks the command up
 * among the denials first and the allowances second, testing the call's origin with
 * context_matches and its labels with the globs. A command found in neither table is refused, so
 * empty tables refuse every call.
 */
#include "config/authority.hpp"

#include <algorithm>

namespace dornavik::config {
namespace {

// An empty pattern list matches no label.
bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const Glob& g) { return g.matches(label); });
}

// All or nothing: one refused pattern discards the globs compiled before it.
std::expected<std::vector<Glob>, Error> compile_globs(const std::vector<std::string_view>& texts) {
  std::vector<Glob> globs;
  globs.reserve(texts.size());
  for (auto text : texts) {
    auto glob = Glob::compile(text);
    if (!glob) return std::unexpected(std::move(glob.error()));
    globs.push_back(std::move(*glob));
  }
  return globs;
}

}  // namespace

std::expected<ResolvedEntry, Error> make_entry(
    std::optional<std::string_view> remote_url_pattern,
    const std::vector<std::string_view>& window_patterns,
    const std::vector<std::string_view>& webview_patterns, std::optional<std::uint64_t> scope_key) {
  ResolvedEntry entry;
  // The URL pattern is checked first, then the window and web view patterns; this order settles
  // which error is reported when several are bad.
  if (remote_url_pattern) {
    auto pattern = UrlPattern::parse(*remote_url_pattern);
    if (!pattern) return std::unexpected(std::move(pattern.error()));
    entry.context = RemoteContext{std::string(*remote_url_pattern), std::move(*pattern)};
  }
  auto windows = compile_globs(window_patterns);
  if (!windows) return std::unexpected(std::move(windows.error()));
  auto webviews = compile_globs(webview_patterns);
  if (!webviews) return std::unexpected(std::move(webviews.error()));
  entry.window_patterns = std::move(*windows);
  entry.webview_patterns = std::move(*webviews);
  entry.scope_key = scope_key;
  return entry;
}

bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
  if (std::holds_alternative<LocalContext>(context)) {
    return std::holds_alternative<LocalOrigin>(origin);
  }
  // Local contexts have returned above, so std::get finds a RemoteContext. A local origin gives
  // null here and does not match.
  const auto* remote = std::get_if<RemoteOrigin>(&origin);
  return remote != nullptr && std::get<RemoteContext>(context).pattern.matches(remote->url);
}

Authority::Authority(Manifests manifests, CommandTable allowed, CommandTable denied,
                     bool has_app_manifest)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      has_app_manifest_(has_app_manifest) {}

std::optional<std::vector<ResolvedEntry>> Authority::resolve(std::string_view command_key,
                                                             std::string_view window_label,
                                                             std::string_view webview_label,
                                                             const CallOrigin& origin) const {
  std::lock_guard guard(lock_);

  // A denial needs only the execution context: labels play no part in it, so a denial
  // cannot be sidestepped by calling from another window.
  if (auto denied = denied_.find(command_key); denied != denied_.end()) {
    for (const auto& entry : denied->second) {
      if (context_matches(entry.context, origin)) return std::nullopt;
    }
  }

  const auto allowed = allowed_.find(command_key);
  if (allowed == allowed_.end()) return std::nullopt;

  std::vector<ResolvedEntry> granted;
  for (const auto& entry : allowed->second) {
    // Either label is enough, but the origin must match as well. An entry with both pattern lists
    // empty grants nothing.
    if (context_matches(entry.context, origin) &&
        (any_matches(entry.webview_patterns, webview_label) ||
         any_matches(entry.window_patterns, window_label))) {
      // A copy, so the caller's entries do not depend on the tables once the lock is released.
      granted.push_back(entry);
    }
  }
  if (granted.empty()) return std::nullopt;
  return granted;
}

}  // namespace dornavik::config
