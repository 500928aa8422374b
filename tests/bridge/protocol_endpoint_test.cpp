#include "bridge/protocol_endpoint.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "answer_printing.hpp"
#include "bridge/channel_command.hpp"
#include "bridge/command_groups.hpp"
#include "bridge/dispatcher.hpp"
#include "config/manifests.hpp"
#include "tests/support/program_bridge.hpp"
#include "tests/support/recording_handler.hpp"
#include "tests/support/recording_webview.hpp"

namespace dornavik::bridge {
namespace {

using test_support::RecordingWebview;

using test_support::RecordingHandler;

std::string body_text(const HttpAnswer& answer) {
  const auto bytes = answer.body_bytes();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<std::string> header_names(const HttpAnswer& answer) {
  std::vector<std::string> names;
  for (const auto& [name, value] : answer.headers) names.push_back(name);
  return names;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// A well-formed request: each case removes or replaces what it is about.
Headers good_headers() {
  return {{"Content-Type", "application/json"},
          {"Velqo-Invoke-Key", "key"},
          {"Origin", "https://dornavik.example"},
          {"Velqo-Callback", "1"},
          {"Velqo-Error", "2"}};
}

HttpRequest post(const Headers& headers, std::string body = "{}",
                 std::string url = "http://ipc.localhost/plugin%3Aopener%7Copen_url") {
  HttpRequest request{"POST", std::move(url), {}, Bytes(body.begin(), body.end())};
  for (const auto& [name, value] : headers) request.headers.append(name, value);
  return request;
}

Headers with(Headers headers, std::string_view name, std::optional<std::string> value) {
  std::erase_if(headers, [&](const auto& h) { return h.first == name; });
  if (value) headers.emplace_back(std::string(name), *value);
  return headers;
}

std::optional<HttpAnswer> handle(const ProtocolEndpoint& endpoint, HttpRequest request,
                                 const WebviewPort* webview) {
  std::optional<HttpAnswer> result;
  endpoint.handle(std::move(request), webview,
                  IpcReply([&](std::optional<HttpAnswer> a) { result = std::move(a); }));
  return result;
}

void expect_cors(const HttpAnswer& answer) {
  EXPECT_EQ(answer.headers.get("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(answer.headers.get("Access-Control-Expose-Headers"), "Velqo-Response");
  // Added last, after whatever the answer carries.
  const auto names = header_names(answer);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "Access-Control-Allow-Origin");
  EXPECT_EQ(names.back(), "Access-Control-Expose-Headers");
}

TEST(ProtocolEndpoint, EveryParseFailureIsA500WithItsText) {
  struct Case {
    std::string_view what;
    Headers headers;
    std::string body;
    std::string expected;
  };
  const Headers good = good_headers();
  const Case cases[] = {
      {"media type", with(good, "Content-Type", "json"), "{}", "unknown content type"},
      {"media type", with(good, "Content-Type", ""), "{}", "unknown content type"},
      {"key missing", with(good, "Velqo-Invoke-Key", std::nullopt), "{}",
       "missing Velqo-Invoke-Key header"},
      {"key not a string", with(good, "Velqo-Invoke-Key", "k\xC3\xA9y"), "{}",
       "Velqo invoke key header value must be a string"},
      {"origin missing", with(good, "Origin", std::nullopt), "{}", "missing Origin header"},
      {"origin not a string", with(good, "Origin", "https://\x01.example"), "{}",
       "Origin header value must be a string"},
      {"origin not a URL", with(good, "Origin", "null"), "{}", "Origin header is not a valid URL"},
      {"origin not a URL", with(good, "Origin", "https://a b"), "{}",
       "Origin header is not a valid URL"},
      {"callback missing", with(good, "Velqo-Callback", std::nullopt), "{}",
       "missing Velqo-Callback header"},
      {"callback not a string", with(good, "Velqo-Callback", "1\xFF"), "{}",
       "Velqo callback header value must be a string"},
      {"callback above u32", with(good, "Velqo-Callback", "4294967296"), "{}",
       "Velqo callback header value must be a numeric string"},
      {"callback negative", with(good, "Velqo-Callback", "-1"), "{}",
       "Velqo callback header value must be a numeric string"},
      {"callback with sign", with(good, "Velqo-Callback", "+1"), "{}",
       "Velqo callback header value must be a numeric string"},
      {"callback with space", with(good, "Velqo-Callback", " 1"), "{}",
       "Velqo callback header value must be a numeric string"},
      {"error missing", with(good, "Velqo-Error", std::nullopt), "{}",
       "missing Velqo-Error header"},
      {"error not a string", with(good, "Velqo-Error", "\x7F"), "{}",
       "Velqo error header value must be a string"},
      {"error not a number", with(good, "Velqo-Error", "x"), "{}",
       "Velqo error header value must be a numeric string"},
      {"error above u32", with(good, "Velqo-Error", "99999999999"), "{}",
       "Velqo error header value must be a numeric string"},
      {"other content type", with(good, "Content-Type", "Text/Plain; charset=utf-8"), "x",
       "content type Text/Plain; charset=utf-8 is not implemented"},
      // The key before the origin, the content type before both.
      {"order", with(with(good, "Origin", std::nullopt), "Velqo-Invoke-Key", std::nullopt), "{}",
       "missing Velqo-Invoke-Key header"},
      {"order", with(with(good, "Origin", std::nullopt), "Content-Type", "bad"), "{}",
       "unknown content type"},
      {"order", with(with(good, "Velqo-Invoke-Key", std::nullopt), "Content-Type", "bad"), "{}",
       "unknown content type"},
      {"order", with(good, "Origin", std::nullopt), "{}", "missing Origin header"},
      {"order", with(with(good, "Velqo-Callback", "x"), "Velqo-Error", std::nullopt), "{}",
       "Velqo callback header value must be a numeric string"},
      {"order", with(with(good, "Velqo-Error", std::nullopt), "Content-Type", "a/b"), "{}",
       "missing Velqo-Error header"},
  };
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  for (const auto& c : cases) {
    auto answer = handle(endpoint, post(c.headers, c.body), &webview);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 500) << c.what;
    EXPECT_EQ(body_text(*answer), c.expected) << c.what;
    EXPECT_EQ(answer->headers.get("Content-Type"), "text/plain") << c.what;
    EXPECT_FALSE(answer->headers.get("Velqo-Response")) << c.what;
    expect_cors(*answer);
  }
  EXPECT_FALSE(dispatcher.last);
}

TEST(ProtocolEndpoint, AJsonBodyThatDoesNotParseAnswersTheReadersMessage) {
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  const std::string bodies[] = {"{", "nul", "{\"a\":1}x", "\"\xFF\"", std::string("\0", 1)};
  for (const std::string& body : bodies) {
    auto answer = handle(endpoint, post(good_headers(), body), &webview);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_NE(body_text(*answer).find("parse error"), std::string::npos) << body_text(*answer);
  }
  EXPECT_FALSE(dispatcher.last);
}

// A wrong key is turned away before the body or any later header is read: whatever else the
// request holds, nothing is parsed, nothing reaches the dispatcher, and the answer sink is
// released unanswered at once (the host fails the paused request then).
TEST(ProtocolEndpoint, AWrongKeyIsDroppedBeforeAnythingElseIsRead) {
  struct Case {
    std::string_view what;
    Headers headers;
    std::string body;
  };
  const Headers wrong = with(good_headers(), "Velqo-Invoke-Key", "kez");
  const Case cases[] = {
      {"a body that would take long to parse", wrong,
       "[" + std::string(4 * 1024 * 1024, '1') + "]"},
      {"a body that would fail to parse", wrong, "{"},
      {"a body above the size limit", wrong, std::string(kRequestBodyLimit + 1, ' ')},
      {"no origin", with(wrong, "Origin", std::nullopt), "{}"},
      {"no callback ids", with(with(wrong, "Velqo-Callback", std::nullopt), "Velqo-Error", "x"),
       "{}"},
      {"an unknown content type", with(wrong, "Content-Type", "bad"), "{}"},
  };
  RecordingWebview webview;
  for (const auto& c : cases) {
    RecordingHandler dispatcher;
    ProtocolEndpoint endpoint(dispatcher);
    std::optional<std::optional<HttpAnswer>> settled;
    endpoint.handle(post(c.headers, c.body), &webview,
                    IpcReply([&settled](std::optional<HttpAnswer> a) { settled = std::move(a); }));
    ASSERT_TRUE(settled) << c.what << ": the reply is still held";
    EXPECT_FALSE(*settled) << c.what << ": a stranger was answered";
    EXPECT_EQ(dispatcher.key_checks, 1) << c.what;
    EXPECT_FALSE(dispatcher.last) << c.what;
  }
}

// With the right key, the body and the texts that quote input are bounded.
TEST(ProtocolEndpoint, BoundsTheBodyItsNestingAndTheQuotedInput) {
  struct Case {
    std::string_view what;
    Headers headers;
    std::string body;
    std::string expected;  // the whole answer text, or its start when it ends in "..."
  };
  const Headers good = good_headers();
  const std::string long_type = "text/" + std::string(10000, 'x');
  const Case cases[] = {
      {"a JSON body above the limit", good, std::string(kRequestBodyLimit + 1, ' '),
       "request body larger than 8388608 bytes"},
      {"a bytes body above the limit", with(good, "Content-Type", "application/octet-stream"),
       std::string(kRequestBodyLimit + 1, 'x'), "request body larger than 8388608 bytes"},
      {"arrays nested too deep", good, std::string(129, '[') + std::string(129, ']'),
       "JSON nested deeper than 128 levels"},
      {"objects nested too deep", good,
       [] {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "{\"a\":";
         return text + "1" + std::string(200, '}');
       }(),
       "JSON nested deeper than 128 levels"},
      {"a long string that does not parse", good, "\"" + std::string(1 << 20, 'a') + "\x01\"",
       "..."},
      {"a long content type", with(good, "Content-Type", long_type), "x", "..."},
  };
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  for (const auto& c : cases) {
    auto answer = handle(endpoint, post(c.headers, c.body), &webview);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 500) << c.what;
    const std::string text = body_text(*answer);
    if (c.expected == "...") {
      EXPECT_LE(text.size(), 400u) << c.what;
      EXPECT_NE(text.find("..."), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(text, c.expected) << c.what;
    }
  }
  // Nesting up to the limit is read.
  auto deep = handle(endpoint, post(good, std::string(128, '[') + std::string(128, ']')), &webview);
  EXPECT_FALSE(deep);
  ASSERT_TRUE(dispatcher.last);
  EXPECT_TRUE(std::holds_alternative<nlohmann::json>(dispatcher.last->body));
}

TEST(ProtocolEndpoint, ReadsTheRequestIntoAnInvokeRequest) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string url;
    RequestBody expected_body;
    std::string expected_command;
  };
  const Case cases[] = {
      {std::nullopt, "\x01\x02", "http://ipc.localhost/plugin%3Aopener%7Copen_url", Bytes{1, 2},
       "plugin:opener|open_url"},
      {"application/octet-stream", "", "http://ipc.localhost/version", Bytes{}, "version"},
      {"application/json", "", "http://ipc.localhost/version?x=1#f", nlohmann::json::object(),
       "version"},
      {" Application/JSON ; charset=utf-8", "[1,{\"a\":null}]", "http://ipc.localhost/",
       nlohmann::json::parse("[1,{\"a\":null}]"), ""},
      {"application/json", "\"s\"", "http://ipc.localhost/%FF%2Fa", nlohmann::json("s"),
       "\uFFFD/a"},
      // A Content-Type that is not a string counts as absent.
      {"application/j\xC3\xA9son", "x", "http://ipc.localhost/plugin:a|b", Bytes{'x'},
       "plugin:a|b"},
  };
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto headers = with(good_headers(), "Content-Type", c.content_type);
    headers.emplace_back("X-Extra", "kept");
    handle(endpoint, post(headers, c.body, c.url), &webview);
    ASSERT_TRUE(dispatcher.last) << c.url;
    const InvokeRequest& request = *dispatcher.last;
    EXPECT_EQ(request.command, c.expected_command);
    EXPECT_EQ(request.body, c.expected_body) << c.url;
    EXPECT_EQ(request.callback, 1u);
    EXPECT_EQ(request.error, 2u);
    EXPECT_EQ(request.origin.href(), "https://dornavik.example/");
    EXPECT_EQ(request.headers.get("x-extra"), "kept");
    EXPECT_EQ(request.headers.size(), headers.size());
    dispatcher.last.reset();
  }
}

TEST(ProtocolEndpoint, TheLargestIdsAreRead) {
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  handle(endpoint,
         post(with(with(good_headers(), "Velqo-Callback", "4294967295"), "Velqo-Error", "0")),
         &webview);
  ASSERT_TRUE(dispatcher.last);
  EXPECT_EQ(dispatcher.last->callback, 4294967295u);
  EXPECT_EQ(dispatcher.last->error, 0u);
}

TEST(ProtocolEndpoint, AnswersOptionsOtherMethodsAndAGoneWebview) {
  struct Case {
    std::string method;
    bool webview_present;
    std::uint16_t status;
    std::string body;
    std::vector<std::string> headers;
  };
  const Case cases[] = {
      {"OPTIONS",
       true,
       200,
       "",
       {"Access-Control-Allow-Headers", "Access-Control-Allow-Origin",
        "Access-Control-Expose-Headers"}},
      {"OPTIONS",
       false,
       200,
       "",
       {"Access-Control-Allow-Headers", "Access-Control-Allow-Origin",
        "Access-Control-Expose-Headers"}},
      {"GET",
       true,
       405,
       "only POST and OPTIONS are allowed",
       {"Content-Type", "Access-Control-Allow-Origin", "Access-Control-Expose-Headers"}},
      {"PUT",
       true,
       405,
       "only POST and OPTIONS are allowed",
       {"Content-Type", "Access-Control-Allow-Origin", "Access-Control-Expose-Headers"}},
      {"post",
       true,
       405,
       "only POST and OPTIONS are allowed",
       {"Content-Type", "Access-Control-Allow-Origin", "Access-Control-Expose-Headers"}},
      {"POST",
       false,
       500,
       "failed to acquire webview reference",
       {"Content-Type", "Access-Control-Allow-Origin", "Access-Control-Expose-Headers"}},
  };
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  for (const auto& c : cases) {
    HttpRequest request = post({});  // no headers at all: these answers come before any parse
    request.method = c.method;
    request.url = "http://ipc.localhost/any/path";
    auto answer = handle(endpoint, std::move(request), c.webview_present ? &webview : nullptr);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << c.method;
    EXPECT_EQ(body_text(*answer), c.body) << c.method;
    EXPECT_EQ(header_names(*answer), c.headers) << c.method;
    if (c.method == "OPTIONS") {
      EXPECT_EQ(answer->headers.get("Access-Control-Allow-Headers"), "*");
    } else {
      EXPECT_EQ(answer->headers.get("Content-Type"), "text/plain");
    }
    expect_cors(*answer);
  }
  EXPECT_FALSE(dispatcher.last);
}

struct AnswerCase {
  const char* name;
  Answer answer;
  std::string body;
  std::string content_type;
  std::string response;
};
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.name;
}

