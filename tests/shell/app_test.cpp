// The host-neutral shell: assembly, build order, set-up, windows and their wiring, over a host
// played by the test.
#include "shell/app.hpp"

#include <gtest/gtest.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <thread>

#include "bridge/scripts.hpp"
#include "shell/app_state.hpp"
#include "shell/build_window.hpp"
#include "tests/shell/test_support.hpp"
#include "tests/support/fake_platform.hpp"

namespace dornavik::shell {
namespace {

using test_support::TempFolder;
using test_support::window_settings;

using test_support::FakePlatform;
using test_support::RecordingOpener;
using test_support::RecordingWebview;

// A plugin that notes which command groups its context showed it, and adds one of its own name.
class ProbePlugin : public Plugin {
 public:
  ProbePlugin(std::string name, std::vector<std::string>* groups_seen, bool allow_navigation = true)
      : name_(std::move(name)), groups_seen_(groups_seen), allow_(allow_navigation) {}
  std::string_view name() const override { return name_; }
  std::expected<void, Error> initialise(const PluginContext& context) override {
    if (!groups_seen_) return {};
    for (std::string_view group : {"path", "event", "window", "webview", "app", "resources",
                                   "image", "menu", "__VELQO_CHANNEL__", "opener"}) {
      if (context.command_groups().find(group)) groups_seen_->emplace_back(group);
    }
    context.command_groups().add(name_, {"ping"}, [](auto&, auto&) { return false; });
    return {};
  }
  std::optional<std::string> initialization_script() const override {
    return "window.probe = '" + name_ + "';";
  }
  bool on_navigation(const url::Url&) override { return allow_; }

