#include "config/manifests.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace dornavik::config {
namespace {

class BuiltManifests : public ::testing::Test {
 protected:
  const Manifests manifests = build_manifests();

  const Permission* find(std::string_view manifest, std::string_view permission) const {
    auto m = manifests.find(manifest);
    if (m == manifests.end()) return nullptr;
    auto p = m->second.permissions.find(permission);
    return p == m->second.permissions.end() ? nullptr : &p->second;
  }
};

TEST_F(BuiltManifests, PermissionCountsPerManifest) {
  struct Count {
    const char* key;
    std::size_t permissions;
  };
  const Count kCounts[] = {
      {"core", 0},          {"core:app", 32},     {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 158}, {"opener", 7},
  };
  ASSERT_EQ(manifests.size(), std::size(kCounts));
  std::size_t total = 0;
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.key);
    auto it = manifests.find(c.key);
    ASSERT_NE(it, manifests.end());
    EXPECT_EQ(it->second.permissions.size(), c.permissions);
    total += it->second.permissions.size();
  }
  EXPECT_EQ(total, 337u);
}

TEST_F(BuiltManifests, ElevenDefaultSetsAndNoPermissionSets) {
  std::size_t default_sets = 0;
  for (const auto& [key, manifest] : manifests) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
    if (manifest.default_set) {
      ++default_sets;
      EXPECT_EQ(manifest.default_set->identifier, "default");
      EXPECT_EQ(manifest.default_set->description, "");
    }
  }
  EXPECT_EQ(default_sets, 11u);
}

// Every permission but the opener's scope permission follows the allow-/deny- rule: one command,
// in the list its prefix names, whose dashed name is the rest of the permission's name.
TEST_F(BuiltManifests, EveryCommandPermissionFollowsTheRule) {
  for (const auto& [key, manifest] : manifests) {
    for (const auto& [name, permission] : manifest.permissions) {
      SCOPED_TRACE(key + ":" + name);
      EXPECT_EQ(permission.identifier, name);
      EXPECT_FALSE(permission.description || permission.platforms || permission.version);
      if (key == "opener" && name == "allow-default-urls") continue;
      EXPECT_FALSE(permission.allowed_scope || permission.denied_scope);
      const bool allow = name.starts_with("allow-");
      ASSERT_TRUE(allow || name.starts_with("deny-"));
      const auto& list = allow ? permission.allowed_commands : permission.denied_commands;
      const auto& other = allow ? permission.denied_commands : permission.allowed_commands;
      ASSERT_EQ(list.size(), 1u);
      EXPECT_TRUE(other.empty());
      EXPECT_EQ(std::string(allow ? "allow-" : "deny-") + dashed_name(list[0]), name);
      EXPECT_EQ(list[0].find('-'), std::string::npos);
    }
  }
}

TEST_F(BuiltManifests, NamedPermissionsAllowOrDenyExactlyTheirCommand) {
  struct Identity {
    const char* manifest;
    const char* permission;
    std::vector<std::string> allowed;
    std::vector<std::string> denied;
  };
  const Identity kIdentities[] = {
      {"core:window", "allow-set-title", {"set_title"}, {}},
      {"core:window", "deny-set-title", {}, {"set_title"}},
      {"core:window", "allow-set-visible-on-all-workspaces", {"set_visible_on_all_workspaces"}, {}},
      {"core:menu", "deny-set-as-help-menu-for-nsapp", {}, {"set_as_help_menu_for_nsapp"}},
      {"core:app", "allow-velqo-version", {"velqo_version"}, {}},
      {"core:event", "allow-emit-to", {"emit_to"}, {}},
      {"core:resources", "allow-close", {"close"}, {}},
      {"opener", "allow-open-url", {"open_url"}, {}},
      {"opener", "deny-reveal-item-in-dir", {}, {"reveal_item_in_dir"}},
  };
  for (const auto& c : kIdentities) {
    SCOPED_TRACE(std::string(c.manifest) + ":" + c.permission);
    const Permission* p = find(c.manifest, c.permission);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->allowed_commands, c.allowed);
    EXPECT_EQ(p->denied_commands, c.denied);
  }
  // Names that the rule would not produce.
  EXPECT_EQ(find("core:window", "allow-set_title"), nullptr);
  EXPECT_EQ(find("core", "allow-set-title"), nullptr);
  EXPECT_EQ(find("core:window", "default"), nullptr);
}

TEST_F(BuiltManifests, OpenerDefaultUrlsScopeEntriesInOrder) {
  const Permission* p = find("opener", "allow-default-urls");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->allowed_commands.empty());
  EXPECT_TRUE(p->denied_commands.empty());
  ASSERT_TRUE(p->allowed_scope.has_value());
  const auto expected = nlohmann::json::parse(
      R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_EQ(nlohmann::json(*p->allowed_scope), expected);
  EXPECT_FALSE(p->denied_scope.has_value());
}

// Default sets name permissions that exist: a bare name in their own manifest, or
// "manifest:default" for another manifest's default set. None of them grants a denial.
TEST_F(BuiltManifests, DefaultSetMembersExistAndNoneDenies) {
  for (const auto& [key, manifest] : manifests) {
    if (!manifest.default_set) continue;
    for (const auto& member : manifest.default_set->permissions) {
      SCOPED_TRACE(key + " -> " + member);
      EXPECT_FALSE(member.starts_with("deny-"));
      const auto colon = member.rfind(':');
      if (colon == std::string::npos) {
        EXPECT_TRUE(manifest.permissions.contains(member));
        continue;
      }
      const auto other = manifests.find(member.substr(0, colon));
      ASSERT_NE(other, manifests.end());
      EXPECT_EQ(member.substr(colon + 1), "default");
      EXPECT_TRUE(other->second.default_set.has_value());
    }
  }
  const auto& opener_default = manifests.at("opener").default_set->permissions;
  EXPECT_EQ(std::count(opener_default.begin(), opener_default.end(), "allow-open-path"), 0);
  EXPECT_EQ(opener_default.back(), "allow-default-urls");
}

TEST(DashedName, ReplacesEveryUnderscore) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case kCases[] = {{"set_title", "set-title"},
                         {"set_as_windows_menu_for_nsapp", "set-as-windows-menu-for-nsapp"},
                         {"exit", "exit"},
                         {"__x__", "--x--"},
                         {"", ""}};
  for (const auto& c : kCases) EXPECT_EQ(dashed_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dornavik::config
