/*
 * Exercises the decision whether a call, given by its command key, window label, web view label
 * and origin, may go ahead. The fixture builds an authority from small allow and deny tables, and
 * resolve() must return exactly the allowed entries that fit, in table order, or no value. Table
 * entries come from make_entry(), which can refuse a pattern, so its errors are tested separately.
 * The last test uses the program's manifests with empty tables, where nothing may be granted.
 */
#include "config/authority.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/manifest_tables.hpp"

namespace dornavik::config {
namespace {

// A function that returns a value cannot use the ASSERT macros, so a bad pattern is recorded as a
// failure and a default entry goes into the table; the results that follow in that test then mean
// little. Without a fourth argument the entry has no scope key, as in the denials below.
ResolvedEntry Entry(std::optional<std::string_view> remote, std::vector<std::string_view> windows,
                    std::vector<std::string_view> webviews,
                    std::optional<std::uint64_t> scope = {}) {
  auto entry = make_entry(remote, windows, webviews, scope);
  EXPECT_TRUE(entry.has_value()) << (entry ? "" : entry.error().subject);
  return entry ? std::move(*entry) : ResolvedEntry{};
}

CallOrigin Local() {
  return LocalOrigin{};
}

// Text that does not parse fails the test but still yields an origin, built around a default Url,
// so the empty result is not dereferenced.
CallOrigin Remote(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return RemoteOrigin{u.value_or(url::Url{})};
}

// Tables made for the test; the program's own are empty.
class AuthorityWithTestTables : public ::testing::Test {
 protected:
  // Each entry has its own scope key, 1 to 9, so a test can tell from the keys alone which entries
  // were granted. A new entry needs an unused number. Entries under one command keep their push
  // order, which expected lists such as {3, 5} rely on.
  static CommandTable Allowed() {
    CommandTable t;
    t["plugin:window|set_title"].push_back(Entry(std::nullopt, {"main"}, {}, 1));
    t["plugin:event|listen"].push_back(Entry("https://*.example.com/*", {}, {"view-*"}, 2));
    t["plugin:path|join"].push_back(Entry(std::nullopt, {"win-[0-9]"}, {}, 3));
    t["plugin:path|join"].push_back(Entry("https://app.test/app.html", {"*"}, {}, 4));
    t["plugin:path|join"].push_back(Entry(std::nullopt, {}, {"v*"}, 5));
    t["plugin:window|close"].push_back(Entry(std::nullopt, {"*"}, {"*"}, 6));
    t["plugin:window|hide"].push_back(Entry(std::nullopt, {"*"}, {}, 7));
    t["plugin:window|hide"].push_back(Entry("https://*/*", {"*"}, {}, 8));
    t["version"].push_back(Entry(std::nullopt, {"main"}, {}, 9));
    return t;
  }
  // Both keys are also in the allow table; otherwise their refusal would prove nothing about
  // denials.
  static CommandTable Denied() {
    CommandTable t;
    // Labels that match nothing: a denial does not look at labels.
    t["plugin:window|close"].push_back(Entry(std::nullopt, {"nobody"}, {"nobody"}));
    // A denial for one remote site only.
    t["plugin:window|hide"].push_back(Entry("https://evil.test/*", {}, {}));
    return t;
  }

