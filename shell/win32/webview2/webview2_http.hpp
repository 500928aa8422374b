// WebView2's requests and responses as the bridge's HTTP records: what the runtime hands over is
// read without guessing, and what the shell answers is put back so that nothing matched leaves
// for the network.
#pragma once

#include <WebView2.h>

#include <cstdint>
#include <expected>
#include <string>

#include "bridge/protocol_endpoint.hpp"

namespace dornavik::shell::webview2 {

bridge::HeaderMap read_headers(ICoreWebView2HttpRequestHeaders* headers);

// The rest of an ipc request, as the endpoint reads it, or the status that refuses it: nothing
// the runtime did not hand over is guessed.
std::expected<bridge::HttpRequest, std::uint16_t> read_ipc_request(
    ICoreWebView2WebResourceRequest* request, std::string url);

// A request refused: a status and nothing else. With no header allowing the page's origin, the
// page's fetch fails, as a request the browser failed would.
bridge::HttpAnswer refusal(std::uint16_t status);

// Makes a response on `environment`: the answer, or a bare error where the answer cannot be
// made, so that no request the endpoint matched goes on to the network. False when not even
// that could be put.
bool put_response(ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args,
                  const bridge::HttpAnswer& answer);

}  // namespace dornavik::shell::webview2
