// libFuzzer target for the DevTools message reader: whatever bytes the browser writes, in
// whatever pieces, the reader never crashes, each pending command gets exactly one reply (an
// answer, or the closed-pipe error once the browser ends), and every event delivered carries
// its parameters as an object and is read by the host's typed readers without throwing (a
// reader refuses what it cannot use).
//
// Input layout: one byte choosing how the stream is cut into reads (0: in one read, else pieces
// of that many bytes), then the stream itself. Commands 1 to 3 are pending with a reply awaited
// and command 4 with its reply discarded, so that replies can match them. The bytes are handed
// to the reader the way its thread hands them over, without the thread, so that a run costs
// microseconds and not a thread's start. Each message is also read with every string lifted
// out, which must give the value the plain JSON reader gives.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "shell/linux/chromium/cdp/events.hpp"
#include "shell/linux/chromium/devtools_pipe.hpp"
#include "shell/linux/chromium/message_json.hpp"

namespace {

using dornavik::shell::chromium::DevtoolsPipe;
using dornavik::shell::chromium::Event;
using dornavik::shell::chromium::Reply;

bool ready(std::future<Reply>& reply) {
  return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] == 0 ? size : data[0];
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  for (std::size_t begin = 0; begin <= stream.size();) {
    std::size_t end = std::min(stream.find('\0', begin), stream.size());
    auto text = stream.substr(begin, end - begin);
    auto lifted = dornavik::shell::chromium::parse_message(text, 1);
    auto plain = nlohmann::json::parse(text, nullptr, false);
    if (lifted.is_discarded() != plain.is_discarded() ||
        (!plain.is_discarded() && lifted != plain)) {
      __builtin_trap();
    }
    begin = end + 1;
  }

  // The commands go nowhere: only their replies are of interest.
  static const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int to_browser = ::fcntl(nowhere, F_DUPFD_CLOEXEC, 0);
  if (to_browser < 0) return 0;

  bool shapeless = false;
  bool closed_seen = false;
  DevtoolsPipe pipe(
      to_browser, -1,
      [&](Event event) {
        shapeless |= !event.params.is_object();
        (void)dornavik::shell::chromium::cdp::read_event(event);
      },
      [&] { closed_seen = true; });
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 3; ++i) replies.push_back(pipe.call("Target.getTargets"));
  pipe.send("Page.enable");

  while (!stream.empty()) {
    const auto n = std::min(piece, stream.size());
    pipe.receive(stream.substr(0, n));
    stream.remove_prefix(n);
  }
  // Replies that came are there before the end; none comes twice (a second set_value throws).
  std::vector<bool> answered;
  for (auto& reply : replies) answered.push_back(ready(reply));
  pipe.end_of_input();
  if (!pipe.closed() || !closed_seen || shapeless) __builtin_trap();
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (!ready(replies[i])) __builtin_trap();
    const Reply r = replies[i].get();  // a broken promise would throw here
    // A reply that did not come before the end is the closed-pipe error.
    if (!answered[i] && r.error != "the browser closed the connection") __builtin_trap();
  }
  // A call after the end gets its error at once.
  auto late = pipe.call("Browser.close");
  if (!ready(late) || !late.get().error) __builtin_trap();
  return 0;
}
