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
#include <thread>

#include <nlohmann/json.hpp>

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

class DevtoolsPipe {
 public:
  using EventHandler = std::function<void(Event)>;
  using ClosedHandler = std::function<void()>;

  // Takes ownership of both descriptors. The handlers run on the reader thread, in the order
  // the browser sent its messages.
  DevtoolsPipe(int to_browser, int from_browser, EventHandler on_event, ClosedHandler on_closed);
  ~DevtoolsPipe();
  DevtoolsPipe(const DevtoolsPipe&) = delete;
  DevtoolsPipe& operator=(const DevtoolsPipe&) = delete;

  void start();

  // Callable from any thread. A call on a closed pipe gets its error reply at once.
  std::future<Reply> call(std::string_view method, nlohmann::json params = nlohmann::json::object(),
                          std::string_view session = {});
  // The same, with the reply discarded.
  void send(std::string_view method, nlohmann::json params = nlohmann::json::object(),
            std::string_view session = {});
  // Waits for the reply for at most `limit`.
  Reply call_and_wait(std::string_view method, nlohmann::json params, std::string_view session,
                      std::chrono::milliseconds limit);

  // Ends the write side; the browser takes that as the end of the session.
  void close_write();
  // Waits for the reader to see the browser close its side.
  void join();
  void close() {
    close_write();
    join();
  }
  bool closed() const;

  // What the reader thread does with the bytes it reads, and once the browser has closed its
  // side. Public so that the framing can be driven without a browser (tests, fuzzing); only
  // one thread may call them, and not while start() has a reader running.
  void receive(std::string_view bytes);
  void end_of_input();

 private:
  void read_loop();
  void handle_message(std::string_view text);
  std::uint64_t write_command(std::string_view method, nlohmann::json params,
                              std::string_view session, std::optional<std::promise<Reply>> promise);
  void fail_pending(const std::string& why);

  int to_browser_;
  int from_browser_;
  EventHandler on_event_;
  ClosedHandler on_closed_;
  std::thread reader_;
  std::string unread_;  // the start of a message whose NUL has not arrived yet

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
