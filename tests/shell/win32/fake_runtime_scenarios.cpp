// The fake runtime as WebView2Loader.dll, for the shipped program started whole: the loader's
// two functions over the fake runtime, and a driver that plays a scenario against the program
// once its page is loading. The test chooses the scenario and the file the driver writes its
// findings to, one `name=value` a line, through the environment of the program it starts
// (DORNAVIK_FAKE_SCENARIO, DORNAVIK_FAKE_LOG); the program itself reads neither.
//
//   whole             a foreign navigation, a new window, ipc requests with the program's key,
//                     a stranger's and none, a posted message, the browser process ending, then
//                     the user closing the window
//   close-in-creation the user closes the window while the web view is being made
//   creation-fails    the runtime is present but cannot make the environment
//   browser-gone      the browser process ends, and again each time the web view is made again
#include <windows.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_webview2.hpp"
#include "shell/win32/webview2/webview2_text.hpp"

namespace dornavik::shell::webview2::fake {
namespace {

using shell::win32::to_utf8;
using shell::win32::to_wide;

std::string environment_text(const wchar_t* name) {
  wchar_t value[1024];
  DWORD length = GetEnvironmentVariableW(name, value, 1024);
  if (length == 0 || length >= 1024) return {};
  return to_utf8(std::wstring_view(value, length));
}

void note(const std::string& name, const std::string& value) {
  static const std::wstring path = to_wide(environment_text(L"DORNAVIK_FAKE_LOG"));
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line = name + "=" + value + "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// Steps a few tens of milliseconds apart on the program's thread, so that what the program
// hands to its loop (answers, a web view made again) has run in between.
std::map<UINT_PTR, std::function<void()>>& timers() {
  static std::map<UINT_PTR, std::function<void()>> waiting;
  return waiting;
}
void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto found = timers().find(id);
  if (found == timers().end()) return;
  auto task = std::move(found->second);
  timers().erase(found);
  task();
}
void after(UINT milliseconds, std::function<void()> task) {
  UINT_PTR id = SetTimer(nullptr, 0, milliseconds, &on_timer);
  if (id != 0) timers()[id] = std::move(task);
}

// The program's invoke key, read from its transport script as the page would hold it.
std::wstring invoke_key(const Record& record) {
  constexpr std::string_view kBefore = "const invokeKey = \"";
  for (const auto& script : record.scripts) {
    auto at = script.find(kBefore);
    if (at == std::string::npos) continue;
    auto start = at + kBefore.size();
    auto end = script.find('"', start);
    if (end != std::string::npos) return to_wide(script.substr(start, end - start));
  }
  return {};
}

std::shared_ptr<Record> shared_record() {
  static auto record = std::make_shared<Record>();
  return record;
}

struct Whole {
  std::shared_ptr<Record> record;
  std::string start;
  std::vector<std::pair<std::string, ResourceRequest>> requests;
};

std::string outcome(const ResourceRequest& request) {
  if (!request.completed() && request.deferred()) return "waiting";
  auto response = request.response();
  if (!response) return "none";
  bool readable = response->headers.find(L"Access-Control-Allow-Origin") != std::wstring::npos;
  return std::to_string(response->status) + (readable ? " readable" : " bare");
}

void play_whole(std::shared_ptr<Whole> whole) {
  Record& record = *whole->record;
  note("user data folder", to_utf8(record.user_data_folder.value_or(L"(none)")));
  note("document scripts", std::to_string(record.scripts.size()));
  note("pages without scripts", std::to_string(record.pages_without_scripts.size()));
  note("start", whole->start);

  auto foreign = navigate(record, L"https://elsewhere.example/from-the-page");
  note("foreign navigation cancelled", foreign.cancelled ? "yes" : "no");
  auto window = request_new_window(record, L"https://elsewhere.example/new-window", true);
  note("new window", window.handled && !window.window_given ? "denied" : "opened");
  auto scheme = navigate_to_scheme(record, L"ms-msdt:/id PCWDiagnostic", true);
  note("ms-msdt: given to the system", scheme.launched ? "yes" : "no");

  const std::wstring key = invoke_key(record);
  note("invoke key found", key.empty() ? "no" : "yes");
  const std::wstring command = L"http://ipc.localhost/plugin%3Aopener%7Copen_url";
  auto headers_with = [](std::wstring key_value) {
    std::vector<std::pair<std::wstring, std::wstring>> headers = {
        {L"Content-Type", L"application/json"},
        {L"Velqo-Callback", L"1"},
        {L"Velqo-Error", L"2"},
        {L"Origin", L"https://dornavik.example"}};
    if (!key_value.empty()) headers.emplace_back(L"Velqo-Invoke-Key", std::move(key_value));
    return headers;
  };
  whole->requests.emplace_back("ipc with the key",
                               request_resource(record, L"POST", command, headers_with(key), "{}"));
  whole->requests.emplace_back(
      "ipc with a stranger's key",
      request_resource(record, L"POST", command, headers_with(L"0123456789abcdefghij"), "{}"));
  whole->requests.emplace_back("ipc without a key",
                               request_resource(record, L"POST", command, headers_with({}), "{}"));
  const std::size_t executed_before = record.executed.size();
  post_message(record, to_wide(whole->start),
               L"{\"cmd\":\"plugin:opener|open_url\",\"callback\":1,\"error\":2,\"payload\":{},"
               L"\"options\":{},\"__VELQO_INVOKE_KEY__\":\"" +
                   key + L"\"}");

  after(300, [whole, executed_before] {
    Record& seen = *whole->record;
    for (const auto& [name, request] : whole->requests) note(name, outcome(request));
    bool answered = false;
    for (std::size_t i = executed_before; i < seen.executed.size(); ++i) {
      answered = answered ||
                 seen.executed[i].script.starts_with("window.__VELQO_INTERNALS__.runCallback(2,");
    }
    note("posted message answered", answered ? "yes" : "no");
    fail_browser_process(seen);
    after(300, [whole] {
      Record& again = *whole->record;
      note("web views made", std::to_string(again.controllers_made));
      note("navigations", std::to_string(again.navigations.size()));
      note("last navigation", again.navigations.empty() ? "" : again.navigations.back());
      note("escaped", std::to_string(again.escaped.size()));
      note("refused", std::to_string(again.refused.size()));
      note("user closes the window", "now");
      PostMessageW(again.controller_parent, WM_CLOSE, 0, 0);
    });
  });
}

// The page's renderer ends again after each reload, until the program gives up.
void end_renderer(Record& record) {
  fail_process(record, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  after(50, [&record] { end_renderer(record); });
}

void set_up(Record& record) {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string scenario = environment_text(L"DORNAVIK_FAKE_SCENARIO");
  note("scenario", scenario);
  if (scenario == "creation-fails") record.environment_result = E_FAIL;
  if (scenario == "close-in-creation") {
    record.controller_asked = [](HWND parent) { PostMessageW(parent, WM_CLOSE, 0, 0); };
  }
  if (scenario == "browser-gone") {
    record.navigated = [&record](const std::string&) {
      after(50, [&record] { fail_browser_process(record); });
    };
  }
  if (scenario == "renderer-gone") {
    record.navigated = [&record](const std::string&) {
      after(50, [&record] { end_renderer(record); });
    };
  }
  if (scenario == "whole") {
    auto whole = std::make_shared<Whole>();
    whole->record = shared_record();
    record.navigated = [whole](const std::string& uri) {
      // Only the first page load starts the scenario; the one after the browser's end is
      // reported at its end.
      if (!whole->start.empty()) return;
      whole->start = uri;
      after(100, [whole] { play_whole(whole); });
    };
  }
}

}  // namespace
}  // namespace dornavik::shell::webview2::fake

using dornavik::shell::webview2::fake::environment_factory;
using dornavik::shell::webview2::fake::shared_record;

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
  auto record = shared_record();
  dornavik::shell::webview2::fake::set_up(*record);
  HRESULT answer =
      environment_factory(record)(browser_folder, user_data_folder, options, completed);
  if (FAILED(answer)) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(answer));
    dornavik::shell::webview2::fake::note("environment refused", text);
  }
  return answer;
}
