// The WebView2 host against the fake runtime: a real Win32 window on this thread, the fake
// handed in where the loader would create the environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bridge/scripts.hpp"
#include "host_fixture.hpp"
#include "shell/document_scripts.hpp"
#include "shell/win32/com_callback.hpp"
#include "shell/win32/webview2/webview2_interfaces.hpp"
#include "shell/win32/webview2/webview2_ipc_exchange.hpp"
#include "shell/win32/webview2/webview2_text.hpp"
#include "tests/support/shell_side.hpp"

namespace dornavik::shell::webview2 {
namespace {

using shell::NewWindowAnswer;
using shell::WebviewHandlers;
using shell::WindowFeatures;
using shell::WindowSettings;
using shell::webview2::Webview2Webview;
using test::main_settings;
using test::make_main_window;
using Webview2Host = test::Webview2HostTest;

// ---- the runtime's contract, as the fake runtime holds the host to it

// The environment is made only on a single-threaded apartment the program made itself.
TEST(Webview2Contract, MakesTheEnvironmentOnlyOnTheProgramsOwnSta) {
  enum class Init { none, multi_threaded, ole, input_layer_only };
  struct Case {
    const char* name;
    Init init;
    HRESULT expected;
  } cases[] = {
      {"no apartment", Init::none, CO_E_NOTINITIALIZED},
      {"multi-threaded apartment", Init::multi_threaded, RPC_E_CHANGED_MODE},
      {"OLE initialised by the program", Init::ole, S_OK},
      {"an activated window and nothing else", Init::input_layer_only, CO_E_NOTINITIALIZED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT answer = E_PENDING;
    bool implicit_sta = false;
    std::thread([&] {
      fake::watch_apartment();
      HRESULT initialised = S_FALSE;
      HWND window = nullptr;
      if (c.init == Init::multi_threaded)
        initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (c.init == Init::ole) initialised = OleInitialize(nullptr);
      if (c.init == Init::input_layer_only) {
        window = make_main_window();
        ShowWindow(window, SW_SHOWNORMAL);
        SetForegroundWindow(window);
        SetActiveWindow(window);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        APTTYPE type{};
        APTTYPEQUALIFIER qualifier{};
        implicit_sta = SUCCEEDED(CoGetApartmentType(&type, &qualifier));
      }
      auto record = std::make_shared<fake::Record>();
      auto handler =
          shell::win32::make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
              [](HRESULT, ICoreWebView2Environment*) { return S_OK; });
      answer = fake::environment_factory(record)(nullptr, nullptr, nullptr, handler.get());
      fake::run_queued();
      if (window) DestroyWindow(window);
      if (c.init == Init::ole) OleUninitialize();
      if (c.init == Init::multi_threaded && SUCCEEDED(initialised)) CoUninitialize();
    }).join();
    EXPECT_EQ(answer, c.expected);
    if (c.init == Init::input_layer_only) {
      std::printf("an activated window left %s apartment on its thread\n",
                  implicit_sta ? "an implicit" : "no");
    }
  }
}

TEST_F(Webview2Host, TheRuntimeRefusesCallsFromAnotherThread) {
  ASSERT_TRUE(create());
  HRESULT answer = S_OK;
  std::thread([&] { answer = record_->core->Navigate(L"https://dornavik.example/"); }).join();
  EXPECT_EQ(answer, RPC_E_WRONG_THREAD);
  EXPECT_EQ(record_->refused, std::vector<std::string>{"Navigate: RPC_E_WRONG_THREAD"});
  record_->refused.clear();
}

// WebView2.idl:3694-3697: after Close most calls fail and the handlers are let go, so a host
// that calls on a closed web view, or counts on its events, is caught.
TEST_F(Webview2Host, TheRuntimeRefusesCallsOnAClosedWebViewAndLetsItsHandlersGo) {
  ASSERT_TRUE(create());
  shell::win32::ComPtr<ICoreWebView2> core(record_->core);
  ASSERT_TRUE(record_->navigation_starting);
  DestroyWindow(parent_);
  EXPECT_TRUE(record_->closed);
  EXPECT_FALSE(record_->navigation_starting);
  EXPECT_FALSE(record_->resource_requested);
  EXPECT_EQ(core->Navigate(L"https://dornavik.example/"), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
  EXPECT_EQ(record_->refused, std::vector<std::string>{"Navigate: the web view is closed"});
  record_->refused.clear();
}

// WebView2.idl:1013-1015 and 3841-3848: an environment whose browser process ended makes no web
// view again; only a new environment does. A host that skipped making one fails here.
TEST_F(Webview2Host, TheRuntimeMakesNoWebViewFromAnEnvironmentWhoseBrowserEnded) {
  parent_ = make_main_window();
  shell::win32::ComPtr<ICoreWebView2Environment> environment;
  auto made_environment =
      shell::win32::make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [&](HRESULT, ICoreWebView2Environment* made) {
            environment = shell::win32::ComPtr<ICoreWebView2Environment>(made);
            return S_OK;
          });
  auto factory = fake::environment_factory(record_);
  ASSERT_EQ(factory(nullptr, nullptr, nullptr, made_environment.get()), S_OK);
  loop_.drain();
  ASSERT_TRUE(environment);
  auto make_controller = [&] {
    HRESULT answer = E_PENDING;
    shell::win32::ComPtr<ICoreWebView2Controller> controller;
    auto handler =
        shell::win32::make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [&](HRESULT result, ICoreWebView2Controller* made) {
              answer = result;
              controller = shell::win32::ComPtr<ICoreWebView2Controller>(made);
              return S_OK;
            });
    EXPECT_EQ(environment->CreateCoreWebView2Controller(parent_, handler.get()), S_OK);
    loop_.drain();
    if (controller) controller->Close();
    return answer;
  };
  EXPECT_EQ(make_controller(), S_OK);
  fake::fail_browser_process(*record_);
  EXPECT_EQ(make_controller(), E_FAIL) << "the environment of the ended browser";
  ASSERT_EQ(factory(nullptr, nullptr, nullptr, made_environment.get()), S_OK);
  loop_.drain();
  EXPECT_EQ(make_controller(), S_OK) << "a new environment";
  EXPECT_EQ(record_->controllers_made, 2);
}

TEST_F(Webview2Host, SeesNoWorkerRequestOnARuntimeWithoutSourceKinds) {
  record_->versions.core = 21;
  int asked = 0;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply) { ++asked; };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request =
      fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x", {test::kPageOrigin},
                             "{}", {.source = fake::Source::worker});
  EXPECT_FALSE(request.response().has_value());
  EXPECT_EQ(asked, 0);
}

// ---- environment, controller and settings

TEST_F(Webview2Host, CreatesTheEnvironmentWithTheBrowserArgumentsAndTheProfileFolder) {
  ASSERT_TRUE(create());
  EXPECT_EQ(record_->browser_arguments,
            L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
            L"--autoplay-policy=no-user-gesture-required");
  EXPECT_EQ(record_->user_data_folder, L"C:\\users\\test\\AppData\\Local\\app.dornavik.masaustu");
  // The browser folder is the loader's to choose.
  EXPECT_FALSE(record_->browser_folder.has_value());
  EXPECT_FALSE(record_->target_version.empty());
  EXPECT_EQ(record_->controller_parent, parent_);
}

