// The WebView2 host carrying the page bridge: the program's dispatcher and endpoints wired to
// the host's handlers as the shell wires them, the page's calls made through the fake runtime.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/message_handler.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "host_fixture.hpp"
#include "shell/win32/wide_text.hpp"
#include "tests/support/program_bridge.hpp"

namespace dornavik::shell::webview2 {
namespace {

using dornavik::test_support::ProgramBridge;

constexpr wchar_t kPage[] = L"https://dornavik.example/app.html";

enum class Key { program, stranger, none };

class Webview2Bridge : public test::Webview2HostTest {
 protected:
  Webview2Bridge()
      : endpoint_(program_.dispatcher), messages_(program_.dispatcher, program_.channels) {}

  void SetUp() override {
    test::Webview2HostTest::SetUp();
    shell::WebviewHandlers handlers;
    handlers.ipc_request = [this](std::shared_ptr<bridge::WebviewPort> caller,
                                  bridge::HttpRequest request, shell::IpcReply reply) {
      endpoint_.handle(std::move(request), caller.get(), std::move(reply));
    };
    handlers.web_message = [this](std::shared_ptr<bridge::WebviewPort> caller, std::string text,
                                  std::string document_url) {
      messages_.handle(text, document_url, std::move(caller));
    };
    ASSERT_TRUE(create(std::move(handlers)));
  }

  std::wstring key() const { return shell::win32::to_wide(program_.key.text()); }

  // The headers of a page's call, with the program's key, a stranger's or none.
  std::vector<std::pair<std::wstring, std::wstring>> call_headers(Key which) const {
    std::vector<std::pair<std::wstring, std::wstring>> headers = {
        {L"Content-Type", L"application/json"}, {L"Velqo-Callback", L"1"}, {L"Velqo-Error", L"2"}};
    if (which == Key::program) headers.emplace_back(L"Velqo-Invoke-Key", key());
    if (which == Key::stranger) headers.emplace_back(L"Velqo-Invoke-Key", L"0123456789abcdef");
    return headers;
  }