 private:
  std::string name_;
  std::vector<std::string>* groups_seen_;
  bool allow_;
};

config::AppContext context() {
  auto built = config::build_context(std::nullopt);
  EXPECT_TRUE(built.has_value());
  return std::move(*built);
}

std::unique_ptr<FakePlatform> platform() {
  return std::make_unique<FakePlatform>(std::nullopt);
}

TEST(Assembly, RefusesReservedAndRepeatedPluginNames) {
  Assembly assembly;
  for (const char* reserved : {"core", "velqo"}) {
    auto added = assembly.add_plugin(std::make_unique<ProbePlugin>(reserved, nullptr));
    ASSERT_FALSE(added) << reserved;
    EXPECT_NE(added.error().message.find(reserved), std::string::npos);
  }
  EXPECT_TRUE(assembly.add_plugin(std::make_unique<OpenerPlugin>()));
  EXPECT_FALSE(assembly.add_plugin(std::make_unique<OpenerPlugin>()));
  EXPECT_TRUE(assembly.add_plugin(std::make_unique<ProbePlugin>("Core", nullptr)));
}

TEST(Assembly, BuildRegistersTheShellsGroupsThenInitialisesPluginsInOrder) {
  Assembly assembly;
  std::vector<std::string> seen_by_first, seen_by_last;
  auto opener = std::make_shared<RecordingOpener>();
  ASSERT_TRUE(assembly.add_plugin(std::make_unique<ProbePlugin>("first", &seen_by_first)));
  ASSERT_TRUE(assembly.add_plugin(std::make_unique<OpenerPlugin>(opener)));
  ASSERT_TRUE(assembly.add_plugin(std::make_unique<ProbePlugin>("last", &seen_by_last)));
  auto app = std::move(assembly).build(platform(), context());
  ASSERT_TRUE(app) << app.error().message;

  std::vector<std::string> builtin = {"path",      "event", "window", "webview",          "app",
                                      "resources", "image", "menu",   "__VELQO_CHANNEL__"};
  EXPECT_EQ(seen_by_first, builtin);
  auto with_opener = builtin;
  with_opener.push_back("opener");
  EXPECT_EQ(seen_by_last, with_opener);

  // The groups the plugins added through their context are the page bridge's.
  for (std::string_view added : {"first", "opener", "last"}) {
    EXPECT_TRUE(app->handle().state().bridge->groups().find(added)) << added;
  }
  // The opener plugin made its opener the application's.
  ASSERT_TRUE(app->handle().opener().open("https://example.com/", std::nullopt));
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://example.com/"});
}

TEST(Assembly, TheOpenerPluginTakesThePlatformsOpenerAndFailsTheBuildWithoutOne) {
  {
    auto with_opener = platform();
    auto platform_opener = with_opener->opener;
    Assembly assembly;
    ASSERT_TRUE(assembly.add_plugin(std::make_unique<OpenerPlugin>()));
    auto app = std::move(assembly).build(std::move(with_opener), context());
    ASSERT_TRUE(app) << app.error().message;
    ASSERT_TRUE(app->handle().opener().open("mailto:a@example.com", std::nullopt));
    EXPECT_EQ(platform_opener->opened, std::vector<std::string>{"mailto:a@example.com"});
  }
  auto without_opener = platform();
  without_opener->opener = nullptr;
  Assembly assembly;
  ASSERT_TRUE(assembly.add_plugin(std::make_unique<OpenerPlugin>()));
  auto app = std::move(assembly).build(std::move(without_opener), context());
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error().message,
            "plugin opener failed to initialise: the platform has no system opener");
}

TEST(Assembly, WithoutTheOpenerPluginNothingCanBeOpened) {
  Assembly assembly;
  auto app = std::move(assembly).build(platform(), context());
  ASSERT_TRUE(app);
  EXPECT_FALSE(app->handle().opener().open("https://example.com/", std::nullopt));
}

// The key is the bridge's only secret: a random source that fails must stop the build, and say
// why.
TEST(Assembly, ABuildWhoseRandomSourceFailsStopsAndSaysWhy) {
  auto failing = platform();
  failing->random_error = EIO;
  Assembly assembly;
  auto app = std::move(assembly).build(std::move(failing), context());
  ASSERT_FALSE(app);
  EXPECT_NE(app.error().message.find("cannot draw the invoke key"), std::string::npos)
      << app.error().message;
  EXPECT_NE(app.error().message.find(std::strerror(EIO)), std::string::npos) << app.error().message;
}

TEST(FailFast, WritesOneLineAndEndsWithoutCleanUp) {
  auto end = test_support::run_in_child([] {
    std::atexit([] { std::fputs("clean-up ran\n", stderr); });
    fail_fast("Dornavik başlatılamadı: first\nsecond");
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, kFailFastExitCode);
  EXPECT_EQ(end.error_output, "Dornavik başlatılamadı: first second\n");
}

// An application over the fake host, with its profile folders under a temporary folder.
class AppWithFakeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    Assembly assembly;
    ASSERT_TRUE(assembly.add_plugin(std::make_unique<OpenerPlugin>()));
    ASSERT_TRUE(assembly.add_plugin(std::make_unique<ProbePlugin>("probe", nullptr, allow_)));
    assembly.set_setup([this](AppHandle app) -> std::expected<void, Error> {
      ++setups_;
      setup_on_loop_ = std::this_thread::get_id() == test_thread_;
      return setup_ ? setup_(app) : std::expected<void, Error>{};
    });
    auto platform = std::make_unique<FakePlatform>(temp_.path() / "data");
    platform->opener = opener_;
    platform_ = platform.get();
    auto built = std::move(assembly).build(std::move(platform), context());
    ASSERT_TRUE(built);
    app_.emplace(std::move(*built));
    // Keeps the application's state (and the fake platform and host) alive after the run.
    handle_.emplace(app_->handle());
    host_ = platform_->host;
  }

  // Runs the application with `setup`; returns the loop's exit code.
  int run(std::function<std::expected<void, Error>(AppHandle)> setup) {
    setup_ = std::move(setup);
    return std::move(*app_).run_return();
  }

  std::expected<void, Error> build_main(AppHandle app, NavigationRule navigation = {},
                                        NewWindowRule new_window = {}) {
    auto settings = window_settings("main", "https://dornavik.example/app.html");
    settings.title = "Dornavik";
    settings.width = 1200;
    settings.height = 820;
    settings.min_size = std::pair(380.0, 600.0);
    settings.scripts = {"window.own = 1;"};
    WindowBuilder builder(app, std::move(settings));
    if (navigation) builder.on_navigation(std::move(navigation));
    if (new_window) builder.on_new_window(std::move(new_window));
    return builder.build();
  }