TEST_F(Webview2Host, LeavesTheUserDataFolderToTheRuntimeWhenNoneWasChosen) {
  auto settings = main_settings();
  settings.data_folder.reset();
  ASSERT_TRUE(create({}, settings));
  EXPECT_FALSE(record_->user_data_folder.has_value());
}

TEST_F(Webview2Host, SetsNoLoaderEnvironmentVariable) {
  ASSERT_TRUE(create());
  for (const wchar_t* name :
       {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
        L"WEBVIEW2_USER_DATA_FOLDER", L"WEBVIEW2_RELEASE_CHANNELS", L"WEBVIEW2_CHANNEL_SEARCH_KIND",
        L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE"}) {
    EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u) << shell::win32::to_utf8(name);
  }
}

TEST_F(Webview2Host, FillsTheClientAreaFollowsItsSizeAndTakesTheFocus) {
  ASSERT_TRUE(create());
  RECT client{};
  GetClientRect(parent_, &client);
  ASSERT_FALSE(record_->bounds.empty());
  EXPECT_TRUE(EqualRect(&record_->bounds.back(), &client));
  EXPECT_GE(record_->focus_moves, 1);

  SetWindowPos(parent_, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(parent_, &client);
  EXPECT_TRUE(EqualRect(&record_->bounds.back(), &client));
  EXPECT_EQ(client.right, record_->bounds.back().right);
}

// Each setting of the main window's table, as WebView2 names it, with the value the table gives.
const std::map<std::string, BOOL> kMainWindowSettings = {
    {"IsVisible", TRUE},
    {"IsStatusBarEnabled", FALSE},
    {"AreDefaultContextMenusEnabled", TRUE},
    {"AreDevToolsEnabled", FALSE},
    {"IsZoomControlEnabled", FALSE},
    {"IsPinchZoomEnabled", FALSE},
    {"IsScriptEnabled", TRUE},
    {"AreBrowserAcceleratorKeysEnabled", TRUE},
    {"IsGeneralAutofillEnabled", TRUE},
    {"IsPasswordAutosaveEnabled", FALSE},
    {"IsSwipeNavigationEnabled", FALSE},
    {"IsNonClientRegionSupportEnabled", TRUE},
    // Dropped files are the shell's: WebView2 never takes one.
    {"AllowExternalDrop", FALSE},
    // Not a row of the table: the message transport needs it.
    {"IsWebMessageEnabled", TRUE},
};

// The interface version that carries each setting.
const std::map<std::string, int> kSettingVersion = {
    {"AreBrowserAcceleratorKeysEnabled", 3}, {"IsGeneralAutofillEnabled", 4},
    {"IsPasswordAutosaveEnabled", 4},        {"IsPinchZoomEnabled", 5},
    {"IsSwipeNavigationEnabled", 6},         {"IsNonClientRegionSupportEnabled", 9},
};

TEST_F(Webview2Host, AppliesEverySettingOfTheMainWindow) {
  ASSERT_TRUE(create());
  EXPECT_EQ(record_->settings, kMainWindowSettings);
  EXPECT_TRUE(webview_->settings_outcome().unsupported.empty());
  EXPECT_TRUE(webview_->settings_outcome().failed.empty());
}

TEST_F(Webview2Host, AppliesTheSettingsAsTheRecordGivesThem) {
  auto settings = main_settings();
  settings.webview.developer_tools = true;
  settings.webview.zoom_control = true;
  settings.webview.status_bar = true;
  settings.webview.file_drop = false;
  ASSERT_TRUE(create({}, settings));
  EXPECT_EQ(record_->settings["AreDevToolsEnabled"], TRUE);
  EXPECT_EQ(record_->settings["IsZoomControlEnabled"], TRUE);
  EXPECT_EQ(record_->settings["IsStatusBarEnabled"], TRUE);
  EXPECT_EQ(record_->settings["AllowExternalDrop"], FALSE);
}

struct OlderRuntime {
  const char* name;
  int settings_version;
  int controller_version;
};
// Cases print as their names, in test listings too.
void PrintTo(const OlderRuntime& c, std::ostream* out) {
  *out << c.name;
}

class Webview2OlderRuntime : public Webview2Host,
                             public ::testing::WithParamInterface<OlderRuntime> {};

TEST_P(Webview2OlderRuntime, StillGetsEverySettingItsVersionsCarry) {
  record_->versions.settings = GetParam().settings_version;
  record_->versions.controller = GetParam().controller_version;
  ASSERT_TRUE(create());
  std::map<std::string, BOOL> expected;
  for (const auto& [name, value] : kMainWindowSettings) {
    auto version = kSettingVersion.find(name);
    bool carried =
        version == kSettingVersion.end() || version->second <= GetParam().settings_version;
    if (name == "AllowExternalDrop") carried = GetParam().controller_version >= 4;
    if (carried) expected[name] = value;
  }
  EXPECT_EQ(record_->settings, expected);
  EXPECT_EQ(webview_->settings_outcome().unsupported.size(),
            kMainWindowSettings.size() - expected.size());
  // The web view is made and loads all the same.
  EXPECT_EQ(record_->navigations.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, Webview2OlderRuntime,
                         ::testing::Values(OlderRuntime{"FirstRelease", 1, 1},
                                           OlderRuntime{"Settings3", 3, 1},
                                           OlderRuntime{"Settings4", 4, 3},
                                           OlderRuntime{"Settings5", 5, 4},
                                           OlderRuntime{"Settings8", 8, 4}),
                         [](const auto& named) { return std::string(named.param.name); });

TEST_F(Webview2Host, FailsWithTheRuntimesAnswerWhenTheEnvironmentCannotBeMade) {
  record_->environment_result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  parent_ = make_main_window();
  auto made = Webview2Webview::create(parent_, main_settings(), {}, loop_.poster(),
                                      fake::environment_factory(record_));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message, "cannot create the WebView2 environment (0x80070002)");
}

TEST_F(Webview2Host, FailsWhenTheFactoryRefusesAtOnce) {
  parent_ = make_main_window();
  shell::webview2::EnvironmentFactory refusing =
      [](PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) { return E_ACCESSDENIED; };
  auto made = Webview2Webview::create(parent_, main_settings(), {}, loop_.poster(), refusing);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message, "cannot create the WebView2 environment (0x80070005)");
}

// The set-up error keeps the runtime's answer as its code and names it, so that the fatal report
// tells another copy on the same profile (ERROR_INVALID_STATE) from anything else. E_ABORT with
// the window still there is such an answer too, not a window the user closed.
TEST_F(Webview2Host, KeepsTheRuntimesAnswerWhenTheWebViewCannotBeMade) {
  struct Case {
    HRESULT answer;
    const char* message;
  };
  for (const Case& c : {
           Case{HRESULT_FROM_WIN32(ERROR_INVALID_STATE), "cannot create the web view (0x8007139F)"},
           Case{E_UNEXPECTED, "cannot create the web view (0x8000FFFF)"},
           Case{E_ABORT, "cannot create the web view (0x80004004)"},
       }) {
    SCOPED_TRACE(c.message);
    record_->controller_result = c.answer;
    parent_ = make_main_window();
    auto made = Webview2Webview::create(parent_, main_settings(), {}, loop_.poster(),
                                        fake::environment_factory(record_));
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(static_cast<HRESULT>(made.error().code), c.answer);
    EXPECT_EQ(made.error().message, c.message);
    DestroyWindow(parent_);
    loop_.drain();
  }
}

