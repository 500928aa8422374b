#include "bridge/message_handler.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "answer_printing.hpp"
#include "bridge/channel_command.hpp"
#include "bridge/command_groups.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/json_text.hpp"
#include "bridge/script_call.hpp"
#include "config/manifests.hpp"
#include "expected_scripts.hpp"
#include "tests/support/program_bridge.hpp"
#include "tests/support/recording_handler.hpp"
#include "tests/support/recording_webview.hpp"

namespace dornavik::bridge {
namespace {

using nlohmann::json;
using test_support::RecordingWebview;

const std::string kCall = "window.__VELQO_INTERNALS__.runCallback(";

using test_support::RecordingHandler;

json good_message() {
  return {{"cmd", "plugin:opener|open_url"},
          {"callback", 11},
          {"error", 22},
          {"payload", {{"url", "https://x.example"}}},
          {"options", {{"headers", {{"X-A", "1"}}}, {"customProtocolIpcBlocked", true}}},
          {"__VELQO_INVOKE_KEY__", "key"}};
}

json without(json message, const std::string& key) {
  message.erase(key);
  return message;
}
json with(json message, const std::string& key, json value) {
  message[key] = std::move(value);
  return message;
}
json with_options(json options) {
  return with(good_message(), "options", std::move(options));
}

TEST(PostedMessage, APostThatDoesNotParseLogsOneConsoleErrorAndCallsNoCallback) {
  const std::string texts[] = {
      "not json",
      "",
      "{",
      "\"\xFF\"",
      "[]",
      "42",
      without(good_message(), "cmd").dump(),
      without(good_message(), "callback").dump(),
      without(good_message(), "error").dump(),
      without(good_message(), "payload").dump(),
      without(good_message(), "__VELQO_INVOKE_KEY__").dump(),
      with(good_message(), "cmd", 5).dump(),
      with(good_message(), "cmd", nullptr).dump(),
      with(good_message(), "callback", -1).dump(),
      with(good_message(), "callback", 4294967296LL).dump(),
      with(good_message(), "callback", 1.5).dump(),
      with(good_message(), "callback", "1").dump(),
      with(good_message(), "error", true).dump(),
      with(good_message(), "__VELQO_INVOKE_KEY__", 1).dump(),
      with_options("x").dump(),
      with_options(json::array()).dump(),
      with_options({{"headers", "x"}}).dump(),
      with_options({{"headers", {{"X-A", 1}}}}).dump(),
      with_options({{"headers", nullptr}}).dump(),
      with_options({{"customProtocolIpcBlocked", "true"}}).dump(),
  };
  RecordingHandler dispatcher;
  ChannelStores channels;
  MessageHandler handler(dispatcher, channels);
  for (const auto& text : texts) {
    auto webview = std::make_shared<RecordingWebview>();
    handler.handle(text, "https://dornavik.example/app.html", webview);
    const auto scripts = webview->scripts();
    ASSERT_EQ(scripts.size(), 1u) << text;
    const std::string& script = scripts[0];
    ASSERT_TRUE(script.starts_with("console.error(\"") && script.ends_with("\")")) << script;
    // The message is one JSON string literal, nothing else.
    const auto literal = read_json(script.substr(14, script.size() - 15));
    ASSERT_TRUE(literal) << script;
    EXPECT_TRUE(literal->is_string());
    EXPECT_FALSE(literal->get<std::string>().empty());
  }
  EXPECT_FALSE(dispatcher.last);
}

struct FieldsCase {
  const char* name;
  json message;
  std::vector<std::pair<std::string, std::string>> headers;
  bool blocked;
};
void PrintTo(const FieldsCase& c, std::ostream* out) {
  *out << c.name;
}

const FieldsCase kFieldsCases[] = {
    {"AllFields", good_message(), {{"X-A", "1"}}, true},
    {"NoOptions", without(good_message(), "options"), {}, false},
    {"NullOptions", with_options(nullptr), {}, false},
    {"EmptyOptions", with_options(json::object()), {}, false},
    {"EmptyHeadersAndAnUnknownOption",
     with_options({{"headers", json::object()}, {"other", 1}}),
     {},
     false},
    {"HeadersWithoutTheFlag",
     with_options({{"headers", {{"Velqo-Channel-Id", "3"}, {"X-B", "caf\xC3\xA9"}}}}),
     {{"Velqo-Channel-Id", "3"}, {"X-B", "caf\xC3\xA9"}},
     false},
    // One invalid name or value empties the whole map.
    {"ABadHeaderNameEmptiesTheMap",
     with_options({{"headers", {{"Good", "1"}, {"Bad Name", "2"}}}}),
     {},
     false},
    {"ABadHeaderValueEmptiesTheMap",
     with_options({{"headers", {{"Good", "1"}, {"X", "a\nb"}}}}),
     {},
     false},
    {"AnEmptyHeaderNameEmptiesTheMap", with_options({{"headers", {{"", "1"}}}}), {}, false},
    {"AnUnknownFieldIsIgnored", with(good_message(), "extra", {1, 2}), {{"X-A", "1"}}, true},
};

class PostedMessageFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(PostedMessageFields, ReadsTheFieldsAndDefaults) {
  const auto& c = GetParam();
  auto parsed = parse_posted_message(c.message.dump());
  ASSERT_TRUE(parsed) << c.message.dump() << ": " << parsed.error();
  EXPECT_EQ(parsed->cmd, "plugin:opener|open_url");
  EXPECT_EQ(parsed->callback, 11u);
  EXPECT_EQ(parsed->error, 22u);
  EXPECT_EQ(parsed->payload, (json{{"url", "https://x.example"}}));
  EXPECT_EQ(parsed->invoke_key, "key");
  EXPECT_EQ(parsed->custom_protocol_ipc_blocked, c.blocked) << c.message.dump();
  std::vector<std::pair<std::string, std::string>> headers(parsed->headers.begin(),
                                                           parsed->headers.end());
  EXPECT_EQ(headers, c.headers) << c.message.dump();
}

INSTANTIATE_TEST_SUITE_P(Messages, PostedMessageFields, ::testing::ValuesIn(kFieldsCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PostedMessage, ReadsTheLargestCallbackIdAndZero) {
  auto largest =
      parse_posted_message(with(with(good_message(), "callback", 4294967295u), "error", 0).dump());
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->callback, 4294967295u);
  EXPECT_EQ(largest->error, 0u);
}

std::string json_of_size(char open, std::size_t size) {
  if (open == '{') return "{\"k\":\"" + std::string(size - 8, 'x') + "\"}";
  return "[\"" + std::string(size - 4, 'x') + "\"]";
}

using test_support::fetch_script;

TEST(MessageResponder, DeliversEachAnswerByChannelOrScriptCall) {
  struct Case {
    std::string_view what;
    std::string cmd;
    bool blocked;
    Answer answer;
    std::string script;
    bool parked;
  };
  const std::string array_9000 = json_of_size('[', 9000);
  const std::string object_10240 = json_of_size('{', 10240);
  const std::string object_10241 = json_of_size('{', 10241);
  const std::string string_20000 = "\"" + std::string(19998, 's') + "\"";
  const Case cases[] = {
      {"array, channel", "c", false, SuccessJson{array_9000}, fetch_script(0, 11), true},
      {"array, blocked", "c", true, SuccessJson{array_9000}, kCall + "11, " + array_9000 + ")",
       false},
      {"small array, channel", "c", false, SuccessJson{"[1]"}, kCall + "11, [1])", false},
      {"10241 blocked", "c", true, SuccessJson{object_10241},
       kCall + "11, JSON.parse('" + object_10241 + "'))", false},
      {"10240 blocked", "c", true, SuccessJson{object_10240}, kCall + "11, " + object_10240 + ")",
       false},
      {"string, channel allowed", "c", false, SuccessJson{string_20000},
       kCall + "11, " + string_20000 + ")", false},
      {"number", "c", false, SuccessJson{"42"}, kCall + "11, 42)", false},
      {"bytes, channel", "c", false, SuccessBytes{Bytes{1, 2}},
       kCall + "11, new Uint8Array([1,2]).buffer)", false},
      {"large bytes, channel", "c", false, SuccessBytes{Bytes(1024, 9)}, fetch_script(0, 11), true},
      {"bytes, blocked", "c", true, SuccessBytes{Bytes{1, 2}}, kCall + "11, [1,2])", false},
      {"failure", "c", false, Failure{"no"}, kCall + "22, \"no\")", false},
      {"failure, blocked", "c", true, Failure{json{{"a", 1}}}, kCall + "22, {\"a\":1})", false},
      // The channel-data fetch never answers through a channel, whatever the flag says.
      {"fetch, large array", "plugin:__VELQO_CHANNEL__|fetch", false, SuccessJson{array_9000},
       kCall + "11, " + array_9000 + ")", false},
      {"fetch, bytes", "plugin:__VELQO_CHANNEL__|fetch", false, SuccessBytes{Bytes(2000, 1)},
       kCall + "11, " + bytes_as_json_array(Bytes(2000, 1)) + ")", false},
      {"fetch, blocked", "plugin:__VELQO_CHANNEL__|fetch", true, SuccessJson{"[1]"},
       kCall + "11, [1])", false},
  };
  for (const auto& c : cases) {
    RecordingHandler dispatcher;
    dispatcher.answer = c.answer;
    ChannelStores channels;
    MessageHandler handler(dispatcher, channels);
    auto webview = std::make_shared<RecordingWebview>();
    json message = with(good_message(), "cmd", c.cmd);
    message["options"]["customProtocolIpcBlocked"] = c.blocked;
    handler.handle(message.dump(), "https://dornavik.example/", webview);
    ASSERT_EQ(webview->scripts().size(), 1u) << c.what;
    EXPECT_EQ(webview->scripts()[0], c.script) << c.what;
    EXPECT_EQ(channels.for_webview("main").take(0).has_value(), c.parked) << c.what;
  }
}

TEST(MessageHandler, HandsTheRequestToTheDispatcherWithTheDocumentAsOrigin) {
  RecordingHandler dispatcher;
  ChannelStores channels;
  MessageHandler handler(dispatcher, channels);
  auto webview = std::make_shared<RecordingWebview>();
  handler.handle(good_message().dump(), "https://dornavik.example/app.html?q#h", webview);
  ASSERT_TRUE(dispatcher.last);
  EXPECT_EQ(dispatcher.last->command, "plugin:opener|open_url");
  EXPECT_EQ(dispatcher.last->origin.href(), "https://dornavik.example/app.html?q#h");
  EXPECT_EQ(dispatcher.last->body, (RequestBody{json{{"url", "https://x.example"}}}));
  EXPECT_EQ(dispatcher.last->headers.get("x-a"), "1");
  EXPECT_TRUE(webview->scripts().empty());  // the recording dispatcher did not answer
}

// Nesting is bounded before any value is built: a page's deep text costs one scan, not a tree.
TEST(MessageHandler, APayloadNestedDeeperThanTheLimitIsAParseFailure) {
  RecordingHandler dispatcher;
  dispatcher.answer = Failure{"refused"};
  ChannelStores channels;
  MessageHandler handler(dispatcher, channels);
  auto message = [](std::size_t depth) {
    return R"({"cmd":"c","callback":1,"error":2,"__VELQO_INVOKE_KEY__":"key","payload":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  for (std::size_t depth : {std::size_t{128}, std::size_t{1'000'000}}) {
    auto webview = std::make_shared<RecordingWebview>();
    dispatcher.last.reset();
    handler.handle(message(depth), "https://dornavik.example/", webview);
    // The message object itself is one level: 127 levels of payload fit, 128 do not.
    EXPECT_FALSE(dispatcher.last) << depth;
    EXPECT_EQ(webview->scripts(),
              std::vector<std::string>{"console.error(\"JSON nested deeper than 128 levels\")"})
        << depth;
  }
  auto webview = std::make_shared<RecordingWebview>();
  handler.handle(message(127), "https://dornavik.example/", webview);
  ASSERT_TRUE(dispatcher.last);
  EXPECT_EQ(webview->scripts(), std::vector<std::string>{kCall + "2, \"refused\")"});
}

TEST(MessageHandler, DropsMessagesOfAGoneWebviewOrAnUnreadableDocumentUrl) {
  RecordingHandler dispatcher;
  dispatcher.answer = Failure{"x"};
  ChannelStores channels;
  MessageHandler handler(dispatcher, channels);
  handler.handle(good_message().dump(), "https://dornavik.example/", nullptr);
  handler.handle("not json", "https://dornavik.example/", nullptr);
  auto webview = std::make_shared<RecordingWebview>();
  handler.handle(good_message().dump(), "not a url", webview);
  EXPECT_FALSE(dispatcher.last);
  EXPECT_TRUE(webview->scripts().empty());
}

TEST(MessageHandler, ARefusedCallRejectsThroughTheErrorCallback) {
  test_support::ProgramBridge bridge;
  MessageHandler handler(bridge.dispatcher, bridge.channels);
  struct Case {
    std::string cmd;
    std::string origin;
    std::string argument;
  };
  const Case cases[] = {
      {"plugin:event|listen", "https://dornavik.example/",
       "\"Command plugin:event|listen not allowed by ACL\""},
      {"version", "https://dornavik.example/", "\"Command version not found\""},
      {"version", "https://other.example/", "\"Command version not allowed by ACL\""},
      {"plugin:__VELQO_CHANNEL__|fetch", "https://dornavik.example/",
       "\"missing channel id header\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd + " from " + c.origin);
    auto webview = std::make_shared<RecordingWebview>();
    json message = with(good_message(), "cmd", c.cmd);
    message["__VELQO_INVOKE_KEY__"] = std::string(bridge.key.text());
    handler.handle(message.dump(), c.origin, webview);
    ASSERT_EQ(webview->scripts().size(), 1u);
    EXPECT_EQ(webview->scripts()[0], kCall + "22, " + c.argument + ")");
  }
  // A wrong key: nothing at all reaches the page; only the log hears of it.
  auto webview = std::make_shared<RecordingWebview>();
  handler.handle(good_message().dump(), "https://dornavik.example/", webview);
  EXPECT_TRUE(webview->scripts().empty());
  EXPECT_EQ(bridge.logged().count, 1u);
}

}  // namespace
}  // namespace dornavik::bridge