  TempFolder temp_;
  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  bool allow_ = true;
  std::optional<App> app_;
  std::optional<AppHandle> handle_;
  FakePlatform* platform_ = nullptr;
  test_support::FakeHost* host_ = nullptr;
  int setups_ = 0;
  bool setup_on_loop_ = false;
  // The loop runs on the thread that runs the test.
  std::thread::id test_thread_ = std::this_thread::get_id();
  std::function<std::expected<void, Error>(AppHandle)> setup_;
};

TEST_F(AppWithFakeHost, RunsSetUpOnceOnTheLoopAndEndsWithZeroWhenTheLastWindowCloses) {
  std::vector<std::string> events;
  handle_->state().events.observe([&](std::string_view event, std::string_view label) {
    events.push_back(std::string(event) + " " + std::string(label));
  });
  int code = run([&](AppHandle app) -> std::expected<void, Error> {
    auto built = build_main(app);
    if (!built) return built;
    WindowBuilder second(app, window_settings("second", "https://dornavik.example/other.html"));
    if (auto b = second.build(); !b) return b;
    // Closing one window leaves the loop running; closing the last ends it.
    app.post_task([this] {
      host_->created[0].handlers.closed();
      host_->created[1].handlers.closed();
    });
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(setups_, 1);
  EXPECT_TRUE(setup_on_loop_);
  EXPECT_EQ(host_->shutdowns, 1);
  std::vector<std::string> expected = {
      "velqo://window-created main",   "velqo://webview-created main",
      "velqo://window-created second", "velqo://webview-created second",
      "velqo://destroyed main",        "velqo://destroyed second"};
  EXPECT_EQ(events, expected);
}

TEST_F(AppWithFakeHost, ASetUpErrorEndsTheProcessWithTheShellsReport) {
  auto end = test_support::run_in_child([&] {
    run([](AppHandle) -> std::expected<void, Error> {
      return std::unexpected(Error{"the window could not be made"});
    });
  });
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.code, kFailFastExitCode);
  EXPECT_EQ(end.error_output,
            "Failed to setup app: error encountered during setup hook: the window could not be "
            "made\n");
}

TEST_F(AppWithFakeHost, AWindowGetsItsProfileFolderScriptsAndArguments) {
  run([&](AppHandle app) {
    auto built = build_main(app);
    app.exit(0);
    return built;
  });
  ASSERT_EQ(host_->created.size(), 1u);
  const auto& spec = host_->created[0].settings;
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.start_address, "https://dornavik.example/app.html");
  EXPECT_EQ(spec.width, 1200);
  EXPECT_EQ(spec.height, 820);
  auto profile = temp_.path() / "data" / "app.dornavik.masaustu";
  EXPECT_EQ(spec.data_folder, profile);
  EXPECT_TRUE(std::filesystem::is_directory(profile));
  EXPECT_EQ(spec.additional_browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,Prerender2 "
            "--autoplay-policy=no-user-gesture-required");

  // The bridge's scripts first, then the plugins' (each in a function of its own), the
  // window's own, and window.ipc last.
  auto bridge_scripts = bridge::initialization_scripts(bridge::ScriptInputs{
      .window_label = "main",
      .webview_label = "main",
      .transport_script = handle_->state().bridge->transport_script(),
  });
  ASSERT_EQ(spec.scripts.size(), bridge_scripts.size() + 3);
  for (std::size_t i = 0; i < bridge_scripts.size(); ++i) {
    EXPECT_EQ(spec.scripts[i], bridge_scripts[i]) << i;
  }
  EXPECT_EQ(spec.scripts[bridge_scripts.size()], "(function () { window.probe = 'probe'; })();");
  EXPECT_EQ(spec.scripts[bridge_scripts.size() + 1], "window.own = 1;");
  EXPECT_EQ(spec.scripts.back(), bridge::ipc_object_script());
}

