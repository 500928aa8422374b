// libFuzzer target for the DevTools message reader: whatever bytes the browser writes, in
// whatever pieces, the reader never crashes, each pending command gets exactly one reply (an
// answer, or the closed-pipe error once the browser ends), and every event delivered carries
// its parameters as an object.
//
// Input layout: one byte choosing how the stream is cut into writes (0: in one write, else
// pieces of that many bytes), then the stream itself. Commands 1 to 3 are pending with a reply
// awaited and command 4 with its reply discarded, so that replies can match them.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <string_view>
#include <vector>

#include "shell/chromium/devtools_pipe.hpp"

namespace {

using dornavik::shell::chromium::DevtoolsPipe;
using dornavik::shell::chromium::Event;
using dornavik::shell::chromium::Reply;

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] == 0 ? size : data[0];
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  int commands[2], events[2];
  if (::pipe2(commands, O_CLOEXEC) != 0) return 0;
  if (::pipe2(events, O_CLOEXEC) != 0) {
    ::close(commands[0]);
    ::close(commands[1]);
    return 0;
  }
  // The commands written are a few hundred bytes: the pipe's buffer holds them unread.
  bool shapeless = false;
  bool closed_seen = false;
  {
    DevtoolsPipe pipe(
        commands[1], events[0],
        [&](Event event) {
          if (!event.params.is_object()) shapeless = true;
        },
        [&] { closed_seen = true; });
    pipe.start();
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < 3; ++i) replies.push_back(pipe.call("Target.getTargets"));
    pipe.send("Page.enable");

    while (!stream.empty()) {
      const auto n = std::min(piece, stream.size());
      if (!write_all(events[1], stream.substr(0, n))) break;
      stream.remove_prefix(n);
    }
    ::close(events[1]);
    pipe.close();
    if (!pipe.closed() || !closed_seen) __builtin_trap();
    for (auto& reply : replies) {
      if (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready) __builtin_trap();
      const Reply r = reply.get();  // a broken promise would throw here
      if (!r.error && r.result.is_discarded()) __builtin_trap();
    }
    // A call after the end gets its error at once.
    auto late = pipe.call("Browser.close");
    if (late.wait_for(std::chrono::seconds(0)) != std::future_status::ready || !late.get().error) {
      __builtin_trap();
    }
  }
  ::close(commands[0]);
  if (shapeless) __builtin_trap();
  return 0;
}
