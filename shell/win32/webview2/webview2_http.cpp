#include "shell/win32/webview2/webview2_http.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <variant>

#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2/webview2_text.hpp"

namespace dornavik::shell::webview2 {

using win32::ComPtr;
using win32::to_wide;

namespace {

// The phrase of the status line; WebView2 wants one, the page never reads it.
const wchar_t* reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return L"OK";
    case 404:
      return L"Not Found";
    case 400:
      return L"Bad Request";
    case 403:
      return L"Forbidden";
    case 405:
      return L"Method Not Allowed";
    case 500:
      return L"Internal Server Error";
    case 503:
      return L"Service Unavailable";
    default:
      return L"";
  }
}

// A body past the endpoint's limit is refused by it whatever follows, so one byte beyond the
// limit is all that is read of it.
// Absent when the stream failed: part of a body is no body.
std::optional<bridge::Bytes> read_stream(IStream* stream) {
  constexpr std::size_t kMost = bridge::kRequestBodyLimit + 1;
  bridge::Bytes bytes;
  if (!stream) return bytes;
  std::array<std::uint8_t, 64 * 1024> chunk;
  while (bytes.size() < kMost) {
    ULONG wanted = static_cast<ULONG>(std::min(chunk.size(), kMost - bytes.size()));
    ULONG read = 0;
    HRESULT result = stream->Read(chunk.data(), wanted, &read);
    if (FAILED(result)) return std::nullopt;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + std::min<ULONG>(read, wanted));
    if (result == S_FALSE || read == 0) break;
  }
  return bytes;
}

// Whether the request's headers say it carries a body: a length above zero, or a type of one.
bool declares_body(const bridge::HeaderMap& headers) {
  if (headers.get("Content-Type")) return true;
  auto length = headers.get("Content-Length");
  return length && !length->empty() && *length != "0";
}

std::span<const std::uint8_t> answer_bytes(const bridge::HttpAnswer& answer) {
  return std::visit(
      [](const auto& body) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()),
                                             body.size());
      },
      answer.body);
}

// The headers as CreateWebResourceResponse takes them: one "name: value" line each.
std::string header_lines(const bridge::HeaderMap& headers) {
  std::string text;
  for (const auto& [name, value] : headers) {
    text += name;
    text += ": ";
    text += value;
    text += "\r\n";
  }
  return text;
}

}  // namespace

bridge::HeaderMap read_headers(ICoreWebView2HttpRequestHeaders* headers) {
  bridge::HeaderMap map;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (!headers || FAILED(headers->GetIterator(iterator.put())) || !iterator) return map;
  BOOL has = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has)) && has) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
      std::string name_text = take_co_string(name);
      map.append(std::move(name_text), take_co_string(value));
    }
    BOOL more = FALSE;
    if (FAILED(iterator->MoveNext(&more)) || !more) break;
  }
  return map;
}

std::expected<bridge::HttpRequest, std::uint16_t> read_ipc_request(
    ICoreWebView2WebResourceRequest* request, std::string url) {
  bridge::HttpRequest http;
  http.url = std::move(url);
  LPWSTR method = nullptr;
  if (SUCCEEDED(request->get_Method(&method))) http.method = take_co_string(method);
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  if (SUCCEEDED(request->get_Headers(headers.put()))) http.headers = read_headers(headers.get());
  // The runtime may hand a request without the Origin its network stack adds later; the
  // endpoint cannot judge it, so the page is moved to posted messages, which carry their source.
  if (!http.headers.get("Origin")) return std::unexpected(std::uint16_t{400});
  ComPtr<IStream> content;
  HRESULT read = request->get_Content(content.put());
  // A body the runtime did not hand over is not an empty one.
  if (FAILED(read) || (!content && declares_body(http.headers)))
    return std::unexpected(std::uint16_t{400});
  auto body = read_stream(content.get());
  if (!body) return std::unexpected(std::uint16_t{400});
  http.body = std::move(*body);
  return http;
}

bridge::HttpAnswer refusal(std::uint16_t status) {
  return bridge::HttpAnswer{.status = status, .headers = {}, .body = std::string()};
}

bool put_response(ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args,
                  const bridge::HttpAnswer& answer) {
  if (!environment || !args) return false;
  auto body = answer_bytes(answer);
  auto stream = ComPtr<IStream>::adopt(
      SHCreateMemStream(body.empty() ? nullptr : body.data(), static_cast<UINT>(body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT made = E_OUTOFMEMORY;
  if (stream || body.empty()) {
    made = environment->CreateWebResourceResponse(
        stream.get(), answer.status, reason_phrase(answer.status),
        to_wide(header_lines(answer.headers)).c_str(), response.put());
  }
  if (FAILED(made) || !response) {
    made = environment->CreateWebResourceResponse(nullptr, 500, reason_phrase(500), L"",
                                                  response.put());
  }
  return SUCCEEDED(made) && response && SUCCEEDED(args->put_Response(response.get()));
}

}  // namespace dornavik::shell::webview2