const AnswerCase kAnswerCases[] = {
    {"Json", SuccessJson{"{\"a\":[1]}"}, "{\"a\":[1]}", "application/json", "ok"},
    {"Bytes", SuccessBytes{Bytes{0, 255, 10}}, std::string("\0\xFF\n", 3),
     "application/octet-stream", "ok"},
    {"FailureText", Failure{"Command plugin:opener|open_url not allowed by ACL"},
     "\"Command plugin:opener|open_url not allowed by ACL\"", "application/json", "error"},
    {"FailureObject", Failure{nlohmann::json{{"code", 3}}}, "{\"code\":3}", "application/json",
     "error"},
    {"FailureWithABadByte", Failure{"bad \xFF byte"}, "\"bad \xEF\xBF\xBD byte\"",
     "application/json", "error"},
};

class ProtocolEndpointAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ProtocolEndpointAnswer, TurnsEachDispatcherAnswerIntoA200) {
  const auto& c = GetParam();
  RecordingHandler dispatcher;
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  dispatcher.answer = c.answer;
  auto answer = handle(endpoint, post(good_headers()), &webview);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(body_text(*answer), c.body);
  EXPECT_EQ(answer->headers.get("Content-Type"), c.content_type);
  EXPECT_EQ(answer->headers.get("Velqo-Response"), c.response);
  expect_cors(*answer);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProtocolEndpointAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ProtocolEndpoint, ARequestDroppedByTheDispatcherIsNeverAnswered) {
  RecordingHandler dispatcher;  // no answer set: releases the responder
  ProtocolEndpoint endpoint(dispatcher);
  RecordingWebview webview;
  EXPECT_FALSE(handle(endpoint, post(good_headers()), &webview));
  EXPECT_TRUE(dispatcher.last);
}

