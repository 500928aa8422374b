#include "bridge/channels.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "answer_printing.hpp"
#include "bridge/script_call.hpp"
#include "expected_scripts.hpp"
#include "tests/support/recording_webview.hpp"

namespace dornavik::bridge {
namespace {

using test_support::RecordingWebview;

const std::string kCall = "window.__VELQO_INTERNALS__.runCallback(";

using test_support::fetch_script;

std::string json_text_of_size(std::size_t size) {
  return "\"" + std::string(size - 2, 'j') + "\"";
}

struct CallbackCase {
  const char* name;
  ChannelBody body;
  std::string inline_argument;  // empty: parked
};
void PrintTo(const CallbackCase& c, std::ostream* out) {
  *out << c.name;
}

std::string bytes_array(std::size_t count, int value) {
  std::string array = "[";
  for (std::size_t i = 0; i < count; ++i) array += (i ? "," : "") + std::to_string(value);
  return array + "]";
}

const CallbackCase kCallbackCases[] = {
    {"Json8191Inline", SuccessJson{json_text_of_size(8191)}, json_text_of_size(8191)},
    {"Json8192Parked", SuccessJson{json_text_of_size(8192)}, ""},
    {"SmallJsonInline", SuccessJson{"[1,2]"}, "[1,2]"},
    {"Bytes1023Inline", SuccessBytes{Bytes(1023, 7)},
     "new Uint8Array(" + bytes_array(1023, 7) + ").buffer"},
    {"Bytes1024Parked", SuccessBytes{Bytes(1024, 7)}, ""},
    {"NoBytesInline", SuccessBytes{Bytes{}}, "new Uint8Array([]).buffer"},
};

class CallbackChannel : public ::testing::TestWithParam<CallbackCase> {};

TEST_P(CallbackChannel, DeliversSmallBodiesInlineAndParksLargeOnes) {
  const auto& c = GetParam();
  ChannelStores stores;
  RecordingWebview webview;
  send_on_callback_channel(stores, webview, 99, c.body);
  ASSERT_EQ(webview.scripts().size(), 1u);
  if (!c.inline_argument.empty()) {
    EXPECT_EQ(webview.scripts()[0], kCall + "99, " + c.inline_argument + ")");
    EXPECT_FALSE(stores.for_webview("main").take(0));
  } else {
    EXPECT_EQ(webview.scripts()[0], fetch_script(0, 99));
    // The parked body is what the page's fetch will be answered with.
    const auto parked = stores.for_webview("main").take(0);
    ASSERT_TRUE(parked);
    EXPECT_EQ(*parked, c.body);
  }
}

INSTANTIATE_TEST_SUITE_P(Bodies, CallbackChannel, ::testing::ValuesIn(kCallbackCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CallbackChannel, ParksInTheStoreOfItsOwnWebview) {
  ChannelStores stores;
  RecordingWebview main("main"), other("other");
  send_on_callback_channel(stores, other, 1, SuccessBytes{Bytes(5000, 1)});
  send_on_callback_channel(stores, other, 2, SuccessBytes{Bytes(5000, 2)});
  send_on_callback_channel(stores, main, 3, SuccessBytes{Bytes(5000, 3)});
  EXPECT_EQ(other.scripts().back(), fetch_script(1, 2));
  EXPECT_EQ(main.scripts().back(), fetch_script(0, 3));
  EXPECT_FALSE(stores.for_webview("main").take(1));
}

TEST(ChannelDataStore, SkipsIdsInUseAndWrapsAt32Bits) {
  std::unordered_map<std::uint32_t, ChannelBody> parked;
  parked.emplace(4294967295u, SuccessJson{"\"held\""});
  parked.emplace(0u, SuccessJson{"\"held\""});
  parked.emplace(2u, SuccessJson{"\"held\""});
  ChannelDataStore store(4294967294u, std::move(parked));
  EXPECT_EQ(store.park(SuccessJson{"1"}), 4294967294u);
  EXPECT_EQ(store.park(SuccessJson{"2"}), 1u);  // 4294967295 and 0 are taken; the counter wrapped
  EXPECT_EQ(store.park(SuccessJson{"3"}), 3u);  // 2 is taken
  EXPECT_EQ(store.park(SuccessJson{"4"}), 4u);
  EXPECT_EQ(store.take(1), ChannelBody{SuccessJson{"2"}});
  EXPECT_FALSE(store.take(1));  // a body is fetched once
}

TEST(ChannelDataStore, ParksFromManyThreadsWithoutSharingAnId) {
  ChannelDataStore store;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<std::uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(store.park(SuccessJson{"0"}));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> unique;
  for (const auto& list : ids) unique.insert(list.begin(), list.end());
  EXPECT_EQ(unique.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(*unique.rbegin(), std::uint32_t{kThreads * kEach - 1});
}

TEST(ChannelFetch, AnswersItsTwoFailuresAndEachParkedBodyOnce) {
  ChannelStores stores;
  stores.for_webview("main").park(SuccessBytes{Bytes{1, 2, 3}});  // id 0
  stores.for_webview("main").park(SuccessJson{"{\"a\":1}"});      // id 1
  struct Case {
    std::optional<std::string> header;
    Answer expected;
  };
  const Failure missing{"missing channel id header"};
  const Failure not_found{"data not found"};
  const Case cases[] = {
      {std::nullopt, missing},
      {"", missing},
      {"abc", missing},
      {"-1", missing},
      {" 1", missing},
      {"4294967296", missing},
      {"1\x80", missing},
      {"7", not_found},
      {"+0", SuccessBytes{Bytes{1, 2, 3}}},
      {"0", not_found},  // already taken
      {"01", SuccessJson{"{\"a\":1}"}},
      {"1", not_found},
  };
  for (const auto& c : cases) {
    HeaderMap headers;
    if (c.header) headers.append("velqo-channel-id", *c.header);
    EXPECT_EQ(fetch_channel_data(stores, "main", headers), c.expected)
        << c.header.value_or("(none)");
  }
}

TEST(ChannelFetch, ReadsOnlyTheCallingWebviewsStore) {
  ChannelStores stores;
  stores.for_webview("main").park(SuccessJson{"1"});
  HeaderMap headers;
  headers.append("Velqo-Channel-Id", "0");
  EXPECT_EQ(fetch_channel_data(stores, "other", headers), Answer{Failure{"data not found"}});
  EXPECT_EQ(fetch_channel_data(stores, "main", headers), Answer{SuccessJson{"1"}});
}

}  // namespace
}  // namespace dornavik::bridge