// ---- scripts, title, start address

TEST_F(Webview2Host, AddsTheDocumentScriptsInOrderForTheTopLevelDocumentThenLoads) {
  ASSERT_TRUE(create());
  ASSERT_EQ(record_->scripts.size(), 2u);
  EXPECT_EQ(record_->scripts[0], "if (window === window.top) {\nwindow.first = 1;\n}\n");
  EXPECT_EQ(record_->scripts[1], "if (window === window.top) {\nwindow.second = 2;\n}\n");
  EXPECT_EQ(record_->navigations, std::vector<std::string>{"https://dornavik.example/app.html"});
}

TEST_F(Webview2Host, FailsWhenADocumentScriptIsNotTaken) {
  record_->script_result = E_FAIL;
  parent_ = make_main_window();
  auto made = Webview2Webview::create(parent_, main_settings(), {}, loop_.poster(),
                                      fake::environment_factory(record_));
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message, "cannot add a document script (0x80004005)");
  EXPECT_TRUE(record_->navigations.empty());
}

// The user closes the window before its web view is ready: no failure, the window is closed.
TEST_F(Webview2Host, ClosingTheWindowDuringCreationIsAWindowClosed) {
  int closed = 0;
  WebviewHandlers handlers;
  handlers.closed = [&] { ++closed; };
  parent_ = make_main_window();
  PostMessageW(parent_, WM_CLOSE, 0, 0);
  auto made = Webview2Webview::create(parent_, main_settings(), std::move(handlers), loop_.poster(),
                                      fake::environment_factory(record_));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_TRUE((*made)->closed());
  EXPECT_FALSE(IsWindow(parent_));
  EXPECT_EQ(closed, 0) << "reported before the shell holds the window";
  loop_.drain();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(record_->navigations.empty());
}

// The window closed while its web view is being made, at first or again after the browser process
// ended: the E_ABORT comes inside DestroyWindow, as the reference says of DestroyWindow, or
// later; either way it is a window closed, reported once, and nothing is made of it.
TEST_F(Webview2Host, ClosingTheWindowWhileTheWebViewIsMadeIsAWindowClosedWheneverTheAbortComes) {
  for (bool inside_destroy : {true, false}) {
    for (bool after_browser_ended : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "inside DestroyWindow: " << inside_destroy
                                        << ", after the browser ended: " << after_browser_ended);
      record_ = std::make_shared<fake::Record>();
      record_->abort_inside_destroy = inside_destroy;
      auto close_when_asked = [](HWND parent) { PostMessageW(parent, WM_CLOSE, 0, 0); };
      if (!after_browser_ended) record_->controller_asked = close_when_asked;
      int closed = 0;
      WebviewHandlers handlers;
      handlers.closed = [&] { ++closed; };
      parent_ = make_main_window();
      auto made = Webview2Webview::create(parent_, main_settings(), std::move(handlers),
                                          loop_.poster(), fake::environment_factory(record_));
      ASSERT_TRUE(made.has_value()) << made.error().message;
      webview_ = *made;
      if (after_browser_ended) {
        ASSERT_FALSE(webview_->closed());
        record_->controller_asked = close_when_asked;
        fake::fail_browser_process(*record_);
      }
      loop_.drain();
      EXPECT_TRUE(webview_->closed());
      EXPECT_FALSE(IsWindow(parent_));
      EXPECT_EQ(closed, 1);
      EXPECT_EQ(record_->controllers_made, after_browser_ended ? 1 : 0);
      record_->controller_asked = nullptr;
      webview_.reset();
      loop_.drain();
      EXPECT_EQ(record_->refused, std::vector<std::string>{});
      EXPECT_EQ(record_->live.load(), 0);
    }
  }
}

TEST_F(Webview2Host, MakesTheWebViewAgainWhenItsBrowserProcessEnds) {
  ASSERT_TRUE(create());
  fake::fail_browser_process(*record_);
  loop_.drain();
  EXPECT_EQ(record_->controllers_made, 2);
  EXPECT_EQ(record_->navigations, (std::vector<std::string>{"https://dornavik.example/app.html",
                                                            "https://dornavik.example/app.html"}));
  EXPECT_EQ(record_->scripts.size(), 4u);
  EXPECT_FALSE(record_->browser_gone);
}

// Each way a process of the web view can fail: the browser's brings a new web view, the page's
// renderer a reload (the runtime would leave its error page showing); a frame's renderer and an
// unresponsive page are the runtime's own business.
TEST_F(Webview2Host, BringsThePageBackAfterEachKindOfProcessFailure) {
  struct Case {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    int controllers;
    int reloads;
  } cases[] = {
      {"browser process", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 2, 0},
      {"page's renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1, 1},
      {"a frame's renderer", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 1, 0},
      {"unresponsive page", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 1, 0},
      {"a utility process", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = std::make_shared<fake::Record>();
    ASSERT_TRUE(create());
    fake::fail_process(*record_, c.kind);
    loop_.drain();
    EXPECT_EQ(record_->controllers_made, c.controllers);
    EXPECT_EQ(record_->reloads, c.reloads);
    EXPECT_FALSE(record_->error_page);
    EXPECT_FALSE(record_->browser_gone);
    webview_.reset();
    DestroyWindow(parent_);
    loop_.drain();
    record_->forget_handlers();
  }
}

TEST_F(Webview2Host, TellsTheWebViewOfMovesAndHidesItWhileMinimised) {
  ASSERT_TRUE(create());
  record_->visibility.clear();
  SetWindowPos(parent_, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_GE(record_->parent_moves, 1);
  ShowWindow(parent_, SW_MINIMIZE);
  ASSERT_FALSE(record_->visibility.empty());
  EXPECT_EQ(record_->visibility.back(), FALSE);
  ShowWindow(parent_, SW_RESTORE);
  EXPECT_EQ(record_->visibility.back(), TRUE);
}

// A window minimised when its web view is made, or made again after the browser's end, shows
// nothing of it: the web view is not left visible until the window is restored.
TEST_F(Webview2Host, KeepsTheWebViewHiddenWhileTheWindowStartsOrRestartsMinimised) {
  parent_ = make_main_window();
  ASSERT_NE(parent_, nullptr);
  ShowWindow(parent_, SW_SHOWMINNOACTIVE);
  auto made = Webview2Webview::create(parent_, main_settings(), {}, loop_.poster(),
                                      fake::environment_factory(record_));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  webview_ = *made;
  ASSERT_FALSE(record_->visibility.empty());
  EXPECT_EQ(record_->visibility.back(), FALSE) << "at creation";
  fake::fail_browser_process(*record_);
  loop_.drain();
  ASSERT_EQ(record_->controllers_made, 2);
  EXPECT_EQ(record_->visibility.back(), FALSE) << "made again";
  ShowWindow(parent_, SW_RESTORE);
  EXPECT_EQ(record_->visibility.back(), TRUE) << "restored";
}

TEST_F(Webview2Host, KeepsTheWindowTitleWhateverTheDocumentSets) {
  ASSERT_TRUE(create());
  // Nothing listens to the document's title, so the window's stays as it was made.
  EXPECT_EQ(record_->title_handlers, 0);
  wchar_t title[64]{};
  GetWindowTextW(parent_, title, 64);
  EXPECT_STREQ(title, L"Dornavik");
}

// ---- navigations

TEST_F(Webview2Host, PutsEachTopLevelNavigationToTheRuleAndCancelsWhatItRefuses) {
  std::vector<std::string> asked;
  WebviewHandlers handlers;
  handlers.ask = test_support::shell_side([&](std::string_view address) {
    asked.emplace_back(address);
    return address.starts_with("https://dornavik.example/");
  });
  ASSERT_TRUE(create(std::move(handlers)));
  EXPECT_FALSE(fake::navigate(*record_, L"https://dornavik.example/other").cancelled);
  EXPECT_TRUE(fake::navigate(*record_, L"https://elsewhere.example/").cancelled);
  // The address goes to the rule as the web view gave it; parsing is the shell's.
  EXPECT_TRUE(fake::navigate(*record_, L"https://evil test/").cancelled);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://dornavik.example/other",
                                             "https://elsewhere.example/", "https://evil test/"}));
}