  ProgramBridge program_;
  bridge::ProtocolEndpoint endpoint_;
  bridge::MessageHandler messages_;
};

struct IpcCase {
  const char* name;
  const wchar_t* method;
  const wchar_t* command;
  Key key;
  bool with_origin;
  const char* request_body;
  int status;
  const char* body;
  bool cors;                      // the answer lets the page's origin read it
  const wchar_t* velqo_response;  // null: the answer carries none
};
// Cases print as their names, in test listings too.
void PrintTo(const IpcCase& c, std::ostream* out) {
  *out << c.name;
}

class Webview2BridgeIpc : public Webview2Bridge, public ::testing::WithParamInterface<IpcCase> {};

// The endpoint answers each of these while the request's event is handled, so none holds a
// deferral; a stranger's request gets a bare refusal, its body never parsed.
TEST_P(Webview2BridgeIpc, AnswersAtOnceWithTheDispatchersText) {
  const auto& c = GetParam();
  auto headers = call_headers(c.key);
  if (c.with_origin) headers.emplace_back(L"Origin", L"https://dornavik.example");
  auto request =
      fake::request_resource(*record_, c.method, std::wstring(L"http://ipc.localhost/") + c.command,
                             headers, c.request_body);
  EXPECT_FALSE(request.deferred());
  EXPECT_EQ(record_->deferrals_waiting, 0);
  auto response = request.response();
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, c.status);
  EXPECT_EQ(response->body, c.body);
  EXPECT_EQ(response->headers.find(L"Access-Control-Allow-Origin: *\r\n") != std::wstring::npos,
            c.cors)
      << shell::win32::to_utf8(response->headers);
  if (c.velqo_response) {
    EXPECT_NE(
        response->headers.find(std::wstring(L"Velqo-Response: ") + c.velqo_response + L"\r\n"),
        std::wstring::npos)
        << shell::win32::to_utf8(response->headers);
  } else {
    EXPECT_EQ(response->headers.find(L"Velqo-Response: "), std::wstring::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Webview2BridgeIpc,
    ::testing::Values(
        IpcCase{"GroupCommandRefused", L"POST", L"plugin%3Aopener%7Copen_url", Key::program, true,
                "{}", 200, "\"Command plugin:opener|open_url not allowed by ACL\"", true, L"error"},
        IpcCase{"UnknownCommandNotFound", L"POST", L"nonexistent", Key::program, true, "{}", 200,
                "\"Command nonexistent not found\"", true, L"error"},
        // An answer the page's fetch cannot read: its transport goes on by
        // posted messages, which carry their source, instead of failing the call.
        IpcCase{"OriginMissingMovesThePageToMessages", L"POST", L"plugin%3Aopener%7Copen_url",
                Key::program, false, "{}", 400, "", false, nullptr},
        IpcCase{"OtherMethod", L"GET", L"plugin%3Aopener%7Copen_url", Key::program, true, "{}", 405,
                "only POST and OPTIONS are allowed", true, nullptr},
        IpcCase{"KeyMissing", L"POST", L"plugin%3Aopener%7Copen_url", Key::none, true, "{}", 500,
                "missing Velqo-Invoke-Key header", true, nullptr},
        IpcCase{"StrangersKeyRefused", L"POST", L"plugin%3Aopener%7Copen_url", Key::stranger, true,
                "{}", 403, "", false, nullptr},
        IpcCase{"StrangersKeyBodyNeverParsed", L"POST", L"plugin%3Aopener%7Copen_url",
                Key::stranger, true, "{\"unclosed\": [", 403, "", false, nullptr}),
    [](const auto& named) { return std::string(named.param.name); });

// The page's call over fetch as the browser makes it from the page's origin: a preflight first,
// then the POST, each answered by the program's endpoint. A call either reads its answer or is
// rejected, which moves the page's transport to posted messages; none waits.
struct FetchCase {
  const char* name;
  int core_version;
  Key key;
  bool content_missing;
  fake::PageFetch::State state;
  const char* why;  // of a rejection
  int status;       // of an answer the page reads
  const wchar_t* velqo_response;
};
void PrintTo(const FetchCase& c, std::ostream* out) {
  *out << c.name;
}

class Webview2BridgeFetch : public Webview2Bridge, public ::testing::WithParamInterface<FetchCase> {
 protected:
  void SetUp() override {
    record_->versions.core = GetParam().core_version;
    Webview2Bridge::SetUp();
  }
};

TEST_P(Webview2BridgeFetch, EndsInAnAnswerOrARejection) {
  const auto& c = GetParam();
  auto headers = call_headers(c.key);
  auto fetch = fake::fetch_from_page(*record_, L"https://dornavik.example", L"POST",
                                     L"http://ipc.localhost/plugin%3Aopener%7Copen_url", headers,
                                     "{}", {.content_missing = c.content_missing});
  loop_.drain();
  EXPECT_EQ(fetch.advance(), c.state) << fetch.why();
  ASSERT_TRUE(fetch.preflight.has_value()) << "custom headers across origins are preflighted";
  EXPECT_EQ(fetch.why(), c.why);
  if (c.state != fake::PageFetch::State::resolved) return;
  EXPECT_EQ(fetch.status, c.status);
  std::optional<std::wstring> read;
  for (const auto& [name, value] : fetch.readable) {
    if (name == L"Velqo-Response") read = value;
  }
  EXPECT_EQ(read, c.velqo_response ? std::optional<std::wstring>(c.velqo_response) : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Webview2BridgeFetch,
    ::testing::Values(FetchCase{"ProgramsKeyReadsTheRefusal", 22, Key::program, false,
                                fake::PageFetch::State::resolved, "", 200, L"error"},
                      FetchCase{"KeyMissingReadsTheFailure", 22, Key::none, false,
                                fake::PageFetch::State::resolved, "", 500, nullptr},
                      FetchCase{"StrangersKeyRejected", 22, Key::stranger, false,
                                fake::PageFetch::State::rejected, "the answer fails the CORS check",
                                0, nullptr},
                      FetchCase{"BodyNotHandedOverRejected", 22, Key::program, true,
                                fake::PageFetch::State::rejected, "the answer fails the CORS check",
                                0, nullptr},
                      FetchCase{"RuntimeWithoutSourceKindsRejectsThePreflight", 21, Key::program,
                                false, fake::PageFetch::State::rejected,
                                "the preflight's status is not ok", 0, nullptr}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(Webview2Bridge, AnswersAPostedMessageByScriptEvaluation) {
  std::wstring message =
      L"{\"cmd\":\"plugin:opener|open_url\",\"callback\":1,\"error\":2,"
      L"\"payload\":{},\"options\":{},\"__VELQO_INVOKE_KEY__\":\"" +
      key() + L"\"}";
  fake::post_message(*record_, kPage, message);
  loop_.drain();
  ASSERT_EQ(record_->executed.size(), 1u);
  EXPECT_EQ(record_->executed[0].script,
            "window.__VELQO_INTERNALS__.runCallback(2, \"Command plugin:opener|open_url not "
            "allowed by ACL\")");
  EXPECT_EQ(record_->executed[0].thread, GetCurrentThreadId());
}

TEST_F(Webview2Bridge, ReportsAnUnreadableMessageToThePageConsole) {
  fake::post_message(*record_, kPage, L"not json");
  loop_.drain();
  ASSERT_EQ(record_->executed.size(), 1u);
  EXPECT_TRUE(record_->executed[0].script.starts_with("console.error(\""));
}

}  // namespace
}  // namespace dornavik::shell::webview2
