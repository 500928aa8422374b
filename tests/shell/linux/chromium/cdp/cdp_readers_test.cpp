// The typed readers of the browser's events and replies, fed what a faulty or hostile browser
// could send: a message without what the host needs is refused as a whole; a member of the wrong
// type counts as absent, and never throws on the pipe's reader thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/linux/chromium/cdp/browser.hpp"
#include "shell/linux/chromium/cdp/events.hpp"

namespace dornavik::shell::chromium::cdp {
namespace {

using nlohmann::json;

// Both event tables below go through this one helper, so a row differs from the next by method and
// params alone. The params text must itself be well-formed JSON: json::parse throws on anything
// else, and the test would then fail with an exception rather than show how the reader treats a
// bad member. The session "S" is the one the event arrives on, not the "sessionId" inside the
// params.
Result<AnyEvent> read(std::string_view method, std::string_view params) {
  return read_event(Event{std::string(method), json::parse(params), "S"});
}

// One event that must be turned down. The name becomes the suffix of the test's name, so it has to
// be unique within the table and made of letters, digits and underscores.
struct RefusedCase {
  const char* name;
  std::string_view method;
  const char* params;
};

class RefusedEvent : public ::testing::TestWithParam<RefusedCase> {};

// A refusal must begin with the event's method, so that a log line tells which event was dropped.
// The first check is an ASSERT because there is no error to read when the event was accepted.
TEST_P(RefusedEvent, IsAnErrorNamingTheEvent) {
  const auto& c = GetParam();
  auto got = read(c.method, c.params);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(got.error().message.starts_with(c.method)) << got.error().message;
}

// Each row breaks one thing the host needs, by leaving it out, giving it the wrong type or
// emptying it. An empty "sessionId" is refused just like a missing one, and null counts as
// missing. The context ids show that numbers are not bent to fit: "3" is text, 3.5 must not become
// 3, and 18446744073709551615 is 2^64 - 1, one more than twice the largest signed 64-bit value, so
// it must not wrap round to -1.
INSTANTIATE_TEST_SUITE_P(
    CdpReaders, RefusedEvent,
    ::testing::Values(
        RefusedCase{"attached_without_session", target::AttachedToTarget::kMethod,
                    R"({"targetInfo":{"targetId":"T","type":"page"},"waitingForDebugger":true})"},
        RefusedCase{"attached_with_a_numeric_session", target::AttachedToTarget::kMethod,
                    R"({"sessionId":7,"targetInfo":{"targetId":"T","type":"page"}})"},
        RefusedCase{"attached_with_an_empty_session", target::AttachedToTarget::kMethod,
                    R"({"sessionId":"","targetInfo":{"targetId":"T","type":"page"}})"},
        RefusedCase{"attached_with_target_info_as_text", target::AttachedToTarget::kMethod,
                    R"({"sessionId":"S2","targetInfo":"page"})"},
        RefusedCase{"attached_target_without_type", target::AttachedToTarget::kMethod,
                    R"({"sessionId":"S2","targetInfo":{"targetId":"T"}})"},
        RefusedCase{"attached_target_without_id", target::AttachedToTarget::kMethod,
                    R"({"sessionId":"S2","targetInfo":{"type":"iframe"}})"},
        RefusedCase{"created_without_target_info", target::TargetCreated::kMethod, R"({})"},
        RefusedCase{"destroyed_without_target", target::TargetDestroyed::kMethod,
                    R"({"targetId":null})"},
        RefusedCase{"detached_without_session", target::DetachedFromTarget::kMethod,
                    R"({"targetId":"T"})"},
        RefusedCase{"paused_without_request_id", fetch::RequestPaused::kMethod,
                    R"({"request":{"url":"http://ipc.localhost/x","method":"POST"}})"},
        RefusedCase{"paused_with_request_as_list", fetch::RequestPaused::kMethod,
                    R"({"requestId":"R1","request":["http://ipc.localhost/x"]})"},
        RefusedCase{"paused_with_params_as_list", fetch::RequestPaused::kMethod, R"([1,2])"},
        RefusedCase{"binding_with_context_as_text", runtime::BindingCalled::kMethod,
                    R"({"name":"b","executionContextId":"3","payload":"p"})"},
        RefusedCase{"binding_with_fractional_context", runtime::BindingCalled::kMethod,
                    R"({"name":"b","executionContextId":3.5,"payload":"p"})"},
        RefusedCase{"binding_with_context_past_any_id", runtime::BindingCalled::kMethod,
                    R"({"name":"b","executionContextId":18446744073709551615,"payload":"p"})"},
        RefusedCase{"context_created_without_context", runtime::ExecutionContextCreated::kMethod,
                    R"({"context":null})"},
        RefusedCase{"context_created_without_id", runtime::ExecutionContextCreated::kMethod,
                    R"({"context":{"auxData":{"frameId":"T","isDefault":true}}})"},
        RefusedCase{"context_destroyed_without_id", runtime::ExecutionContextDestroyed::kMethod,
                    R"({"executionContextId":[]})"},
        RefusedCase{"frame_navigated_with_frame_as_text", page::FrameNavigated::kMethod,
                    R"({"frame":"T"})"},
        // A pause the host cannot answer for would hold the window's document for good.
        RefusedCase{"debugger_paused_without_call_frames", debugger::Paused::kMethod,
                    R"({"reason":"other","callFrames":[]})"},
        RefusedCase{"debugger_paused_with_a_numeric_frame_id", debugger::Paused::kMethod,
                    R"({"reason":"other","callFrames":[{"callFrameId":3}]})"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// One event that must be accepted although some members are unusable. The expected event is
// written out whole: a field left out of its initializer keeps its default, so the row also checks
// that the reader put nothing there.
struct LenientCase {
  const char* name;
  std::string_view method;
  const char* params;
  AnyEvent expected;
};

class LenientEvent : public ::testing::TestWithParam<LenientCase> {};

// Compares the event's type and its fields in one step, so a wrong alternative fails as surely as
// a wrong field. A failure reports just that the two differ; the row's name in the test's name
// tells which case it was.
TEST_P(LenientEvent, ReadsMembersOfTheWrongTypeAsAbsent) {
  const auto& c = GetParam();
  auto got = read(c.method, c.params);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_TRUE(*got == c.expected);
}

// Bad members fall back to a default, while bad list entries are dropped one by one with the order
// kept: "width=300", 7, null, "left=2" reads as two features, and of the headers A to D just A and
// D remain. Text such as "true" does not count as a flag. A request without any body data has an
// empty body, which differs from std::nullopt, the mark of a body that could not be decoded.
// Several binary entries are joined: two bytes and then one give 00 ff 01. A method the host has
// no reader for is OtherEvent, not an error.
INSTANTIATE_TEST_SUITE_P(
    CdpReaders, LenientEvent,
    ::testing::Values(
        // A number where a flag belongs once threw out of the reader thread and ended the shell.
        LenientCase{"waiting_flag_as_number", target::AttachedToTarget::kMethod,
                    R"({"sessionId":"S2","waitingForDebugger":1,
                        "targetInfo":{"targetId":"T","type":"page","canAccessOpener":"yes"}})",
                    target::AttachedToTarget{.session = "S2",
                                             .info = {.target_id = "T", .type = "page"},
                                             .waiting_for_debugger = false}},
        LenientCase{"opener_and_address_of_the_wrong_type", target::TargetCreated::kMethod,
                    R"({"targetInfo":{"targetId":"T","type":"page","url":5,"openerId":{}}})",
                    target::TargetCreated{{.target_id = "T", .type = "page"}}},
        LenientCase{"window_open_gesture_as_text", page::WindowOpen::kMethod,
                    R"({"url":"https://a.example/","userGesture":"true",
                        "windowFeatures":["width=300",7,null,"left=2"]})",
                    page::WindowOpen{.url = "https://a.example/",
                                     .window_features = {"width=300", "left=2"},
                                     .user_gesture = false}},
        LenientCase{"window_open_features_as_object", page::WindowOpen::kMethod,
                    R"({"url":null,"windowFeatures":{"width":"300"},"userGesture":true})",
                    page::WindowOpen{.url = "", .window_features = {}, .user_gesture = true}},
        LenientCase{"paused_with_headers_of_every_type", fetch::RequestPaused::kMethod,
                    R"({"requestId":"R1","resourceType":7,"frameId":"F",
                        "request":{"url":"http://ipc.localhost/cmd","method":"POST",
                                   "headers":{"A":"1","B":2,"C":null,"D":"4"},
                                   "postData":"text"}})",
                    fetch::RequestPaused{.request_id = "R1",
                                         .url = "http://ipc.localhost/cmd",
                                         .url_fragment = "",
                                         .method = "POST",
                                         .headers = {{"A", "1"}, {"D", "4"}},
                                         .body = std::vector<std::uint8_t>{'t', 'e', 'x', 't'},
                                         .resource_type = "",
                                         .frame_id = "F"}},
        // The entries are the exact body: one that cannot be decoded leaves no body to read,
        // not the plain-text copy beside it.
        LenientCase{
            "paused_with_an_undecodable_body", fetch::RequestPaused::kMethod,
            R"({"requestId":"R1","request":{"url":"http://ipc.localhost/cmd",
                        "postData":"text","postDataEntries":[{"bytes":"dGV4"},{"bytes":"!!"}]}})",
            fetch::RequestPaused{
                .request_id = "R1", .url = "http://ipc.localhost/cmd", .body = std::nullopt}},
        LenientCase{"paused_with_binary_entries", fetch::RequestPaused::kMethod,
                    R"({"requestId":"R1","request":{"url":"http://ipc.localhost/cmd",
                        "postData":"ignored","postDataEntries":[{"bytes":"AP8="},{"bytes":"AQ=="}]}})",
                    fetch::RequestPaused{.request_id = "R1",
                                         .url = "http://ipc.localhost/cmd",
                                         .body = std::vector<std::uint8_t>{0x00, 0xff, 0x01}}},
        // The stage is told by what the browser adds once the response is in: a status, or
        // the network error that took its place.
        LenientCase{"paused_at_the_response_stage", fetch::RequestPaused::kMethod,
                    R"({"requestId":"R1","responseStatusCode":200,"responseHeaders":[],
                        "request":{"url":"https://a.example/"}})",
                    fetch::RequestPaused{.request_id = "R1",
                                         .url = "https://a.example/",
                                         .body = std::vector<std::uint8_t>{},
                                         .at_response = true}},
        LenientCase{"paused_with_a_network_error", fetch::RequestPaused::kMethod,
                    R"({"requestId":"R1","responseErrorReason":"Failed",
                        "request":{"url":"https://a.example/"}})",
                    fetch::RequestPaused{.request_id = "R1",
                                         .url = "https://a.example/",
                                         .body = std::vector<std::uint8_t>{},
                                         .at_response = true}},
        LenientCase{
            "default_world_flag_as_text", runtime::ExecutionContextCreated::kMethod,
            R"({"context":{"id":4,"auxData":{"frameId":"T","isDefault":"true"}}})",
            runtime::ExecutionContextCreated{.context = 4, .frame_id = "T", .is_default = false}},
        LenientCase{"context_without_aux_data", runtime::ExecutionContextCreated::kMethod,
                    R"({"context":{"id":4,"auxData":[]}})",
                    runtime::ExecutionContextCreated{.context = 4}},
        LenientCase{"binding_payload_as_object", runtime::BindingCalled::kMethod,
                    R"({"name":"b","executionContextId":3,"payload":{"x":1}})",
                    runtime::BindingCalled{.name = "b", .context = 3, .payload = ""}},
        LenientCase{"an_event_the_host_does_not_read", "Page.loadEventFired", R"({"x":[]})",
                    OtherEvent{}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Replies are read as the command promises, or refused.
struct ReplyCase {
  const char* name;
  // The JSON text given to the command's reader as the browser's answer.
  const char* result;
  // Whether the reader must accept the answer. The test expects an accepted one to leave exactly
  // one target, with the id "P", so a new readable row has to be built to that shape.
  bool readable;
};

class TargetsReply : public ::testing::TestWithParam<ReplyCase> {};

// One bad entry must not cost the host the rest of the list, but an answer without a list is an
// error and not an empty list. In the first row the entry without an id and the number 7 are
// skipped, which leaves one target out of three.
TEST_P(TargetsReply, KeepsOnlyTheTargetsItCanRead) {
  const auto& c = GetParam();
  // A command carries the reader for its own answer, so the reader can be tried here with no
  // browser and nothing sent.
  auto got = target::get_targets().read(json::parse(c.result));
  ASSERT_EQ(got.has_value(), c.readable);
  if (got) {
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(got->front().target_id, "P");
  }
}

// In "list_as_object" the value would be a readable target by itself; it is still refused, because
// the reader wants a list and does not take a lone object for a list of one.
INSTANTIATE_TEST_SUITE_P(
    CdpReaders, TargetsReply,
    ::testing::Values(
        ReplyCase{"list_with_unreadable_entries",
                  R"({"targetInfos":[{"type":"page"},7,{"targetId":"P","type":"page"}]})", true},
        ReplyCase{"list_as_object", R"({"targetInfos":{"targetId":"P","type":"page"}})", false},
        ReplyCase{"no_list", R"({})", false}, ReplyCase{"answer_as_list", R"([])", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Each of these commands promises a single id, so there is nothing useful to return without it.
// The rules match those for events: a number is no target id, an empty session is no session, and
// the text "1" is no window id although the number 1 is.
TEST(CdpReaders, ACommandWhoseAnswerLacksWhatItPromisesIsAnError) {
  EXPECT_FALSE(target::create_target("about:blank").read(json::parse(R"({"targetId":5})")));
  EXPECT_FALSE(target::attach_to_target("T").read(json::parse(R"({"sessionId":""})")));
  EXPECT_FALSE(browser::get_window_for_target("T").read(json::parse(R"({"windowId":"1"})")));
  auto window = browser::get_window_for_target("T").read(json::parse(R"({"windowId":1})"));
  // Stops here on a refusal, since the next line reads the value.
  ASSERT_TRUE(window);
  EXPECT_EQ(*window, 1);
}

// The same command object reads every answer below, as reading one leaves nothing behind for the
// next. In the first answer a "result" is present too, but "exceptionDetails" decides: the object
// beside it must not be handed on as the value.
TEST(CdpReaders, AnEvaluationThatThrowsOrHasNoResultIsAnError) {
  auto evaluate = runtime::evaluate_to_value("S", "1");
  EXPECT_FALSE(evaluate.read(json::parse(R"({"result":{"type":"object"},
                                             "exceptionDetails":{"text":"Uncaught"}})")));
  // Here "result" is bare text instead of an object describing the value; in the next line the
  // whole answer is text. Both must come back as errors, not as exceptions from reaching into the
  // wrong JSON type.
  EXPECT_FALSE(evaluate.read(json::parse(R"({"result":"2"})")));
  EXPECT_FALSE(evaluate.read(json::parse(R"("2")")));
  auto two = evaluate.read(json::parse(R"({"result":{"type":"number","value":2}})"));
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, json(2));
  // undefined has no value.
  auto undefined = evaluate.read(json::parse(R"({"result":{"type":"undefined"}})"));
  ASSERT_TRUE(undefined);
  // A default-made json is null, so an expression that yields undefined, such as a call without a
  // return value, succeeds with null and is not mistaken for a failed evaluation.
  EXPECT_EQ(*undefined, json());
}

// The frames come innermost first, so the first entry is the one kept: "inner" here, with "outer"
// ignored. This is also why an empty list is refused in the table above, as there would be no
// frame to name.
TEST(CdpReaders, APauseNamesItsInnermostCallFrame) {
  auto got = read(debugger::Paused::kMethod,
                  R"({"reason":"other","callFrames":[{"callFrameId":"inner"},
                                                    {"callFrameId":"outer"}]})");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_TRUE(*got == AnyEvent(debugger::Paused{.call_frame = "inner"}));
}

// What a request fetched ahead of the user says of itself, and what an ordinary one says.
TEST(CdpReaders, ASpeculativeRequestIsKnownByItsPurpose) {
  struct Case {
    const char* name;
    std::vector<fetch::Header> headers;
    bool speculative;
  };
  // The header's name is matched whole and without regard to case: "sec-purpose" counts, while
  // "X-Sec-Purpose" and plain "Purpose" do not, even with the value "prefetch". The value's case
  // does not matter either, and it may carry more after a semicolon, as in "prefetch;prerender".
  // Another purpose, such as "navigate", is an ordinary request.
  const Case cases[] = {
      {"prefetch", {{"Sec-Purpose", "prefetch"}}, true},
      {"prefetch for a prerender", {{"Sec-Purpose", "prefetch;prerender"}}, true},
      {"anonymous prefetch", {{"sec-purpose", "prefetch;anonymous-client-ip"}}, true},
      {"upper case", {{"SEC-PURPOSE", "Prefetch"}}, true},
      {"no purpose", {{"Accept", "text/html"}}, false},
      {"another purpose", {{"Sec-Purpose", "navigate"}}, false},
      {"the word elsewhere", {{"X-Sec-Purpose", "prefetch"}, {"Purpose", "prefetch"}}, false},
  };
  for (const auto& c : cases) {
    // Just the headers vary between cases; the remaining fields keep their defaults, so the answer
    // cannot come from the address or the resource type.
    fetch::RequestPaused paused{.request_id = "R", .headers = c.headers};
    EXPECT_EQ(fetch::is_speculative(paused), c.speculative) << c.name;
  }
}

}  // namespace
}  // namespace dornavik::shell::chromium::cdp