// The program's own navigations go to the rule as the page's do (WebView2.idl:2034-2036): the
// start address, and the page again when it is reloaded after its renderer ended; one the rule
// refuses is not loaded.
TEST_F(Webview2Host, PutsTheStartAddressAndReloadsToTheRule) {
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed);
    record_ = std::make_shared<fake::Record>();
    std::vector<std::string> asked;
    WebviewHandlers handlers;
    handlers.ask = test_support::shell_side([&](std::string_view address) {
      asked.emplace_back(address);
      return allowed;
    });
    ASSERT_TRUE(create(std::move(handlers)));
    loop_.drain();
    const std::string start = "https://dornavik.example/app.html";
    EXPECT_EQ(asked, std::vector<std::string>{start});
    fake::fail_process(*record_, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    loop_.drain();
    EXPECT_EQ(asked, (std::vector<std::string>{start, start}));
    const std::vector<std::string> cancelled =
        allowed ? std::vector<std::string>{} : std::vector<std::string>{start, start};
    EXPECT_EQ(record_->cancelled, cancelled);
    webview_.reset();
    DestroyWindow(parent_);
    loop_.drain();
  }
}

// A page, frame or resource whose certificate the runtime does not trust is refused with no way
// through: no interstitial whose link would let the user on to a forged service page (which would
// then get the page bridge). A runtime without the event keeps its interstitial.
TEST_F(Webview2Host, RefusesUntrustedCertificatesWithNoWayThrough) {
  struct Case {
    const char* name;
    const wchar_t* address;
    bool navigation;
    int core;
    bool interstitial;
  } cases[] = {
      {"the service host's start page", L"https://dornavik.example/app.html", true, 22, false},
      {"a script of another site", L"https://elsewhere.example/a.js", false, 22, false},
      {"a runtime before the event", L"https://dornavik.example/app.html", true, 13, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_ = std::make_shared<fake::Record>();
    record_->versions.core = c.core;
    std::vector<std::string> asked;
    WebviewHandlers handlers;
    auto shell_side = test_support::shell_side({});
    handlers.ask = [&](const Question& question) {
      if (const auto* error = std::get_if<question::CertificateError>(&question))
        asked.emplace_back(error->address);
      return shell_side(question);
    };
    ASSERT_TRUE(create(std::move(handlers)));
    auto outcome = fake::meet_untrusted_certificate(*record_, c.address, c.navigation);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.interstitial, c.interstitial);
    std::vector<std::string> expected;
    if (c.core >= 14) expected.push_back(shell::win32::to_utf8(c.address));
    EXPECT_EQ(asked, expected);
    webview_.reset();
    DestroyWindow(parent_);
    loop_.drain();
    record_->forget_handlers();
  }
}

// Frames' web navigations stay in their frames, unasked, on a runtime with or without the
// launch event (without it the frames' navigations are watched for other schemes only).
TEST_F(Webview2Host, LeavesFramesWebNavigationsToTheirFrames) {
  for (int core : {22, 17}) {
    SCOPED_TRACE(core);
    record_ = std::make_shared<fake::Record>();
    record_->versions.core = core;
    int asked = 0;
    WebviewHandlers handlers;
    handlers.ask = test_support::shell_side([&](std::string_view) {
      ++asked;
      return false;
    });
    ASSERT_TRUE(create(std::move(handlers)));
    auto went = fake::navigate_to_scheme(*record_, L"https://elsewhere.example/", false,
                                         fake::Source::other_origin_frame);
    EXPECT_FALSE(went.navigation_cancelled);
    EXPECT_EQ(asked, 0);
    webview_.reset();
    DestroyWindow(parent_);
    loop_.drain();
    record_->forget_handlers();
  }
}

