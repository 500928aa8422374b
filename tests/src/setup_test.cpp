// The program's real set-up step over a fake platform: the record the host receives is compared
// whole, so a swapped title, size, row or argument shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>

#include "bridge/bridge.hpp"
#include "config/service_host.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "src/main_window.hpp"
#include "tests/shell/test_support.hpp"
#include "tests/support/fake_platform.hpp"

namespace dornavik::shell {

// So that a difference in the record reads as fields, not bytes.
void PrintTo(const WindowSettings& s, std::ostream* out) {
  *out << "{label=" << s.label << " title=" << s.title << " class=" << s.window_class
       << " size=" << s.width << "x" << s.height;
  if (s.min_size) *out << " min=" << s.min_size->first << "x" << s.min_size->second;
  *out << " icon="
       << (s.icon ? std::to_string(s.icon->width) + "x" + std::to_string(s.icon->height)
                  : std::string("none"))
       << " start=" << s.start_address << " arguments=" << s.additional_browser_arguments
       << " data=" << (s.data_folder ? s.data_folder->string() : "none")
       << " scripts=" << s.scripts.size() << " webview=" << s.webview.status_bar
       << s.webview.default_context_menus << s.webview.developer_tools << s.webview.zoom_control
       << s.webview.pinch_zoom << s.webview.scripts << s.webview.browser_accelerator_keys
       << s.webview.general_autofill << s.webview.password_autosave << s.webview.swipe_navigation
       << s.webview.non_client_region_support << s.webview.file_drop << s.webview.visible << "}";
}

}  // namespace dornavik::shell

namespace dornavik::program {
namespace {

namespace fs = std::filesystem;

class SetUpStep : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::Assembly assembly;
    ASSERT_TRUE(assembly.add_plugin(std::make_unique<shell::OpenerPlugin>()));
    // The program's step, then the end of the run.
    assembly.set_setup([](shell::AppHandle app) {
      auto done = set_up_main_window(app);
      app.exit(0);
      return done;
    });
    auto made = std::make_unique<test_support::FakePlatform>(temp_.path() / "data");
    platform_ = made.get();
    auto context = config::build_context(kIcon);
    ASSERT_TRUE(context);
    auto built = std::move(assembly).build(std::move(made), *std::move(context));
    ASSERT_TRUE(built) << built.error().message;
    app_.emplace(std::move(*built));
    handle_.emplace(app_->handle());
  }
  // The recorded handlers hold the program's rules, and each rule holds the application: let go
  // of them, as a closed web view does, or the application never ends.
  void TearDown() override {
    if (platform_ != nullptr && platform_->host != nullptr) platform_->host->created.clear();
  }
  void run() { EXPECT_EQ(std::move(*app_).run_return(), 0); }

  const config::IconImage kIcon{{10, 20, 30, 255}, 1, 1};
  test_support::TempFolder temp_;
  test_support::FakePlatform* platform_ = nullptr;
  std::optional<shell::App> app_;
  std::optional<shell::AppHandle> handle_;
};

TEST_F(SetUpStep, HandsTheHostTheWholeMainWindowRecord) {
  run();
  ASSERT_EQ(platform_->host->created.size(), 1u);
  const auto& got = platform_->host->created[0].settings;

  shell::WindowSettings expected;
  expected.label = "main";
  expected.title = "Dornavik";
  expected.window_class = "Velqo Window";
  expected.width = 1200;
  expected.height = 820;
  expected.min_size = std::pair(380.0, 600.0);
  expected.icon = kIcon;
  expected.start_address = "https://" + std::string(config::kServiceHost) + "/app.html";
  expected.webview = shell::WebviewSettings{
      .visible = true,
      .status_bar = false,
      .default_context_menus = true,
      .developer_tools = false,
      .zoom_control = false,
      .pinch_zoom = false,
      .scripts = true,
      .browser_accelerator_keys = true,
      .general_autofill = true,
      .password_autosave = false,
      .swipe_navigation = false,
      .non_client_region_support = true,
      .file_drop = true,
  };
  expected.additional_browser_arguments =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,Prerender2 "
      "--autoplay-policy=no-user-gesture-required";
  expected.data_folder = temp_.path() / "data" / "app.dornavik.masaustu";
  // The bridge's scripts and window.ipc; the program adds none of its own.
  expected.scripts = handle_->state().bridge->webview_scripts(
      {.label = "main", .plugin_scripts = {}, .own_scripts = {}});
  EXPECT_EQ(got, expected);
}

TEST_F(SetUpStep, TheWindowsRulesAreTheProgramsOwn) {
  run();
  ASSERT_EQ(platform_->host->created.size(), 1u);
  auto& handlers = platform_->host->created[0].handlers;
  const std::string own = "https://" + std::string(config::kServiceHost) + "/next";
  auto navigation = [&](std::string_view address) {
    return handlers.ask(shell::question::Navigation{.address = address});
  };
  EXPECT_EQ(navigation(own), shell::Answer::go_on);
  EXPECT_EQ(navigation("https://elsewhere.example/"), shell::Answer::cancel);
  // The rule hands out only what the user asked for: a script alone gets nothing.
  EXPECT_EQ(handlers.ask(shell::question::NewWindow{"https://elsewhere.example/script", {}}),
            shell::Answer::cancel);
  shell::WindowFeatures clicked;
  clicked.user_gesture = true;
  EXPECT_EQ(handlers.ask(shell::question::NewWindow{"https://elsewhere.example/popup", clicked}),
            shell::Answer::cancel);
  std::vector<std::string> opened = {"https://elsewhere.example/",
                                     "https://elsewhere.example/popup"};
  EXPECT_EQ(platform_->opener->opened, opened);
}

TEST_F(SetUpStep, WithoutTheRuntimeTheSetUpFailsBeforeAnyProfileFolderIsMade) {
  platform_->runtime_installed = false;
  // The step's error ends the process through the shell's fail-fast; here it is asked directly.
  auto result = set_up_main_window(*handle_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Could not find the webview runtime, make sure it is installed");
  EXPECT_EQ(platform_->missing_runtime_reports, 1);
  EXPECT_FALSE(fs::exists(temp_.path() / "data"));
  EXPECT_TRUE(platform_->host->created.empty());
}

}  // namespace
}  // namespace dornavik::program
