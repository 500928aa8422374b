// Callback channels: how the message transport hands a success answer to the page, inline in
// evaluated script when small, parked in the web view's channel data store and fetched by the
// page over the protocol transport when large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "bridge/invoke.hpp"
#include "bridge/scripts.hpp"  // kChannelFetchCommand

namespace dornavik::bridge {

inline constexpr std::string_view kChannelIdHeader = "Velqo-Channel-Id";

// Largest JSON text written into the evaluated script; larger texts are parked.
inline constexpr std::size_t kChannelInlineJsonMax = 8191;
// Byte bodies shorter than this are written inline as a Uint8Array.
inline constexpr std::size_t kChannelInlineBytesBelow = 1024;

// What a channel carries: the same two kinds as a success answer.
using ChannelBody = std::variant<SuccessJson, SuccessBytes>;

// One web view's parked bodies. Every operation takes the lock for itself alone.
class ChannelDataStore {
 public:
  ChannelDataStore() = default;
  // Starts from a given counter and content (a store is otherwise only reachable through park).
  ChannelDataStore(std::uint32_t next_id, std::unordered_map<std::uint32_t, ChannelBody> parked);

  // Stores the body under the counter's value, skipping ids still in use; the counter wraps
  // at 2^32.
  std::uint32_t park(ChannelBody body);
  // Removes and returns the body, so each one is fetched at most once.
  std::optional<ChannelBody> take(std::uint32_t id);

 private:
  std::mutex lock_;
  std::uint32_t next_id_ = 0;
  std::unordered_map<std::uint32_t, ChannelBody> parked_;
};

// The stores of all web views by label, each made on first use.
class ChannelStores {
 public:
  ChannelDataStore& for_webview(std::string_view webview_label);

 private:
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<ChannelDataStore>, std::less<>> stores_;
};

// The channel-data fetch for the calling web view: reads Velqo-Channel-Id and answers with the
// parked body, or with "missing channel id header" / "data not found".
Answer fetch_channel_data(ChannelStores& stores, std::string_view webview_label,
                          const HeaderMap& headers);

// Delivers one body to callback `callback` of `webview`. Callable from any thread.
void send_on_callback_channel(ChannelStores& stores, WebviewPort& webview, std::uint32_t callback,
                              ChannelBody body);

}  // namespace dornavik::bridge