// Addresses of schemes the web view does not show itself would reach the system's handlers
// through the runtime's own prompt. None does: the launch is cancelled (or, on a runtime without
// the launch event, the navigation), and the address is put to the new-window rule with the
// user's gesture, which hands out only a mail or telephone address the user asked for.
struct SchemeCase {
  const char* name;
  const wchar_t* address;
  bool user_initiated;
  fake::Source from;
  int core_version;
  bool navigation_cancelled;
  bool put_to_rule;
};
void PrintTo(const SchemeCase& c, std::ostream* out) {
  *out << c.name;
}
class Webview2ExternalScheme : public Webview2Host,
                               public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(Webview2ExternalScheme, ReachesTheSystemOnlyThroughTheNewWindowRule) {
  const auto& c = GetParam();
  record_->versions.core = c.core_version;
  std::vector<std::pair<std::string, bool>> put;
  WebviewHandlers handlers;
  handlers.ask =
      test_support::shell_side([](std::string_view) { return true; },
                               [&](std::string_view address, const WindowFeatures& features) {
                                 put.emplace_back(address, features.user_gesture);
                                 return NewWindowAnswer::deny;
                               });
  ASSERT_TRUE(create(std::move(handlers)));
  auto went = fake::navigate_to_scheme(*record_, c.address, c.user_initiated, c.from);
  EXPECT_EQ(went.navigation_cancelled, c.navigation_cancelled);
  EXPECT_FALSE(went.launched);
  std::vector<std::pair<std::string, bool>> expected;
  if (c.put_to_rule) expected.emplace_back(shell::win32::to_utf8(c.address), c.user_initiated);
  EXPECT_EQ(put, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, Webview2ExternalScheme,
    ::testing::Values(SchemeCase{"MsdtFromThePage", L"ms-msdt:/id%20PCWDiagnostic", true,
                                 fake::Source::document, 22, false, true},
                      SchemeCase{"SearchFromAFrameOfAnotherSite", L"search-ms:query=x", true,
                                 fake::Source::other_origin_frame, 22, false, true},
                      SchemeCase{"MailtoWithAGesture", L"mailto:someone@example.com", true,
                                 fake::Source::document, 22, false, true},
                      SchemeCase{"TelWithoutAGesture", L"tel:+905551112233", false,
                                 fake::Source::document, 22, false, true},
                      SchemeCase{"DataStaysInTheWebView", L"data:text/html,<p>x</p>", true,
                                 fake::Source::document, 22, false, false},
                      SchemeCase{"AboutBlankInAFrame", L"about:blank", false,
                                 fake::Source::same_origin_frame, 22, false, false},
                      SchemeCase{"OlderRuntimeMsdtFromThePage", L"ms-msdt:/id%20PCWDiagnostic",
                                 true, fake::Source::document, 17, true, true},
                      SchemeCase{"OlderRuntimeSettingsFromAFrame", L"ms-settings:privacy", true,
                                 fake::Source::other_origin_frame, 17, true, true},
                      SchemeCase{"OlderRuntimeMailtoWithAGesture", L"mailto:someone@example.com",
                                 true, fake::Source::document, 17, true, true},
                      SchemeCase{"OlderRuntimeTelWithoutAGesture", L"tel:+905551112233", false,
                                 fake::Source::same_origin_frame, 17, true, true},
                      SchemeCase{"OlderRuntimeBlobStaysInTheWebView",
                                 L"blob:https://dornavik.example/1", false, fake::Source::document,
                                 17, false, false},
                      SchemeCase{"OlderRuntimeWebAddressInAFrame", L"https://elsewhere.example/",
                                 false, fake::Source::other_origin_frame, 17, false, false}),
    [](const auto& named) { return std::string(named.param.name); });

// ---- new windows

struct NewWindowCase {
  const char* name;
  const wchar_t* address;
  bool user_initiated;
  NewWindowAnswer answer;
  bool handled;
};
// Cases print as their names, in test listings too.
void PrintTo(const NewWindowCase& c, std::ostream* out) {
  *out << c.name;
}

class Webview2NewWindow : public Webview2Host,
                          public ::testing::WithParamInterface<NewWindowCase> {};

TEST_P(Webview2NewWindow, PutsTheRequestToTheRuleAndOpensNoWindowUnlessAllowed) {
  const auto& c = GetParam();
  std::string address;
  std::optional<bool> gesture;
  WebviewHandlers handlers;
  handlers.ask =
      test_support::shell_side({}, [&](std::string_view requested, const WindowFeatures& features) {
        address = requested;
        gesture = features.user_gesture;
        return c.answer;
      });
  ASSERT_TRUE(create(std::move(handlers)));
  auto outcome = fake::request_new_window(*record_, c.address, c.user_initiated);
  EXPECT_EQ(outcome.handled, c.handled);
  EXPECT_FALSE(outcome.window_given);
  EXPECT_EQ(address, *c.address ? shell::win32::to_utf8(c.address) : "about:blank");
  EXPECT_EQ(gesture, c.user_initiated);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Webview2NewWindow,
    ::testing::Values(NewWindowCase{"DeniedScript", L"https://elsewhere.example/", false,
                                    NewWindowAnswer::deny, true},
                      NewWindowCase{"WithoutAddress", L"", false, NewWindowAnswer::deny, true},
                      NewWindowCase{"DeniedMailAddress", L"mailto:a@example.com", true,
                                    NewWindowAnswer::deny, true},
                      NewWindowCase{"AllowedOpensItsOwn", L"https://dornavik.example/", true,
                                    NewWindowAnswer::allow, false}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(Webview2Host, DeniesANewWindowWhenNoRuleIsGiven) {
  ASSERT_TRUE(create());
  EXPECT_TRUE(fake::request_new_window(*record_, L"https://elsewhere.example/", true).handled);
}

// ---- the ipc endpoint

TEST_F(Webview2Host, RoutesTheIpcEndpointThroughAFilterForEveryContextAndSource) {
  ASSERT_TRUE(create());
  ASSERT_EQ(record_->filters.size(), 2u);
  EXPECT_EQ(record_->filters[0].uri, L"http://ipc.localhost/*");
  EXPECT_EQ(record_->filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_EQ(record_->filters[0].source_kinds, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
}

TEST_F(Webview2Host, RoutesTheIpcEndpointOnARuntimeWithoutSourceKinds) {
  record_->versions.core = 21;
  ASSERT_TRUE(create());
  ASSERT_EQ(record_->filters.size(), 2u);
  EXPECT_EQ(record_->filters[0].uri, L"http://ipc.localhost/*");
  EXPECT_EQ(record_->filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_FALSE(record_->filters[0].source_kinds.has_value());
}

// A worker's requests pass an older runtime's filter for the network, invoke key and all: there
// the page is marked, before any bridge script runs, to make its calls by posted messages from
// the first, so that it never sends the key in a request.
TEST_F(Webview2Host, StartsThePageOnPostedMessagesWhereTheFilterMissesWorkers) {
  const std::string mark = shell::top_level_only(bridge::ipc_by_messages_script());
  for (int core : {21, 22}) {
    SCOPED_TRACE(core);
    record_ = std::make_shared<fake::Record>();
    record_->versions.core = core;
    ASSERT_TRUE(create());
    std::vector<std::string> expected;
    if (core < 22) expected.push_back(mark);
    for (const auto& script : main_settings().scripts)
      expected.push_back(shell::top_level_only(script));
    EXPECT_EQ(record_->scripts, expected);
    webview_.reset();
    DestroyWindow(parent_);
    loop_.drain();
    record_->forget_handlers();
  }
  // What a page that still used the protocol would do from a worker: the key leaves.
  fake::Record older;
  older.versions.core = 21;
  older.filters.push_back({L"http://ipc.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, {}});
  fake::request_resource(older, L"POST", L"http://ipc.localhost/x",
                         {test::kPageOrigin, {L"Velqo-Invoke-Key", L"key"}}, "{}",
                         {.source = fake::Source::worker});
  EXPECT_EQ(older.escaped, std::vector<std::string>{"http://ipc.localhost/x"});
}

TEST_F(Webview2Host, AnswersAnIpcRequestThroughItsDeferralFromAnotherThread) {
  std::optional<bridge::HttpRequest> seen;
  std::optional<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest request,
                             shell::IpcReply reply) {
    seen = std::move(request);
    kept = std::move(reply);
  };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request =
      fake::request_resource(*record_, L"POST", L"http://ipc.localhost/plugin%3Aopener%7Copen_url",
                             {{L"Content-Type", L"application/json"},
                              {L"Velqo-Callback", L"1"},
                              {L"Origin", L"https://dornavik.example"}},
                             "{\"url\":\"https://x.example/\"}");
  EXPECT_TRUE(request.deferred());
  EXPECT_FALSE(request.completed());
  ASSERT_TRUE(kept.has_value());
  std::thread answering([reply = std::move(*kept)] {
    bridge::HttpAnswer answer;
    answer.status = 200;
    answer.headers.append("Content-Type", "application/json");
    answer.headers.append("Velqo-Response", "error");
    answer.body = std::string("\"Command plugin:opener|open_url not allowed by ACL\"");
    reply(std::move(answer));
  });
  kept.reset();
  answering.join();
  EXPECT_FALSE(request.completed()) << "answered off the window's thread";
  loop_.drain();

  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->url, "http://ipc.localhost/plugin%3Aopener%7Copen_url");
  EXPECT_EQ(seen->headers.get("velqo-callback"), "1");
  EXPECT_EQ(seen->headers.get("Origin"), "https://dornavik.example");
  EXPECT_EQ(std::string(seen->body.begin(), seen->body.end()), "{\"url\":\"https://x.example/\"}");

  ASSERT_TRUE(request.completed());
  auto response = request.response();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, L"OK");
  EXPECT_EQ(response->headers, L"Content-Type: application/json\r\nVelqo-Response: error\r\n");
  EXPECT_EQ(response->body, "\"Command plugin:opener|open_url not allowed by ACL\"");
  EXPECT_EQ(record_->deferrals_waiting, 0);
}

TEST_F(Webview2Host, AnswersAtOnceWithoutADeferralWhenTheAnswerIsReady) {
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest request,
                             shell::IpcReply reply) {
    EXPECT_TRUE(request.body.empty());
    bridge::HttpAnswer answer;
    answer.headers.append("Access-Control-Allow-Headers", "*");
    answer.body = bridge::Bytes{};
    reply(std::move(answer));
  };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request = fake::request_resource(*record_, L"OPTIONS", L"http://ipc.localhost/x",
                                        {test::kPageOrigin}, "");
  EXPECT_FALSE(request.deferred());
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, 200);
  EXPECT_EQ(request.response()->headers, L"Access-Control-Allow-Headers: *\r\n");
  EXPECT_EQ(request.response()->body, "");
}

// A request the shell lets go unanswered (the endpoint does so with a stranger's key) is refused
// with a bare status, whether it was let go at once or after it started waiting; nothing of it
// stays in the browser.
TEST_F(Webview2Host, RefusesARequestLetGoUnansweredAtOnce) {
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply) {};
  ASSERT_TRUE(create(std::move(handlers)));
  auto request = fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                        {test::kPageOrigin}, "{}");
  EXPECT_FALSE(request.deferred());
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, 403);
  EXPECT_EQ(request.response()->headers, L"");
  EXPECT_EQ(request.response()->body, "");
}