  // GoogleTest makes a new fixture object for each test, so tests do not share this authority,
  // though the threads of one test do.
  Authority authority{build_manifests(), Allowed(), Denied(), false};
};

// An entry is granted when its origin fits and a window glob or a web view glob matches. Take
// "plugin:path|join" with window "win-4", web view "v" and a local origin: entry 3 matches the
// window through win-[0-9], entry 4 is meant for a remote page, and entry 5 matches the web view
// through v*, so the answer is {3, 5}. With window "win-x" entry 3 drops out.
TEST_F(AuthorityWithTestTables, ResolvesByContextLabelsAndDenials) {
  struct Case {
    const char* name;
    const char* key;
    const char* window;
    const char* webview;
    CallOrigin origin;
    std::vector<std::uint64_t>
        granted;  // scope keys of the entries, in table order; empty: refused
  };
  const Case kCases[] = {
      {"local entry, its window", "plugin:window|set_title", "main", "main", Local(), {1}},
      {"local entry, other window", "plugin:window|set_title", "other", "main", Local(), {}},
      {"local entry, remote origin",
       "plugin:window|set_title",
       "main",
       "main",
       Remote("https://app.test/"),
       {}},
      {"key differs in case", "plugin:window|Set_title", "main", "main", Local(), {}},
      {"key with trailing blank", "plugin:window|set_title ", "main", "main", Local(), {}},
      {"unknown key", "plugin:tray|new", "main", "main", Local(), {}},
      {"empty key", "", "main", "main", Local(), {}},
      {"remote entry, matching site and web view",
       "plugin:event|listen",
       "x",
       "view-1",
       Remote("https://a.example.com/page"),
       {2}},
      {"remote entry, web view glob misses",
       "plugin:event|listen",
       "x",
       "main",
       Remote("https://a.example.com/page"),
       {}},
      {"remote entry, other site",
       "plugin:event|listen",
       "x",
       "view-1",
       Remote("https://example.org/page"),
       {}},
      {"remote entry, local origin", "plugin:event|listen", "x", "view-1", Local(), {}},
      {"window class glob", "plugin:path|join", "win-3", "none", Local(), {3}},
      {"window class glob misses, web view glob takes it",
       "plugin:path|join",
       "win-x",
       "v-any",
       Local(),
       {5}},
      {"two local entries in table order", "plugin:path|join", "win-4", "v", Local(), {3, 5}},
      {"remote entry among local ones",
       "plugin:path|join",
       "w",
       "v",
       Remote("https://app.test/app.html"),
       {4}},
      {"remote entry, other page",
       "plugin:path|join",
       "w",
       "v",
       Remote("https://app.test/other.html"),
       {}},
      {"denial beats allowance", "plugin:window|close", "main", "main", Local(), {}},
      {"remote denial for one site",
       "plugin:window|hide",
       "main",
       "main",
       Remote("https://evil.test/x"),
       {}},
      {"remote denial leaves other sites",
       "plugin:window|hide",
       "main",
       "main",
       Remote("https://good.test/x"),
       {8}},
      {"remote denial leaves local", "plugin:window|hide", "main", "main", Local(), {7}},
      {"own command key", "version", "main", "main", Local(), {9}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto answer = authority.resolve(c.key, c.window, c.webview, c.origin);
    // An empty list in the table stands for refusal: resolve() must then give no value at all, not
    // a value that holds an empty list.
    if (c.granted.empty()) {
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    ASSERT_TRUE(answer.has_value());
    std::vector<std::uint64_t> scopes;
    // No entry in the table uses 0, so a granted entry that lost its scope key shows up as a
    // mismatch.
    for (const auto& entry : *answer) scopes.push_back(entry.scope_key.value_or(0));
    EXPECT_EQ(scopes, c.granted);
  }
}

TEST_F(AuthorityWithTestTables, RemoteEntryKeepsItsPatternText) {
  // The host has two labels before example.com, so this call also needs the star in the pattern to
  // span more than one label.
  auto answer = authority.resolve("plugin:event|listen", "x", "view-9",
                                  Remote("https://deep.sub.example.com/"));
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->size(), 1u);
  // get_if gives null when the entry holds another kind of context, hence the fatal check before
  // the dereference. The text expected is the pattern from the table, not the address of the call.
  const auto* remote = std::get_if<RemoteContext>(&answer->front().context);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->pattern_text, "https://*.example.com/*");
}

// Four threads ask the same authority at once; in each of 2000 rounds the allowed key must stay
// granted and the denied key refused.
TEST_F(AuthorityWithTestTables, ConcurrentDecisionsAgree) {
  std::vector<std::thread> threads;
  // One counter per thread: the elements are separate objects, so no lock is needed, provided all
  // threads are joined before the vector is compared.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; by
    // reference, two threads could write to the same counter.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const bool allowed =
            authority.resolve("plugin:window|set_title", "main", "main", Local()).has_value();
        const bool denied =
            authority.resolve("plugin:window|close", "main", "main", Local()).has_value();
        if (!allowed || denied) ++wrong[t];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The error must name the one pattern that failed, not the whole list: with windows {"main",
// "[oops"} the subject is "[oops".
TEST(MakeEntry, RefusesBadPatternsWithTheirText) {
  struct Case {
    std::optional<std::string_view> remote;
    std::vector<std::string_view> windows;
    std::vector<std::string_view> webviews;
    const char* bad;
    ErrorKind kind;
  };
  const Case kCases[] = {
      {"https://app.test/:id",
       {"main"},
       {},
       "https://app.test/:id",
       ErrorKind::pattern_unsupported_syntax},
      {"app.test", {}, {}, "app.test", ErrorKind::pattern_not_absolute},
      {std::nullopt, {"main", "[oops"}, {}, "[oops", ErrorKind::glob_unterminated_class},
      {std::nullopt, {}, {"[z-a]"}, "[z-a]", ErrorKind::glob_reversed_range},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bad);
    auto entry = make_entry(c.remote, c.windows, c.webviews);
    ASSERT_FALSE(entry.has_value());
    EXPECT_EQ(entry.error().subject, c.bad);
    EXPECT_EQ(entry.error().kind, c.kind);
  }
}

// The program's own authority: empty tables, so every key is refused from every origin, the
// commands its manifests name included.
TEST(ProgramAuthority, RefusesEveryKeyFromEveryOrigin) {
  const Authority authority{build_manifests(), {}, {}, false};
  EXPECT_FALSE(authority.has_app_manifest());
  EXPECT_EQ(authority.manifests().size(), 11u);

  // Besides unknown and malformed keys, the list holds near misses that differ in case or by a
  // trailing blank. The explicit length 25 (23 characters, a NUL and "x") keeps the tail that a
  // conversion from a plain literal would cut off at the NUL.
  std::vector<std::string> keys = {"",
                                   "plugin:",
                                   "plugin:tray|new",
                                   "plugin:__VELQO_CHANNEL__|fetch",
                                   "plugin:__VELQO_CHANNEL__|Fetch",
                                   "plugin:__VELQO_CHANNEL__|fetch ",
                                   "version",
                                   std::string("plugin:window|set_title\0x", 25),
                                   "plugin:opener|open_url"};
  for (const auto& source : manifest_sources()) {
    // This has to come before the substr below: "core" has four characters, and substr(5) on it
    // would throw.
    if (source.commands.empty()) continue;  // "core" only gathers default sets
    // A key other than "opener" loses its first five characters, the length of a "core:" prefix,
    // and the rest becomes the group in "plugin:group|command".
    const auto group = source.key == "opener" ? source.key : source.key.substr(5);
    for (auto command : source.commands) {
      keys.push_back("plugin:" + std::string(group) + "|" + std::string(command));
    }
  }
  const CallOrigin origins[] = {Local(), Remote("https://dornavik.example/app.html"),
                                Remote("https://evil.test/")};
  for (const auto& key : keys) {
    for (const auto& origin : origins) {
      // The loop variable is a reference into the array, so the subtraction gives the index: 0 is
      // the local origin, 1 and 2 are the remote ones.
      SCOPED_TRACE(::testing::Message() << "origin " << &origin - origins);
      EXPECT_FALSE(authority.resolve(key, "main", "main", origin).has_value()) << key;
    }
  }
}

}  // namespace
}  // namespace dornavik::config