TEST_F(AppWithFakeHost, RefusesABadOrRepeatedLabelAndAFailedWindowFreesItsLabel) {
  std::vector<std::string> outcomes;
  run([&](AppHandle app) {
    auto note = [&](std::expected<void, Error> result) {
      outcomes.push_back(result ? "ok" : result.error().message);
    };
    note(WindowBuilder(app, window_settings("bad label", "https://a.example/")).build());
    note(build_main(app));
    note(build_main(app));
    host_->fail = true;
    note(WindowBuilder(app, window_settings("other", "https://a.example/")).build());
    host_->fail = false;
    note(WindowBuilder(app, window_settings("other", "https://a.example/")).build());
    app.exit(0);
    return std::expected<void, Error>{};
  });
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_NE(outcomes[0].find("alphanumeric"), std::string::npos) << outcomes[0];
  EXPECT_EQ(outcomes[1], "ok");
  EXPECT_NE(outcomes[2].find("already exists"), std::string::npos) << outcomes[2];
  EXPECT_EQ(outcomes[3], "no window today");
  EXPECT_EQ(outcomes[4], "ok");
}

TEST_F(AppWithFakeHost, AProfileFolderThatCannotBeMadeFailsTheWindow) {
  test_support::write_file(temp_.path() / "data", "a file where the data folder should be");
  std::expected<void, Error> result;
  run([&](AppHandle app) {
    result = build_main(app);
    app.exit(0);
    return std::expected<void, Error>{};
  });
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("io error: ")) << result.error().message;
  EXPECT_TRUE(host_->created.empty());
  EXPECT_EQ(handle_->windows().find("main"), nullptr);
}

struct NavigationCase {
  const char* address;
  bool rule_answer;
  bool plugin_answer;
  bool expected;
  bool rule_asked;
};

TEST_F(AppWithFakeHost, NavigationsPassTheRuleThenThePluginHooks) {
  const NavigationCase cases[] = {
      {"https://dornavik.example/next", true, true, true, true},
      {"https://elsewhere.example/", false, true, false, true},
      {"https://dornavik.example/next", true, false, false, true},
      // An http(s) address that does not parse is cancelled: the web view would load it anyway
      // (a space in the host becomes %20) and so leave the service host unasked.
      {"http://exa mple.com/", true, true, false, false},
      {"https://evil test/", true, true, false, false},
      {" \tHTTPS://a b/", true, true, false, false},
      // Unparseable addresses of other schemes stay the web view's.
      {"foo://a b/", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::vector<std::string> asked;
    allow_ = c.plugin_answer;
    TearDown();
    SetUp();
    bool answer = !c.expected;
    run([&](AppHandle app) {
      auto built = build_main(app, [&](const url::Url& u) {
        asked.emplace_back(u.href());
        return c.rule_answer;
      });
      if (built) {
        answer = host_->created[0].handlers.ask(shell::question::Navigation{
                     .address = c.address, .launches_asked_apart = true}) == Answer::go_on;
      }
      app.exit(0);
      return built;
    });
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(asked.size(), c.rule_asked ? 1u : 0u);
  }
}

TEST_F(AppWithFakeHost, NewWindowRequestsGoToTheRuleWithParsedAddresses) {
  std::vector<std::string> asked;
  std::vector<Answer> answers;
  run([&](AppHandle app) {
    auto built = build_main(app, {}, [&](const url::Url& u, const WindowFeatures& f) {
      asked.push_back(std::string(u.href()) + " " + std::to_string(f.width.value_or(-1)));
      return NewWindowAnswer::deny;
    });
    if (built) {
      auto& h = host_->created[0].handlers;
      answers.push_back(h.ask(question::NewWindow{"HTTPS://Example.COM", {{}, {}, 300.0, {}}}));
      answers.push_back(h.ask(question::NewWindow{"http://exa mple.com/", {}}));
    }
    WindowBuilder plain(app, window_settings("plain", "https://dornavik.example/"));
    if (plain.build())
      answers.push_back(host_->created[1].handlers.ask(question::NewWindow{"about:blank", {}}));
    app.exit(0);
    return built;
  });
  EXPECT_EQ(asked, std::vector<std::string>{"https://example.com/ 300.000000"});
  // A denied window and an address that does not parse are cancelled; without a rule, the web
  // view opens its own.
  std::vector<Answer> expected = {Answer::cancel, Answer::cancel, Answer::go_on};
  EXPECT_EQ(answers, expected);
}

TEST_F(AppWithFakeHost, TheBridgeEndpointsAnswerTheWindowsRequests) {
  std::vector<bridge::HttpAnswer> answers;
  std::shared_ptr<RecordingWebview> webview;
  run([&](AppHandle app) {
    auto built = build_main(app);
    if (built) {
      auto& created = host_->created[0];
      webview = created.window->recording();
      bridge::HttpRequest options{"OPTIONS", "http://ipc.localhost/x", {}, {}};
      created.handlers.ipc_request(webview, std::move(options),
                                   IpcReply([&](std::optional<bridge::HttpAnswer> a) {
                                     if (a) answers.push_back(std::move(*a));
                                   }));
      created.handlers.web_message(webview, "not json", "https://dornavik.example/app.html");
    }
    app.exit(0);
    return built;
  });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[0].headers.get("Access-Control-Allow-Headers"), "*");
  ASSERT_NE(webview, nullptr);
  auto scripts = webview->scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_TRUE(scripts[0].starts_with("console.error(")) << scripts[0];
}