TEST_F(Webview2Host, RefusesARequestLetGoUnansweredAfterItStartedWaiting) {
  std::optional<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) { kept = std::move(reply); };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request = fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                        {test::kPageOrigin}, "{}");
  EXPECT_TRUE(request.deferred());
  std::thread([reply = std::move(*kept)] {}).join();
  kept.reset();
  loop_.drain();
  ASSERT_TRUE(request.completed());
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, 403);
  EXPECT_EQ(request.response()->headers, L"");
  EXPECT_EQ(record_->deferrals_waiting, 0);
}

TEST_F(Webview2Host, RefusesAtOnceWhatArrivesWhileTooManyRequestsWait) {
  const std::size_t limit = kIpcWaitingLimit;
  std::vector<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) { kept.push_back(std::move(reply)); };
  ASSERT_TRUE(create(std::move(handlers)));
  std::vector<fake::ResourceRequest> requests;
  for (std::size_t i = 0; i < limit + 20; ++i) {
    requests.push_back(fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                              {test::kPageOrigin}, "{}"));
  }
  EXPECT_EQ(kept.size(), limit) << "the shell was asked about a request past the bound";
  EXPECT_EQ(record_->deferrals_waiting, static_cast<int>(limit));
  for (std::size_t i = limit; i < requests.size(); ++i) {
    EXPECT_FALSE(requests[i].deferred());
    ASSERT_TRUE(requests[i].response().has_value());
    EXPECT_EQ(requests[i].response()->status, 503);
    EXPECT_EQ(requests[i].response()->headers, L"");
  }

  // Answers make room again.
  for (auto& reply : kept) {
    reply(bridge::HttpAnswer{.status = 200, .headers = {}, .body = std::string("done")});
  }
  kept.clear();
  loop_.drain();
  EXPECT_EQ(record_->deferrals_waiting, 0);
  for (std::size_t i = 0; i < limit; ++i) {
    ASSERT_TRUE(requests[i].completed());
    EXPECT_EQ(requests[i].response()->body, "done");
  }
  auto later = fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                      {test::kPageOrigin}, "{}");
  EXPECT_TRUE(later.deferred());
  EXPECT_EQ(kept.size(), 1u);
  kept.clear();
  loop_.drain();
  EXPECT_TRUE(later.completed());
}

// Requests the endpoint cannot judge get a bare refusal the page's fetch cannot read, so its
// transport goes on by posted messages; none reaches the shell, and none the network.
struct FailClosedCase {
  const char* name;
  std::vector<std::pair<std::wstring, std::wstring>> headers;
  fake::RequestKind kind;
  int core_version;
  int status;
};
void PrintTo(const FailClosedCase& c, std::ostream* out) {
  *out << c.name;
}

class Webview2IpcFailsClosed : public Webview2Host,
                               public ::testing::WithParamInterface<FailClosedCase> {};

TEST_P(Webview2IpcFailsClosed, RefusesWithABareStatus) {
  const auto& c = GetParam();
  record_->versions.core = c.core_version;
  int asked = 0;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply) { ++asked; };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request =
      fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x", c.headers, "{}", c.kind);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(request.deferred());
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, c.status);
  EXPECT_EQ(request.response()->headers, L"");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Webview2IpcFailsClosed,
    ::testing::Values(
        FailClosedCase{"WithoutOrigin", {{L"Content-Type", L"application/json"}}, {}, 22, 400},
        FailClosedCase{"BodyWithoutContent",
                       {test::kPageOrigin, {L"Content-Type", L"application/json"}},
                       {.content_missing = true},
                       22,
                       400},
        FailClosedCase{"RuntimeWithoutSourceKinds",
                       {test::kPageOrigin, {L"Content-Type", L"application/json"}},
                       {},
                       21,
                       403}),
    [](const auto& named) { return std::string(named.param.name); });

// A page call whose preflight still waits when the web view ends is rejected, not left waiting.
TEST_F(Webview2Host, RejectsAPageCallWhoseWebViewEndsWhileItWaits) {
  std::vector<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) { kept.push_back(std::move(reply)); };
  ASSERT_TRUE(create(std::move(handlers)));
  auto fetch = fake::fetch_from_page(*record_, L"https://dornavik.example", L"POST",
                                     L"http://ipc.localhost/x",
                                     {{L"Content-Type", L"application/json"}}, "{}");
  EXPECT_EQ(fetch.state(), fake::PageFetch::State::waiting);
  DestroyWindow(parent_);
  EXPECT_EQ(fetch.advance(), fake::PageFetch::State::rejected);
  EXPECT_EQ(fetch.why(), "the preflight's status is not ok");
  kept.clear();
  loop_.drain();
}

TEST_F(Webview2Host, RefusesTheRequestsStillWaitingWhenTheWebViewCloses) {
  std::optional<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) { kept = std::move(reply); };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request = fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                        {test::kPageOrigin}, "{}");
  ASSERT_TRUE(request.deferred());
  DestroyWindow(parent_);
  ASSERT_TRUE(request.completed());
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, 503);
  EXPECT_EQ(record_->deferrals_waiting, 0);
  kept.reset();
  loop_.drain();
}

