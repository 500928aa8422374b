// The page's calls to the shell: requests to the ipc endpoint (answered at once or deferred),
// the browser's speculative document loads, and posted messages.
#include "shell/win32/webview2/webview2_webview.hpp"

#include <string>
#include <utility>
#include <variant>

#include "shell/win32/webview2/webview2_http.hpp"
#include "shell/win32/webview2/webview2_ipc_exchange.hpp"
#include "shell/win32/webview2/webview2_text.hpp"

namespace dornavik::shell::webview2 {

using bridge::kIpcAddress;
using win32::ComPtr;

// A request of the ipc endpoint leaves this handler with a response or a deferral holding one to
// come, never for the network. Any other is a document request, which goes on unless it is a
// speculative load of a page the window would not keep.
HRESULT Webview2Webview::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) {
    // Unreadable: neither an ipc request nor a document can be let through unjudged.
    settle(args, refusal(400));
    return S_OK;
  }
  std::string address = take_co_string(uri);
  if (!address.starts_with(kIpcAddress)) {
    on_document_request(args, request.get(), address);
    return S_OK;
  }
  // A refusal the page's fetch cannot read turns its transport to posted messages.
  if (ipc_by_messages_only_) {
    settle(args, refusal(403));
    return S_OK;
  }
  // Before any of it is read: a page must not keep the browser's requests waiting without bound.
  if (runtime_->pending.size() >= kIpcWaitingLimit) {
    settle(args, refusal(503));
    return S_OK;
  }
  auto http = read_ipc_request(request.get(), std::move(address));
  if (!http) {
    settle(args, refusal(http.error()));
    return S_OK;
  }
  on_ipc_request(args, *std::move(http));
  return S_OK;
}

// Answered at once when the handler replies or refuses before it returns; otherwise deferred.
void Webview2Webview::on_ipc_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                                     bridge::HttpRequest http) {
  if (!handlers_.ipc_request) {
    settle(args, refusal(404));
    return;
  }
  std::uint64_t id = next_request_++;
  auto outcome = hand_to_shell(id, std::move(http));
  if (const auto* answer = std::get_if<bridge::HttpAnswer>(&outcome)) {
    settle(args, *answer);
    return;
  }
  if (std::holds_alternative<IpcExchange::Refused>(outcome)) {
    settle(args, refusal(403));
    return;
  }
  defer(args, id);
}

IpcExchange::Outcome Webview2Webview::hand_to_shell(std::uint64_t id, bridge::HttpRequest http) {
  std::weak_ptr<Webview2Webview> weak = weak_from_this();
  PostTask post = post_;
  IpcExchange exchange([weak, post, id](std::optional<bridge::HttpAnswer> answer) {
    // From any thread: WebView2's objects are touched on the window's thread only.
    post([weak, id, answer = std::move(answer)] {
      if (auto self = weak.lock()) self->answer_ipc(id, answer);
    });
  });
  handlers_.ipc_request(shared_from_this(), std::move(http), exchange.reply());
  return exchange.handler_returned();
}

void Webview2Webview::defer(ICoreWebView2WebResourceRequestedEventArgs* args, std::uint64_t id) {
  // The answer comes later, through the loop, after the deferral is in place below.
  Pending pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), {}};
  if (FAILED(args->GetDeferral(pending.deferral.put())) || !pending.deferral) {
    settle(args, refusal(503));
    return;
  }
  runtime_->pending.emplace(id, std::move(pending));
}

void Webview2Webview::on_document_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                                          ICoreWebView2WebResourceRequest* request,
                                          const std::string& address) {
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  bridge::HeaderMap read;
  if (SUCCEEDED(request->get_Headers(headers.put()))) read = read_headers(headers.get());
  auto purpose = read.get("Sec-Purpose");
  if (!purpose) return;  // a navigation: the navigation rule has it
  std::string lower(*purpose);
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  bool speculative =
      lower.find("prefetch") != std::string::npos || lower.find("prerender") != std::string::npos;
  if (speculative && ask(question::SpeculativeLoad{address}) == Answer::cancel)
    settle(args, refusal(403));
}

void Webview2Webview::answer_ipc(std::uint64_t id,
                                 const std::optional<bridge::HttpAnswer>& answer) {
  if (!runtime_) return;
  auto found = runtime_->pending.find(id);
  if (found == runtime_->pending.end()) return;
  Pending pending = std::move(found->second);
  runtime_->pending.erase(found);
  // Completed only with a response in place: a deferral completed without one would send the
  // request, invoke key and all, to the network. One that cannot be answered stays open until
  // its web view ends: whether the runtime completes a deferral merely released is not written
  // anywhere, so none is released before then.
  if (respond(pending.args.get(), answer ? *answer : refusal(403))) {
    pending.deferral->Complete();
  } else {
    runtime_->stranded.push_back(std::move(pending.deferral));
  }
}

bool Webview2Webview::respond(ICoreWebView2WebResourceRequestedEventArgs* args,
                              const bridge::HttpAnswer& answer) {
  return runtime_ && put_response(runtime_->environment.get(), args, answer);
}

void Webview2Webview::settle(ICoreWebView2WebResourceRequestedEventArgs* args,
                             const bridge::HttpAnswer& answer) {
  if (respond(args, answer) || !runtime_) return;
  // A handler that returns with neither a response nor a deferral lets the request go on
  // (WebView2.idl:2636-2637). Held open, it waits with the page until the web view ends; a
  // runtime that cannot give a deferral either leaves nothing more to try.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (SUCCEEDED(args->GetDeferral(deferral.put())) && deferral)
    runtime_->stranded.push_back(std::move(deferral));
}

HRESULT Webview2Webview::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  std::string document_url = take_co_string(source);
  LPWSTR text = nullptr;
  // Only strings are messages of the bridge; anything else posted is dropped.
  if (FAILED(args->TryGetWebMessageAsString(&text))) return S_OK;
  std::string message = take_co_string(text);
  if (handlers_.web_message) {
    handlers_.web_message(shared_from_this(), std::move(message), std::move(document_url));
  }
  return S_OK;
}

}  // namespace dornavik::shell::webview2
