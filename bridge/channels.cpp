#include "bridge/channels.hpp"

#include "bridge/http_values.hpp"
#include "bridge/script_call.hpp"

namespace dornavik::bridge {
namespace {

std::string fetch_script(std::uint32_t data_id, std::uint32_t callback) {
  std::string script = "window.__VELQO_INTERNALS__.invoke('";
  script += kChannelFetchCommand;
  script += "', null, { headers: { '";
  script += kChannelIdHeader;
  script += "': '";
  script += std::to_string(data_id);
  script += "' } }).then((response) => window.__VELQO_INTERNALS__.runCallback(";
  script += std::to_string(callback);
  script += ", response)).catch(console.error)";
  return script;
}

}  // namespace

ChannelDataStore::ChannelDataStore(std::uint32_t next_id,
                                   std::unordered_map<std::uint32_t, ChannelBody> parked)
    : next_id_(next_id), parked_(std::move(parked)) {}

std::uint32_t ChannelDataStore::park(ChannelBody body) {
  std::lock_guard guard(lock_);
  std::uint32_t id = next_id_++;
  // Unsigned arithmetic wraps at 2^32 by definition. A store holding all 2^32 ids cannot exist
  // in memory, so the search ends.
  while (parked_.contains(id)) id = next_id_++;
  parked_.emplace(id, std::move(body));
  return id;
}

std::optional<ChannelBody> ChannelDataStore::take(std::uint32_t id) {
  std::lock_guard guard(lock_);
  auto node = parked_.extract(id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

ChannelDataStore& ChannelStores::for_webview(std::string_view webview_label) {
  std::lock_guard guard(lock_);
  auto found = stores_.find(webview_label);
  if (found == stores_.end()) {
    found = stores_.emplace(std::string(webview_label), std::make_unique<ChannelDataStore>()).first;
  }
  return *found->second;
}

Answer fetch_channel_data(ChannelStores& stores, std::string_view webview_label,
                          const HeaderMap& headers) {
  const auto header = headers.get(kChannelIdHeader);
  const auto id = header && is_visible_ascii(*header)
                      ? parse_u32_decimal(*header, SignRule::optional_plus)
                      : std::nullopt;
  if (!id) return Failure{"missing channel id header"};
  auto body = stores.for_webview(webview_label).take(*id);
  if (!body) return Failure{"data not found"};
  return std::visit([](auto&& parked) -> Answer { return std::move(parked); }, std::move(*body));
}

void send_on_callback_channel(ChannelStores& stores, WebviewPort& webview, std::uint32_t callback,
                              ChannelBody body) {
  if (auto* json = std::get_if<SuccessJson>(&body);
      json && json->json.size() <= kChannelInlineJsonMax) {
    webview.evaluate_script(run_callback_script(callback, json->json));
    return;
  }
  if (auto* bytes = std::get_if<SuccessBytes>(&body);
      bytes && bytes->bytes.size() < kChannelInlineBytesBelow) {
    webview.evaluate_script(run_callback_script(
        callback, "new Uint8Array(" + bytes_as_json_array(bytes->bytes) + ").buffer"));
    return;
  }
  const std::uint32_t data_id = stores.for_webview(webview.label()).park(std::move(body));
  webview.evaluate_script(fetch_script(data_id, callback));
}

}  // namespace dornavik::bridge
