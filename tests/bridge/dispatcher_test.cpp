#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <ostream>
#include <string>
#include <thread>

#include "answer_printing.hpp"
#include "bridge/channel_command.hpp"
#include "bridge/channels.hpp"
#include "bridge/command_groups.hpp"
#include "bridge/origin_kind.hpp"
#include "config/manifests.hpp"
#include "tests/support/program_bridge.hpp"

namespace dornavik::bridge {
namespace {

using test_support::kFrontend;

url::Url parse(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : url::Url{};
}

InvokeKey test_key() {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i);
  return InvokeKey::from_bytes(bytes);
}

// The program's parts with a helper that makes one call and catches its answer.
struct ProgramBridge : test_support::ProgramBridge {
  explicit ProgramBridge(config::CommandTable allowed = {}, bool has_app_manifest = false,
                         CommandHandler program_commands = {})
      : test_support::ProgramBridge(test_key(), std::move(allowed), has_app_manifest,
                                    std::move(program_commands)) {}

  // The answer, or nullopt when the call was dropped (its key checked as a transport does first)
  // or the dispatcher released the responder unanswered.
  std::optional<Answer> call(std::string command, std::string_view origin,
                             std::optional<std::string> invoke_key = std::nullopt,
                             HeaderMap headers = {}) {
    auto checked = dispatcher.check_key(invoke_key ? *invoke_key : key.text());
    if (!checked) return std::nullopt;
    InvokeRequest request;
    request.command = std::move(command);
    request.origin = parse(origin);
    request.body = nlohmann::json::object();
    request.headers = std::move(headers);
    auto answer = std::make_shared<std::optional<Answer>>();
    dispatcher.dispatch(std::move(request), *checked, Caller{"main", "main"},
                        Responder([answer](Answer a) { *answer = std::move(a); }));
    return *answer;
  }
};

Answer failure(std::string text) {
  return Failure{nlohmann::json(std::move(text))};
}

constexpr std::string_view kLocalOrigins[] = {
    "https://dornavik.example",
    "https://dornavik.example/app.html",
    "http://velqo.localhost",
    "https://ipc.localhost",
};
constexpr std::string_view kRemoteOrigins[] = {
    "https://other.example",
    "http://dornavik.example",        // same host, other scheme
    "https://dornavik.example:8443",  // same host, other port
    "https://sub.dornavik.example",
};

TEST(Dispatch, RefusesEveryGroupCommandFromEveryOrigin) {
  const std::string_view identifiers[] = {
      "plugin:",
      "plugin:tray|new",
      "plugin:opener|open_url",
      "plugin:__VELQO_CHANNEL__|Fetch",
      "plugin:__VELQO_CHANNEL__|fetch ",
      "plugin:__VELQO_CHANNEL__|fetc",
      "plugin:__VELQO_CHANNEL__|fetch|x",
      "plugin:window|set_title",
      "plugin:window|get_all_windows",
      "plugin:window",
      "plugin:path|join",
      "plugin:event|listen",
      "plugin:app|exit",
      "plugin:nothing|here",
  };
  ProgramBridge bridge;
  for (auto origins : {std::span(kLocalOrigins), std::span(kRemoteOrigins)}) {
    for (std::string_view origin : origins) {
      for (std::string_view id : identifiers) {
        EXPECT_EQ(bridge.call(std::string(id), origin),
                  failure("Command " + std::string(id) + " not allowed by ACL"))
            << id << " from " << origin;
      }
    }
  }
}

TEST(Dispatch, OwnCommandsAreNotFoundFromLocalPagesAndRefusedFromRemoteOnes) {
  ProgramBridge bridge;
  for (std::string_view id :
       {"version", "", "plugin", "Plugin:window|title", "x|y", " plugin:__VELQO_CHANNEL__|fetch"}) {
    for (std::string_view origin : kLocalOrigins) {
      EXPECT_EQ(bridge.call(std::string(id), origin),
                failure("Command " + std::string(id) + " not found"))
          << id << " from " << origin;
    }
    for (std::string_view origin : kRemoteOrigins) {
      EXPECT_EQ(bridge.call(std::string(id), origin),
                failure("Command " + std::string(id) + " not allowed by ACL"))
          << id << " from " << origin;
    }
  }
}

TEST(Dispatch, TheChannelFetchPassesTheGateFromEveryOrigin) {
  ProgramBridge bridge;
  HeaderMap with_id;
  with_id.append("Velqo-Channel-Id", "12");
  for (auto origins : {std::span(kLocalOrigins), std::span(kRemoteOrigins)}) {
    for (std::string_view origin : origins) {
      SCOPED_TRACE(origin);
      EXPECT_EQ(bridge.call("plugin:__VELQO_CHANNEL__|fetch", origin),
                failure("missing channel id header"));
      EXPECT_EQ(bridge.call("plugin:__VELQO_CHANNEL__|fetch", origin, std::nullopt, with_id),
                failure("data not found"));
    }
  }
  bridge.channels.for_webview("main").park(SuccessJson{"[1]"});
  HeaderMap first;
  first.append("Velqo-Channel-Id", "0");
  EXPECT_EQ(bridge.call("plugin:__VELQO_CHANNEL__|fetch", kRemoteOrigins[0], std::nullopt, first),
            Answer{SuccessJson{"[1]"}});
}

TEST(Dispatch, AWrongKeyGetsNoAnswerAndALogLineWithoutEitherKey) {
  ProgramBridge bridge;
  const std::string right(bridge.key.text());
  std::string near = right;
  near.back() = near.back() == 'a' ? 'b' : 'a';
  const std::string wrong_keys[] = {"", near, right + "x", "not-the-key-at-all!!"};
  for (const auto& wrong : wrong_keys) {
    for (std::string_view id :
         {"plugin:__VELQO_CHANNEL__|fetch", "version", "plugin:opener|open_url"}) {
      SCOPED_TRACE(::testing::Message() << id << " with the key \"" << wrong << "\"");
      const std::size_t before = bridge.logged().count;
      const auto answer = bridge.call(std::string(id), kLocalOrigins[0], wrong);
      const auto logged = bridge.logged();
      EXPECT_FALSE(answer) << id;
      ASSERT_EQ(logged.count, before + 1);
      const std::string& log = logged.last;
      EXPECT_NE(log.find("wrong invoke key"), std::string::npos);
      EXPECT_EQ(log.find('\n'), std::string::npos);
      EXPECT_EQ(log.find(right), std::string::npos);
      if (!wrong.empty()) {
        EXPECT_EQ(log.find(wrong), std::string::npos);
      }
    }
  }
}

TEST(Dispatch, RoutesGrantedCallsAndAnswersEachRoutingFailure) {
  auto local_grant = [] {
    auto entry = config::make_entry(std::nullopt, {"*"}, {"*"});
    EXPECT_TRUE(entry);
    std::vector<config::ResolvedEntry> entries;
    entries.push_back(std::move(*entry));
    return entries;
  };
  config::CommandTable allowed;
  for (std::string_view id : {"plugin:window|set_title", "plugin:window|activity_name",
                              "plugin:tray|new", "plugin:window", "version"}) {
    allowed.emplace(std::string(id), local_grant());
  }
  std::string seen_name;
  ProgramBridge bridge(std::move(allowed), /*has_app_manifest=*/true,
                       [&](CommandCall& call, Responder& responder) {
                         if (call.name != "version") return false;
                         seen_name = std::string(call.name);
                         responder.respond(SuccessJson{"\"1.0.0\""});
                         return true;
                       });
  struct Case {
    std::string_view id;
    Answer expected;
  };
  const Case cases[] = {
      // The group has no working bodies; reaching one is still an answer.
      {"plugin:window|set_title",
       failure("Command set_title has no implementation in this program")},
      {"plugin:window|activity_name", failure("Command activity_name not found")},
      {"plugin:tray|new", failure("plugin tray not found")},
      {"plugin:window", failure("Command  not found")},
      {"version", SuccessJson{"\"1.0.0\""}},
      // With a manifest for own commands, a local own command is gated too.
      {"name", failure("Command name not allowed by ACL")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge.call(std::string(c.id), kLocalOrigins[0]), c.expected) << c.id;
  }
  EXPECT_EQ(seen_name, "version");
  // A local grant does not reach a remote caller.
  EXPECT_EQ(bridge.call("plugin:window|set_title", kRemoteOrigins[0]),
            failure("Command plugin:window|set_title not allowed by ACL"));
}

struct CommandTextCase {
  const char* name;
  std::string text;
};
void PrintTo(const CommandTextCase& c, std::ostream* out) {
  *out << c.name;
}

const CommandTextCase kCommandTexts[] = {
    {"FourMebibytes", std::string(4 << 20, 'a')},
    {"FourMebibytesOfBars", "plugin:" + std::string(4 << 20, '|')},
    {"ANulInside", std::string("plugin:window|\0set_title", 24)},
    {"ANulAlone", std::string("\0", 1)},
    {"BytesThatAreNotUtf8", "plugin:\xFF\xFE|\xC3"},
    {"ASurrogateInUtf8", "\xED\xA0\x80"},
};

class DispatchAnyText : public ::testing::TestWithParam<CommandTextCase> {};

TEST_P(DispatchAnyText, GetsAFailureAnswerFromEveryOrigin) {
  ProgramBridge bridge;
  for (std::string_view origin : {kLocalOrigins[0], kRemoteOrigins[0]}) {
    SCOPED_TRACE(origin);
    const auto answer = bridge.call(GetParam().text, origin);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(std::holds_alternative<Failure>(*answer));
    const auto& value = std::get<Failure>(*answer).value;
    ASSERT_TRUE(value.is_string());
    EXPECT_TRUE(value.get<std::string>().starts_with("Command "));
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, DispatchAnyText, ::testing::ValuesIn(kCommandTexts),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SplitCommand, FollowsTheFirstTwoBars) {
  struct Case {
    std::string_view id;
    CommandId expected;
  };
  const Case cases[] = {
      {"plugin:opener|open_url", {true, "opener", "open_url"}},
      {"plugin:opener|open_url|more", {true, "opener", "open_url"}},
      {"plugin:opener||x", {true, "opener", ""}},
      {"plugin:opener", {true, "opener", ""}},
      {"plugin:", {true, "", ""}},
      {"plugin:|x", {true, "", "x"}},
      {"version", {false, "", ""}},
      {"Plugin:opener|open_url", {false, "", ""}},
  };
  for (const auto& c : cases) {
    const CommandId id = split_command(c.id);
    EXPECT_EQ(id.plugin, c.expected.plugin) << c.id;
    EXPECT_EQ(id.group, c.expected.group) << c.id;
    EXPECT_EQ(id.command, c.expected.command) << c.id;
  }
}

TEST(ClassifyOrigin, AppliesTheThreeLocalRules) {
  struct Case {
    std::string_view origin;
    bool local;
  };
  const Case cases[] = {
      {"https://dornavik.example/", true},
      {"https://DORNAVIK.example/app.html?x#y", true},
      {"https://dornavik.example:443/", true},
      {"https://user@dornavik.example/", true},
      {"http://dornavik.example/", false},
      {"https://dornavik.example:444/", false},
      {"https://dornavik.example./", false},
      {"http://velqo.localhost/", true},
      {"https://velqo.localhost/index.html", true},
      {"http://ipc.localhost/", true},
      {"https://ipc.localhost/", true},
      {"http://velqo.localhost:8080/", true},
      {"http://other.localhost/", false},
      {"http://localhost/", false},
      {"http://x.velqo.localhost/", false},
      {"ftp://velqo.localhost/", false},
      {"velqo://localhost/", false},
      {"file:///C:/app.html", false},
      {"about:blank", false},
      {"data:text/html,x", false},
  };
  const url::Url frontend = parse(kFrontend);
  for (const auto& c : cases) {
    const auto kind = classify_origin(parse(c.origin), frontend);
    EXPECT_EQ(std::holds_alternative<config::LocalOrigin>(kind), c.local) << c.origin;
    if (!c.local) {
      EXPECT_EQ(std::get<config::RemoteOrigin>(kind).url, parse(c.origin));
    }
  }
}

TEST(ClassifyOrigin, AFrontendThatIsNotAWebAddressMakesNoPageLocal) {
  const url::Url frontend = parse("file:///srv/app/");
  EXPECT_FALSE(std::holds_alternative<config::LocalOrigin>(
      classify_origin(parse("file:///srv/app/index.html"), frontend)));
}

// Answers from many threads at once: every call is answered exactly once, whichever thread
// answers, however many try.
TEST(Dispatch, ManyThreadsDispatchingAndAnsweringAnswerEachCallOnce) {
  constexpr int kDispatchers = 4, kCallsEach = 400, kWorkers = 3;
  constexpr int kCalls = kDispatchers * kCallsEach;

  std::mutex queue_lock;
  std::condition_variable queue_ready;
  std::deque<std::pair<int, std::shared_ptr<Responder>>> queue;
  bool done = false;

  // A group command that answers later, from a worker thread.
  auto deferred = [&](CommandCall& call, Responder& responder) {
    const int id = std::stoi(std::string(call.name));
    {
      std::lock_guard guard(queue_lock);
      queue.emplace_back(id, std::make_shared<Responder>(std::move(responder)));
    }
    queue_ready.notify_one();
    return true;
  };
  // Refused calls go through the program's own parts meanwhile.
  ProgramBridge bridge;
  // A local own command is not gated, so a program handler is reached without any grant.
  InvokeKey key = test_key();
  config::Authority authority(config::build_manifests(), {}, {}, false);
  Dispatcher dispatcher(DispatcherParts{
      key, authority, parse(kFrontend),
      [](std::string_view, CommandCall&, Responder&) { return GroupRoute::no_such_group; },
      deferred});

  std::vector<std::atomic<int>> answers(kCalls);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (;;) {
        std::unique_lock guard(queue_lock);
        queue_ready.wait(guard, [&] { return done || !queue.empty(); });
        if (queue.empty()) return;
        auto [id, responder] = std::move(queue.front());
        queue.pop_front();
        guard.unlock();
        // Two threads race to answer the same call; only one may get through.
        std::thread rival([r = responder] { r->respond(SuccessJson{"\"rival\""}); });
        responder->respond(SuccessJson{std::to_string(id)});
        rival.join();
      }
    });
  }
  std::vector<std::thread> dispatchers;
  std::atomic<int> refused{0};
  for (int d = 0; d < kDispatchers; ++d) {
    dispatchers.emplace_back([&, d] {
      for (int i = 0; i < kCallsEach; ++i) {
        const int id = d * kCallsEach + i;
        InvokeRequest request;
        request.command = std::to_string(id);
        request.origin = parse(kFrontend);
        dispatcher.dispatch(std::move(request), *key.check(key.text()), Caller{"main", "main"},
                            Responder([&answers, id](Answer) { answers[id].fetch_add(1); }));
        // A refused call on the shared program bridge at the same time.
        auto refusal = bridge.call("plugin:opener|open_url", kRemoteOrigins[0]);
        if (refusal == failure("Command plugin:opener|open_url not allowed by ACL")) ++refused;
      }
    });
  }
  for (auto& thread : dispatchers) thread.join();
  {
    std::lock_guard guard(queue_lock);
    done = true;
  }
  queue_ready.notify_all();
  for (auto& thread : workers) thread.join();

  for (int id = 0; id < kCalls; ++id) EXPECT_EQ(answers[id].load(), 1) << id;
  EXPECT_EQ(refused.load(), kCalls);
}

}  // namespace
}  // namespace dornavik::bridge
