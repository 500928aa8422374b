// The ipc path of a web view: requests to the ipc host, of the page and of its frames and workers,
// answered by the shell instead of the network.
#include <optional>
#include <utility>
#include <vector>

#include "shell/linux/chromium/cdp/fetch.hpp"
#include "shell/linux/chromium/chromium_webview.hpp"

namespace dornavik::shell::chromium {

namespace {

using cdp::fetch::ErrorReason;

// The reply to a paused ipc request: fulfilled with the shell's answer, or failed at once when
// the request is let go unanswered (turned away by the endpoint, or a shell that has gone), so
// nothing waits in the browser.
IpcReply reply_to_paused(std::weak_ptr<DevtoolsPipe> pipe, std::string session,
                         std::string request_id) {
  return IpcReply([pipe = std::move(pipe), session = std::move(session),
                   request_id = std::move(request_id)](std::optional<bridge::HttpAnswer> answer) {
    auto live = pipe.lock();
    if (!live) return;
    if (!answer) {
      cdp::send(*live, cdp::fetch::fail_request(session, request_id, ErrorReason::failed));
      return;
    }
    std::vector<cdp::fetch::Header> headers;
    for (const auto& [name, value] : answer->headers) headers.emplace_back(name, value);
    cdp::send(*live, cdp::fetch::fulfill_request(session, request_id, answer->status, headers,
                                                 answer->body_bytes()));
  });
}

}  // namespace

void ChromiumWebview::on_ipc_request_paused(const cdp::fetch::RequestPaused& paused,
                                            const std::string& session) {
  if (!paused.body) {
    cdp::send(*pipe_, cdp::fetch::fail_request(session, paused.request_id, ErrorReason::failed));
    return;
  }
  bridge::HttpRequest http;
  http.method = paused.method;
  http.url = paused.url;
  for (const auto& [name, value] : paused.headers) http.headers.append(name, value);
  http.body = *paused.body;
  auto reply = reply_to_paused(pipe_, session, paused.request_id);
  post_([self = shared_from_this(), reply = std::move(reply), http = std::move(http)]() mutable {
    self->answer_ipc(std::move(http), std::move(reply));
  });
}

// On the loop thread.
void ChromiumWebview::answer_ipc(bridge::HttpRequest request, IpcReply reply) {
  if (!handlers_.ipc_request) {
    reply(bridge::HttpAnswer{.status = 404, .headers = {}, .body = std::string()});
    return;
  }
  handlers_.ipc_request(shared_from_this(), std::move(request), std::move(reply));
}

}  // namespace dornavik::shell::chromium
