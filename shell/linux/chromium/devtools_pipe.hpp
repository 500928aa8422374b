// A client of Chromium's DevTools protocol over the pipe that --remote-debugging-pipe opens:
// JSON texts each ended by a NUL byte, commands with replies, events, flattened sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dornavik::shell::linux_platform {
class PollLoop;
}

namespace dornavik::shell::chromium {

struct Reply {
  nlohmann::json result;             // the "result" object on success
  std::optional<std::string> error;  // the protocol's error message, or why there is no reply
};

struct Event {
  std::string method;
  nlohmann::json params;
  std::string session;  // empty for the browser's own session
};

// The pipe is read by one thread at a time, whichever it is: the loop it is read on (read_on)
// while another thread than the waiting one runs that loop, or else the thread that waits for a
// reply (wait), which reads until its reply is there.
// The handlers run on the thread that reads, in the order the browser sent its messages; they
// must not wait for a reply themselves.
class DevtoolsPipe : public std::enable_shared_from_this<DevtoolsPipe> {
 public:
  using EventHandler = std::function<void(Event)>;
  using ClosedHandler = std::function<void()>;

  // Takes ownership of both descriptors.
  DevtoolsPipe(int to_browser, int from_browser, EventHandler on_event, ClosedHandler on_closed);
  ~DevtoolsPipe();
  DevtoolsPipe(const DevtoolsPipe&) = delete;
  DevtoolsPipe& operator=(const DevtoolsPipe&) = delete;

  // Reads on `loop`'s thread whenever the browser has written, so that a message and the answer
  // to it are handled on the loop with no hand-over between threads. For a pipe owned by a
  // shared_ptr, before any other use; the loop must outlive the reading (join).
  void read_on(linux_platform::PollLoop& loop);

  // Callable from any thread. A call on a closed pipe gets its error reply at once.
  std::future<Reply> call(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                          std::string_view session = {});
  // The same, with the reply discarded.
  void send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
            std::string_view session = {});
  // Waits for the reply of a call until `deadline`, reading the pipe meanwhile when no other
  // thread does; `method` names the command in the error of a reply that did not come in time.
  // Commands that do not depend on each other are called together and then waited for.
  Reply wait(std::future<Reply>& reply, std::string_view method,
             std::chrono::steady_clock::time_point deadline);

  // Ends the write side; the browser takes that as the end of the session.
  void close_write();
  // Waits for the browser to close its side, reading to the end.
  void join();
  void close() {
    close_write();
    join();
  }
  bool closed() const;

  // What the reading thread does with the bytes it reads, and once the browser has closed its
  // side. Public so that the framing can be driven without a browser (tests, fuzzing); only
  // one thread may call them, and not while the pipe is read on a loop (read_on).
  void receive(std::string_view bytes);
  void end_of_input();

 private:
  // Reads what has come, waiting for it at most `timeout_ms` (-1: until it comes), and handles
  // it; false once the browser has closed its side. With read_lock_ held.
  bool read_some(int timeout_ms);
  // Whether the calling thread must read the pipe itself to get a reply.
  bool reads_here() const;
  void handle_message(std::string_view text);
  // A message with an "id": settles the command it answers.
  void handle_reply(nlohmann::json& message, std::string_view text);
  // A message with a "method": handed to the event handler once its session is known.
  void handle_event(nlohmann::json& message, std::string_view text);
  std::uint64_t write_command(std::string_view method, nlohmann::json params,
                              std::string_view session, std::optional<std::promise<Reply>> promise);
  void fail_pending(const std::string& why);

  int to_browser_;
  int from_browser_;
  EventHandler on_event_;
  ClosedHandler on_closed_;
  linux_platform::PollLoop* loop_ = nullptr;  // set by read_on(), before any other use

  // Held by the thread that reads, for the reading and the handling of what it read.
  std::mutex read_lock_;
  std::vector<char> chunk_;
  std::string unread_;  // the start of a message whose NUL has not arrived yet
  bool input_ended_ = false;

  mutable std::mutex lock_;
  bool closed_ = false;
  std::uint64_t next_id_ = 1;
  // Commands waiting for a reply; nullopt for those whose reply is discarded.
  std::map<std::uint64_t, std::optional<std::promise<Reply>>> pending_;
  // Sessions the browser has announced; events of any other session are refused.
  std::set<std::string, std::less<>> sessions_;
  std::mutex write_lock_;
};

}  // namespace dornavik::shell::chromium