// Through the real dispatcher: what the page sees for a refused call and for the fetch.
TEST(ProtocolEndpoint, ARefusedCallIsA200ErrorWithTheRefusalAsAJsonString) {
  test_support::ProgramBridge bridge;
  ProtocolEndpoint endpoint(bridge.dispatcher);
  RecordingWebview webview;
  struct Case {
    std::string url;
    std::string origin;
    std::string body;
  };
  const Case cases[] = {
      {"http://ipc.localhost/plugin%3Aopener%7Copen_url", "https://dornavik.example",
       "\"Command plugin:opener|open_url not allowed by ACL\""},
      {"http://ipc.localhost/version", "https://dornavik.example", "\"Command version not found\""},
      {"http://ipc.localhost/version", "https://elsewhere.example",
       "\"Command version not allowed by ACL\""},
      {"http://ipc.localhost/plugin%3A__VELQO_CHANNEL__%7Cfetch", "https://elsewhere.example",
       "\"missing channel id header\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " from " + c.origin);
    auto headers = with(good_headers(), "Velqo-Invoke-Key", std::string(bridge.key.text()));
    headers = with(headers, "Origin", c.origin);
    auto answer = handle(endpoint, post(headers, "{}", c.url), &webview);
    ASSERT_TRUE(answer) << c.url;
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(body_text(*answer), c.body);
    EXPECT_EQ(answer->headers.get("Velqo-Response"), "error");
    EXPECT_EQ(answer->headers.get("Content-Type"), "application/json");
  }
  EXPECT_TRUE(webview.scripts().empty());
}

}  // namespace
}  // namespace dornavik::bridge
