// libFuzzer target for posted messages: any text ends in one console.error call, in at most one
// answer script, or in nothing (a dropped call), never in a crash. Texts that parse are also
// dispatched once more with the right invoke key, so the responder's paths are reached.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/message_handler.hpp"
#include "tests/support/program_bridge.hpp"

namespace {

using namespace dornavik::bridge;

using Program = dornavik::test_support::ProgramBridge;

struct Port : WebviewPort {
  std::vector<std::string> scripts;
  std::string_view window_label() const override { return "main"; }
  std::string_view label() const override { return "main"; }
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }
};

bool is_answer(std::string_view script) {
  return script.starts_with("window.__VELQO_INTERNALS__.runCallback(") ||
         script.starts_with("window.__VELQO_INTERNALS__.invoke(");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Program program;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto port = std::make_shared<Port>();
  MessageHandler handler(program.dispatcher, program.channels);
  handler.handle(text, "https://dornavik.example/app.html", port);
  const auto parsed = parse_posted_message(text);
  if (!parsed) {
    if (port->scripts.size() != 1 || !port->scripts[0].starts_with("console.error(")) {
      __builtin_trap();
    }
    return 0;
  }
  // A key that is not the program's is dropped silently.
  if (!port->scripts.empty() && !program.key.matches(parsed->invoke_key)) __builtin_trap();

  auto keyed = std::make_shared<Port>();
  InvokeRequest request;
  request.command = parsed->cmd;
  request.callback = parsed->callback;
  request.error = parsed->error;
  request.origin = *dornavik::url::parse("https://dornavik.example/app.html");
  request.headers = parsed->headers;
  const bool channel = channel_use_allowed(request.command, parsed->custom_protocol_ipc_blocked);
  program.dispatcher.dispatch(
      std::move(request), *program.key.check(program.key.text()), Caller{"main", "main"},
      message_responder(keyed, program.channels, channel, parsed->callback, parsed->error));
  if (keyed->scripts.size() != 1 || !is_answer(keyed->scripts[0])) __builtin_trap();
  return 0;
}
