#include "bridge/command_groups.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/manifest_tables.hpp"

namespace dornavik::bridge {
namespace {

// Whether the first group of that name knows the command, as routing finds it.
bool knows(const CommandGroupRegistry& registry, std::string_view group, std::string_view command) {
  const CommandGroup* found = registry.find(group);
  return found != nullptr && found->knows(command);
}

class CommandGroups : public ::testing::Test {
 protected:
  CommandGroups() {
    register_program_groups(registry, [this](CommandCall& call, Responder& responder) {
      ++fetch_calls;
      responder.respond(SuccessJson{"\"fetched " + std::string(call.name) + "\""});
      return true;
    });
  }

  // Routes one call and reports the route and every answer the responder gave.
  struct Routed {
    GroupRoute route;
    std::vector<Answer> answers;
  };
  Routed Route(std::string_view group, std::string_view command) {
    Routed out{};
    auto answers = std::make_shared<std::vector<Answer>>();
    Responder responder([answers](Answer a) { answers->push_back(std::move(a)); });
    InvokeRequest request;
    Caller caller{"main", "main"};
    std::optional<std::vector<config::ResolvedEntry>> access;
    CommandCall call{command, request, caller, access};
    out.route = registry.route(group, call, responder);
    out.answers = *answers;
    return out;
  }

  CommandGroupRegistry registry;
  int fetch_calls = 0;
};

TEST_F(CommandGroups, TheTenGroupsAreFoundByTheirExactNamesOnly) {
  for (std::string_view name : {"path", "event", "window", "webview", "app", "resources", "image",
                                "menu", "__VELQO_CHANNEL__", "opener"}) {
    ASSERT_NE(registry.find(name), nullptr) << name;
    EXPECT_EQ(registry.find(name)->name(), name);
  }
  for (std::string_view name : {"tray", "core", "velqo", "shell", "fs", "Path", "path "}) {
    EXPECT_EQ(registry.find(name), nullptr) << name;
  }
}

TEST_F(CommandGroups, HandledCommandCounts) {
  struct Count {
    const char* group;
    std::size_t commands;
  };
  const Count kCounts[] = {
      {"path", 8},  {"event", 4},     {"window", 76}, {"webview", 17}, {"app", 14},
      {"image", 5}, {"resources", 1}, {"menu", 22},   {"opener", 3},   {"__VELQO_CHANNEL__", 1}};
  for (const auto& c : kCounts) {
    SCOPED_TRACE(c.group);
    const CommandGroup* group = registry.find(c.group);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->commands().size(), c.commands);
  }
}

TEST_F(CommandGroups, KnowsExactlyItsCommands) {
  struct Case {
    const char* group;
    const char* command;
    bool known;
  };
  const Case kCases[] = {
      {"window", "set_title", true},
      {"window", "set_badge_count", true},
      {"window", "activity_name", false},
      {"window", "scene_identifier", false},
      {"window", "set_badge_label", false},
      {"window", "Set_title", false},
      {"window", "set_title ", false},
      {"window", "set-title", false},
      {"window", "", false},
      {"webview", "internal_toggle_devtools", false},
      {"webview", "webview_close", true},
      {"app", "register_listener", false},
      {"app", "remove_listener", false},
      {"app", "exit", true},
      {"app", "velqo_version", true},
      {"resources", "close", true},
      {"opener", "open_url", true},
      {"opener", "allow_default_urls", false},
      {"tray", "new", false},
      {"core:window", "set_title", false},
      {"Window", "set_title", false},
      {"", "", false},
      {"__VELQO_CHANNEL__", "fetch", true},
      {"__VELQO_CHANNEL__", "Fetch", false},
      {"__VELQO_CHANNEL__", "fetch ", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(knows(registry, c.group, c.command), c.known) << c.group << "|" << c.command;
  }
  EXPECT_EQ(registry.find("tray"), nullptr);
}

// The groups take their names from the manifests' command lists: every command a manifest names
// is known to its group unless it is one of the stated exceptions.
TEST_F(CommandGroups, CommandsComeFromTheManifests) {
  const std::vector<std::string> exceptions = {
      "window|activity_name",   "window|scene_identifier",
      "window|set_badge_label", "webview|internal_toggle_devtools",
      "app|register_listener",  "app|remove_listener"};
  for (const auto& source : config::manifest_sources()) {
    if (source.key == "core" || source.key == "core:tray") continue;
    const std::string group(source.key == "opener" ? source.key : source.key.substr(5));
    for (auto command : source.commands) {
      const std::string id = group + "|" + std::string(command);
      const bool excepted = std::find(exceptions.begin(), exceptions.end(), id) != exceptions.end();
      EXPECT_EQ(knows(registry, group, command), !excepted) << id;
    }
  }
}

TEST_F(CommandGroups, Routes) {
  struct Case {
    const char* group;
    const char* command;
    GroupRoute route;
    std::size_t answers;
  };
  const Case kCases[] = {
      {"tray", "new", GroupRoute::no_such_group, 0},
      {"", "fetch", GroupRoute::no_such_group, 0},
      {"window", "activity_name", GroupRoute::unknown_command, 0},
      {"__VELQO_CHANNEL__", "Fetch", GroupRoute::unknown_command, 0},
      {"__VELQO_CHANNEL__", "fetch", GroupRoute::handled, 1},
      {"window", "set_title", GroupRoute::handled, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.group) + "|" + c.command);
    auto routed = Route(c.group, c.command);
    EXPECT_EQ(routed.route, c.route);
    EXPECT_EQ(routed.answers.size(), c.answers);
  }
  EXPECT_EQ(fetch_calls, 1);
}

TEST_F(CommandGroups, ChannelFetchReachesTheAttachedHandler) {
  auto routed = Route("__VELQO_CHANNEL__", "fetch");
  ASSERT_EQ(routed.answers.size(), 1u);
  const auto* json = std::get_if<SuccessJson>(&routed.answers[0]);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->json, "\"fetched fetch\"");
}

// A group command that somehow got past the gate must still settle the page's promise.
TEST_F(CommandGroups, GroupCommandWithoutBodyAnswersAFailure) {
  auto routed = Route("opener", "open_url");
  ASSERT_EQ(routed.answers.size(), 1u);
  const auto* failure = std::get_if<Failure>(&routed.answers[0]);
  ASSERT_NE(failure, nullptr);
  EXPECT_TRUE(failure->value.is_string());
  EXPECT_EQ(fetch_calls, 0);
}

TEST(CommandGroupRegistry, FirstGroupOfANameWins) {
  static constexpr std::string_view kA[] = {"a"};
  static constexpr std::string_view kB[] = {"b"};
  CommandGroupRegistry registry;
  registry.add("g", {std::begin(kA), std::end(kA)}, nullptr);
  registry.add("g", {std::begin(kB), std::end(kB)}, nullptr);
  EXPECT_TRUE(knows(registry, "g", "a"));
  EXPECT_FALSE(knows(registry, "g", "b"));
}

TEST(CommandGroupRegistry, LookupsWhileGroupsAreAdded) {
  static constexpr std::string_view kCommands[] = {"fetch"};
  CommandGroupRegistry registry;
  register_core_groups(registry);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (!knows(registry, "window", "set_title") || knows(registry, "window", "activity_name")) {
        ++wrong;
      }
      knows(registry, "extra-7", "fetch");
    }
  });
  for (int i = 0; i < 200; ++i) {
    registry.add("extra-" + std::to_string(i), {std::begin(kCommands), std::end(kCommands)},
                 nullptr);
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(knows(registry, "extra-199", "fetch"));
}

}  // namespace
}  // namespace dornavik::bridge
