// libFuzzer target for the protocol endpoint: any request bytes end in exactly one HTTP answer
// (or none, for a call the dispatcher drops), never in a crash, and every answer carries the
// CORS headers last.
//
// Input layout: one flag byte (bit 0: put the right invoke key in), then lines: the method, the
// URL, "name: value" headers up to an empty line, and the rest as the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "tests/support/program_bridge.hpp"

namespace {

using namespace dornavik::bridge;

struct Program : dornavik::test_support::ProgramBridge {
  Program() {
    // Something to fetch, so the success rows are reachable too.
    channels.for_webview("main").park(SuccessJson{"[1]"});
    channels.for_webview("main").park(SuccessBytes{Bytes{1, 2}});
  }
};

struct Port : WebviewPort {
  std::string_view window_label() const override { return "main"; }
  std::string_view label() const override { return "main"; }
  void evaluate_script(std::string) override { __builtin_trap(); }  // never used by this endpoint
};

std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program program;
  static Port port;
  if (size == 0) return 0;
  const bool right_key = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  HttpRequest request;
  request.method = std::string(next_line(rest));
  request.url = std::string(next_line(rest));
  while (!rest.empty()) {
    const std::string_view line = next_line(rest);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    std::string_view value =
        colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    request.headers.append(std::string(name), std::string(value));
  }
  if (right_key) request.headers.set("Velqo-Invoke-Key", std::string(program.key.text()));
  request.body.assign(rest.begin(), rest.end());

  // Every request is settled exactly once: answered, or refused (a wrong key) with nothing.
  int settled = 0;
  ProtocolEndpoint endpoint(program.dispatcher);
  endpoint.handle(std::move(request), &port, IpcReply([&settled](std::optional<HttpAnswer> got) {
                    ++settled;
                    if (!got) return;
                    const HttpAnswer& answer = *got;
                    if (answer.status != 200 && answer.status != 405 && answer.status != 500)
                      __builtin_trap();
                    auto last = answer.headers.end();
                    if (answer.headers.size() < 2) __builtin_trap();
                    --last;
                    if (last->first != "Access-Control-Expose-Headers") __builtin_trap();
                    --last;
                    if (last->first != "Access-Control-Allow-Origin") __builtin_trap();
                    (void)answer.body_bytes();
                  }));
  if (settled != 1) __builtin_trap();
  return 0;
}