// The browser's prefetches and prerenders of documents reach the network before any navigation
// event; the shell fails them here, the service host's own too, the rule never asked (it would
// hand them to the system). A navigation's document request is not a speculative load.
TEST_F(Webview2Host, FailsSpeculativeLoadsAndLetsNavigationsGo) {
  int rule_asked = 0;
  WebviewHandlers handlers;
  handlers.ask = test_support::shell_side([&](std::string_view) {
    ++rule_asked;
    return false;
  });
  ASSERT_TRUE(create(std::move(handlers)));
  ASSERT_EQ(record_->filters.size(), 2u);
  EXPECT_EQ(record_->filters[1].uri, L"*");
  EXPECT_EQ(record_->filters[1].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  EXPECT_EQ(record_->filters[1].source_kinds,
            COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
  struct Case {
    const char* name;
    const wchar_t* address;
    const wchar_t* purpose;  // null: no Sec-Purpose, a navigation
    bool failed;
  } cases[] = {
      {"prefetch of another site", L"https://elsewhere.example/", L"prefetch", true},
      {"prerender of another site", L"https://elsewhere.example/a", L"prefetch;prerender", true},
      {"written in capitals", L"https://elsewhere.example/b", L"Prefetch", true},
      {"a sub-domain of the site", L"https://sub.dornavik.example/", L"prefetch", true},
      {"prerender of the site's own page", L"https://dornavik.example/next", L"prefetch;prerender",
       true},
      {"a navigation elsewhere", L"https://elsewhere.example/c", nullptr, false},
  };
  std::vector<std::string> went_on;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    if (c.purpose) headers.emplace_back(L"Sec-Purpose", c.purpose);
    auto request = fake::request_resource(*record_, L"GET", c.address, headers, "",
                                          {.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT});
    EXPECT_FALSE(request.deferred());
    EXPECT_EQ(request.response().has_value(), c.failed);
    if (c.failed) {
      EXPECT_EQ(request.response()->status, 403);
    } else {
      went_on.push_back(shell::win32::to_utf8(c.address));
    }
  }
  EXPECT_EQ(rule_asked, 0);
  // What was not failed went on to the network, as documents of the window's own do.
  EXPECT_EQ(record_->escaped, went_on);
  record_->escaped.clear();
}

// A deferral completed without a response would send the request, key and all, to the network:
// one whose answer cannot be put stays open until its web view ends.
TEST_F(Webview2Host, CompletesNoDeferralWithoutAResponse) {
  std::optional<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) { kept = std::move(reply); };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request = fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                        {test::kPageOrigin}, "{}");
  ASSERT_TRUE(request.deferred());
  record_->response_result = E_OUTOFMEMORY;
  (*kept)(bridge::HttpAnswer{.status = 200, .headers = {}, .body = std::string("answer")});
  kept.reset();
  loop_.drain();
  EXPECT_FALSE(request.completed());
  EXPECT_FALSE(request.response().has_value());
  // Let go only once the web view is closed, when nothing of it leaves any more.
  DestroyWindow(parent_);
  EXPECT_FALSE(request.response().has_value());
}

// Every way a matched request is settled, with the response that settles it impossible to make
// or to set: the request never leaves for the network, whichever way the runtime reads a
// deferral released without Complete, before the web view ends or after.
enum class SettledBy {
  unreadable,
  runtime_without_source_kinds,
  too_many_waiting,
  without_origin,
  body_without_content,
  no_ipc_handler,
  let_go_at_once,
  answered_at_once,
  answered_later,
  let_go_later,
  speculative_document,
  web_view_closing,
};
struct SettlePath {
  const char* name;
  SettledBy by;
};
struct ResponseFailure {
  const char* name;
  HRESULT create;
  HRESULT put;
  fake::Record::ReleasedDeferral released;
};
void PrintTo(const std::tuple<SettlePath, ResponseFailure>& c, std::ostream* out) {
  *out << std::get<0>(c).name << ", " << std::get<1>(c).name;
}
class Webview2FailsClosedWithoutAResponse
    : public Webview2Host,
      public ::testing::WithParamInterface<std::tuple<SettlePath, ResponseFailure>> {
 protected:
  void fail_responses() {
    const auto& failure = std::get<1>(GetParam());
    record_->response_result = failure.create;
    record_->put_response_result = failure.put;
  }
};

TEST_P(Webview2FailsClosedWithoutAResponse, SendsNothingOnToTheNetwork) {
  const auto by = std::get<0>(GetParam()).by;
  record_->released_deferral = std::get<1>(GetParam()).released;
  if (by == SettledBy::runtime_without_source_kinds) record_->versions.core = 21;
  std::vector<shell::IpcReply> kept;
  WebviewHandlers handlers;
  // The shell's policy, which fails every speculative load.
  handlers.ask = test_support::shell_side({});
  if (by != SettledBy::no_ipc_handler) {
    handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                               shell::IpcReply reply) {
      if (by == SettledBy::answered_at_once) {
        reply(bridge::HttpAnswer{.status = 200, .headers = {}, .body = std::string("now")});
      } else if (by != SettledBy::let_go_at_once) {
        kept.push_back(std::move(reply));
      }
    };
  }
  ASSERT_TRUE(create(std::move(handlers)));
  std::vector<fake::ResourceRequest> waiting;
  if (by == SettledBy::too_many_waiting) {
    for (std::size_t i = 0; i < kIpcWaitingLimit; ++i) {
      waiting.push_back(fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x",
                                               {test::kPageOrigin}, "{}"));
    }
  }
  const bool settled_later = by == SettledBy::answered_later || by == SettledBy::let_go_later ||
                             by == SettledBy::web_view_closing;
  if (!settled_later) fail_responses();

  std::vector<std::pair<std::wstring, std::wstring>> headers{test::kPageOrigin};
  if (by == SettledBy::without_origin) headers.clear();
  fake::RequestKind kind{.content_missing = by == SettledBy::body_without_content,
                         .unreadable = by == SettledBy::unreadable};
  std::wstring method = L"POST";
  std::wstring address = L"http://ipc.localhost/x";
  if (by == SettledBy::body_without_content) headers.emplace_back(L"Content-Type", L"text/plain");
  if (by == SettledBy::speculative_document) {
    method = L"GET";
    address = L"https://elsewhere.example/";
    headers = {{L"Sec-Purpose", L"prefetch"}};
    kind.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  }
  auto request = fake::request_resource(*record_, method, address, headers, "{}", kind);

  if (settled_later) {
    ASSERT_TRUE(request.deferred());
    fail_responses();
    if (by == SettledBy::answered_later) {
      kept.back()(bridge::HttpAnswer{.status = 200, .headers = {}, .body = std::string("later")});
    }
    if (by != SettledBy::web_view_closing) kept.pop_back();
    loop_.drain();
    if (by == SettledBy::web_view_closing) DestroyWindow(parent_);
  }
  EXPECT_FALSE(request.response().has_value());
  EXPECT_EQ(record_->escaped, std::vector<std::string>{}) << "before the web view ended";
  // The requests held open go with the web view, to nowhere.
  kept.clear();
  if (IsWindow(parent_)) DestroyWindow(parent_);
  loop_.drain();
  EXPECT_EQ(record_->escaped, std::vector<std::string>{}) << "once the web view ended";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, Webview2FailsClosedWithoutAResponse,
    ::testing::Combine(
        ::testing::Values(SettlePath{"Unreadable", SettledBy::unreadable},
                          SettlePath{"RuntimeWithoutSourceKinds",
                                     SettledBy::runtime_without_source_kinds},
                          SettlePath{"TooManyWaiting", SettledBy::too_many_waiting},
                          SettlePath{"WithoutOrigin", SettledBy::without_origin},
                          SettlePath{"BodyWithoutContent", SettledBy::body_without_content},
                          SettlePath{"NoIpcHandler", SettledBy::no_ipc_handler},
                          SettlePath{"LetGoAtOnce", SettledBy::let_go_at_once},
                          SettlePath{"AnsweredAtOnce", SettledBy::answered_at_once},
                          SettlePath{"AnsweredLater", SettledBy::answered_later},
                          SettlePath{"LetGoLater", SettledBy::let_go_later},
                          SettlePath{"SpeculativeDocument", SettledBy::speculative_document},
                          SettlePath{"WebViewClosing", SettledBy::web_view_closing}),
        ::testing::Values(ResponseFailure{"ResponseNotMadeReleaseCompletes", E_OUTOFMEMORY, S_OK,
                                          fake::Record::ReleasedDeferral::completes},
                          ResponseFailure{"ResponseNotMadeReleaseKeepsOpen", E_OUTOFMEMORY, S_OK,
                                          fake::Record::ReleasedDeferral::stays_open},
                          ResponseFailure{"ResponseNotSetReleaseCompletes", S_OK, E_INVALIDARG,
                                          fake::Record::ReleasedDeferral::completes},
                          ResponseFailure{"ResponseNotSetReleaseKeepsOpen", S_OK, E_INVALIDARG,
                                          fake::Record::ReleasedDeferral::stays_open})),
    [](const auto& named) {
      return std::string(std::get<0>(named.param).name) + "_" + std::get<1>(named.param).name;
    });