TEST_F(AppWithFakeHost, WithoutTheRuntimeTheUserIsToldAndNoProfileFolderIsMade) {
  platform_->runtime_installed = false;
  std::expected<void, Error> result;
  run([&](AppHandle app) {
    result = build_main(app);
    app.exit(0);
    return std::expected<void, Error>{};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kRuntimeMissingError);
  EXPECT_EQ(platform_->missing_runtime_reports, 1);
  EXPECT_TRUE(platform_->prepared.empty());
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "data"));
  EXPECT_TRUE(host_->created.empty());
  // The label is free again for a later attempt.
  EXPECT_EQ(handle_->windows().find("main"), nullptr);
  EXPECT_TRUE(handle_->windows().reserve("main"));
}

TEST_F(AppWithFakeHost, AMissingRuntimeIsReportedEvenWhereNoProfileFolderCouldBeMade) {
  test_support::write_file(temp_.path() / "data", "a file where the data folder should be");
  platform_->runtime_installed = false;
  std::expected<void, Error> result;
  run([&](AppHandle app) {
    result = build_main(app);
    app.exit(0);
    return std::expected<void, Error>{};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, kRuntimeMissingError);
  EXPECT_EQ(platform_->missing_runtime_reports, 1);
}

TEST_F(AppWithFakeHost, TheContextsDefaultIconReachesTheWindowUnlessTheRecordBringsOne) {
  config::IconImage context_icon{{1, 2, 3, 4}, 1, 1};
  config::IconImage own_icon{{9, 9, 9, 9}, 1, 1};
  // A context with an icon: the one the platform's reader gave at start-up.
  Assembly assembly;
  auto platform = std::make_unique<FakePlatform>(temp_.path() / "data");
  auto* fake = platform.get();
  auto built_context = config::build_context(context_icon);
  ASSERT_TRUE(built_context);
  auto app = std::move(assembly).build(std::move(platform), *std::move(built_context));
  ASSERT_TRUE(app);
  auto handle = app->handle();
  handle.post_task([&] {
    EXPECT_TRUE(
        WindowBuilder(handle, window_settings("plain", "https://dornavik.example/")).build());
    WindowSettings own;
    own.label = "own";
    own.icon = own_icon;
    EXPECT_TRUE(WindowBuilder(handle, own).build());
    handle.exit(0);
  });
  std::move(*app).run_return();
  ASSERT_EQ(fake->host->created.size(), 2u);
  EXPECT_EQ(fake->host->created[0].settings.icon, context_icon);
  EXPECT_EQ(fake->host->created[1].settings.icon, own_icon);
}

}  // namespace
}  // namespace dornavik::shell