TEST_F(Webview2Host, ReadsNoMoreOfABodyThanTheEndpointTakes) {
  std::size_t seen = 0;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest request,
                             shell::IpcReply) { seen = request.body.size(); };
  ASSERT_TRUE(create(std::move(handlers)));
  fake::request_resource(*record_, L"POST", L"http://ipc.localhost/x", {test::kPageOrigin},
                         std::string(bridge::kRequestBodyLimit + 300'000, 'x'));
  EXPECT_EQ(seen, bridge::kRequestBodyLimit + 1);
}

TEST_F(Webview2Host, LeavesOtherAddressesToTheNetwork) {
  int asked = 0;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply) { ++asked; };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request =
      fake::request_resource(*record_, L"GET", L"http://ipc.localhost.evil.example/", {}, "");
  loop_.drain();
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(request.deferred());
}

TEST_F(Webview2Host, AnswersOnceWhenTheReplyIsCalledTwice) {
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) {
    reply(bridge::HttpAnswer{.status = 405, .headers = {}, .body = std::string("first")});
    reply(bridge::HttpAnswer{.status = 200, .headers = {}, .body = std::string("second")});
  };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request =
      fake::request_resource(*record_, L"GET", L"http://ipc.localhost/x", {test::kPageOrigin}, "");
  loop_.drain();
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, 405);
  EXPECT_EQ(request.response()->body, "first");
}

TEST_F(Webview2Host, AnswersAWaitingRequestOnceWhenTheReplyIsCalledTwice) {
  std::optional<shell::IpcReply> kept;
  WebviewHandlers handlers;
  handlers.ipc_request = [&](std::shared_ptr<bridge::WebviewPort>, bridge::HttpRequest,
                             shell::IpcReply reply) { kept = std::move(reply); };
  ASSERT_TRUE(create(std::move(handlers)));
  auto request =
      fake::request_resource(*record_, L"GET", L"http://ipc.localhost/x", {test::kPageOrigin}, "");
  ASSERT_TRUE(request.deferred());
  (*kept)(bridge::HttpAnswer{.status = 405, .headers = {}, .body = std::string("first")});
  (*kept)(bridge::HttpAnswer{.status = 200, .headers = {}, .body = std::string("second")});
  kept.reset();
  loop_.drain();
  ASSERT_TRUE(request.completed());
  ASSERT_TRUE(request.response().has_value());
  EXPECT_EQ(request.response()->status, 405);
  EXPECT_EQ(request.response()->body, "first");
  EXPECT_EQ(record_->deferrals_waiting, 0);
}

// ---- web messages and script evaluation

TEST_F(Webview2Host, HandsAPostedMessageOverWithItsDocumentAndAnswersByScript) {
  std::vector<std::pair<std::string, std::string>> messages;
  WebviewHandlers handlers;
  std::weak_ptr<Webview2Webview> self;
  handlers.web_message = [&](std::shared_ptr<bridge::WebviewPort>, std::string text,
                             std::string document) {
    messages.emplace_back(text, document);
    if (auto webview = self.lock()) {
      webview->evaluate_script("window.__VELQO_INTERNALS__.runCallback(7, \"answer\")");
    }
  };
  ASSERT_TRUE(create(std::move(handlers)));
  self = webview_;
  fake::post_message(*record_, L"https://dornavik.example/app.html", L"{\"cmd\":\"x\"}");
  // Posted JSON that is not a string is not a message of the bridge.
  fake::post_message(*record_, L"https://dornavik.example/app.html", std::nullopt);
  loop_.drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, "{\"cmd\":\"x\"}");
  EXPECT_EQ(messages[0].second, "https://dornavik.example/app.html");
  ASSERT_EQ(record_->executed.size(), 1u);
  EXPECT_EQ(record_->executed[0].script, "window.__VELQO_INTERNALS__.runCallback(7, \"answer\")");
}

TEST_F(Webview2Host, EvaluatesScriptFromAnotherThreadOnTheWindowsThread) {
  ASSERT_TRUE(create());
  std::thread([webview = webview_] { webview->evaluate_script("1 + 1"); }).join();
  EXPECT_TRUE(record_->executed.empty());
  loop_.drain();
  ASSERT_EQ(record_->executed.size(), 1u);
  EXPECT_EQ(record_->executed[0].script, "1 + 1");
  EXPECT_EQ(record_->executed[0].thread, GetCurrentThreadId());
}

// ---- closing

TEST_F(Webview2Host, ClosingTheWindowClosesTheWebViewAndEndsTheLoopWithZero) {
  int closed = 0;
  WebviewHandlers handlers;
  handlers.closed = [&] {
    ++closed;
    // What the shell does when its last window is gone.
    webview_.reset();
    PostQuitMessage(0);
  };
  ASSERT_TRUE(create(std::move(handlers)));
  webview_->close();
  EXPECT_EQ(loop_.run(), 0);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(record_->closed);
  EXPECT_FALSE(IsWindow(parent_));
}

}  // namespace
}  // namespace dornavik::shell::webview2
