/*
 * Carries JSON commands to the browser and sorts what comes back into replies and events. A
 * command is entered in pending_ under its id and then written; the reading side cuts the byte
 * stream at NUL bytes, and a reply settles the promise entered under its id, while an event goes
 * to the handler. Reading happens under read_lock_ on the loop, in a waiting caller or in join().
 * The end of input marks the pipe closed, gives the commands still pending an error and then runs
 * the closed handler.
 */
#include "shell/linux/chromium/devtools_pipe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "shell/linux/chromium/devtools_trace.hpp"
#include "shell/linux/chromium/message_json.hpp"
#include "shell/linux/chromium/session_events.hpp"
#include "shell/linux/poll_loop.hpp"
#include "shell/log.hpp"

namespace dornavik::shell::chromium {

namespace {

using nlohmann::json;

constexpr std::size_t kReportExcerpt = 120;
constexpr std::size_t kReadChunk = 64 * 1024;
// How often a thread that leaves the reading to the loop looks again whether the loop still runs.
constexpr std::chrono::milliseconds kLoopRecheck{100};
// A wait longer than poll's time limit can say is made of several.
constexpr std::chrono::milliseconds kLongestPoll{60'000};

// Bad input from the browser is reported and survived; the excerpt keeps the line short and
// the dump never throws on invalid UTF-8.
void report(std::string_view what, std::string_view text) {
  std::string excerpt(text.substr(0, kReportExcerpt));
  for (char& c : excerpt) {
    // Control characters, line breaks among them, become spaces, so one report stays one log line.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  log_line("dornavik devtools: " + std::string(what) + ": " + excerpt);
}

// A pipe may take part of a message: if 65,536 of 100,000 bytes are written, the loop goes on with
// the remaining 34,464. On false, a part may already have gone out.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

DevtoolsPipe::DevtoolsPipe(int to_browser, int from_browser, EventHandler on_event,
                           ClosedHandler on_closed)
    : to_browser_(to_browser),
      from_browser_(from_browser),
      on_event_(std::move(on_event)),
      on_closed_(std::move(on_closed)),
      chunk_(kReadChunk) {
  // Whoever reads looks first and waits only when nothing has come: a loop woken for another
  // descriptor, or a thread that finds the input read by another meanwhile, never blocks here.
  if (from_browser_ >= 0) {
    ::fcntl(from_browser_, F_SETFL, ::fcntl(from_browser_, F_GETFL) | O_NONBLOCK);
  }
}

// Blocks until the browser closes its side, and the handlers may still run meanwhile, so what they
// use must outlive this call.
DevtoolsPipe::~DevtoolsPipe() {
  close();
  if (from_browser_ >= 0) ::close(from_browser_);
}

void DevtoolsPipe::read_on(linux_platform::PollLoop& loop) {
  loop_ = &loop;
  if (from_browser_ < 0) return;
  loop.watch(from_browser_, [weak = weak_from_this()] {
    // Declared before the guard, so read_lock_ is released first: if this is the last reference,
    // the destructor runs here and its join() takes that same mutex.
    auto self = weak.lock();
    if (!self) return false;
    std::lock_guard guard(self->read_lock_);
    // A zero time limit keeps the loop's thread from blocking when nothing has come.
    return self->read_some(0);
  });
}

std::future<Reply> DevtoolsPipe::call(std::string_view method, json params,
                                      std::string_view session) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  write_command(method, std::move(params), session, std::move(promise));
  return future;
}

void DevtoolsPipe::send(std::string_view method, json params, std::string_view session) {
  write_command(method, std::move(params), session, std::nullopt);
}

Reply DevtoolsPipe::wait(std::future<Reply>& reply, std::string_view method,
                         std::chrono::steady_clock::time_point deadline) {
  using std::chrono::steady_clock;
  // Readiness is checked before the deadline, so a reply already there is returned even when time
  // is up. A timeout leaves the future unconsumed and the command pending.
  while (reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) {
      return Reply{json(), "the browser did not answer " + std::string(method) + " in time"};
    }
    if (reads_here()) {
      // Rounded up, since 0.4 ms cut down to 0 would make read_some return without waiting and
      // this loop spin. With 150 s left and a silent browser, the waits are 60, 60 and 30 s.
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      std::lock_guard guard(read_lock_);
      // Once the input has ended every reply still awaited has its error.
      (void)read_some(static_cast<int>(std::min<decltype(ms)>(ms, kLongestPoll.count())));
    } else {
      // The loop that reads may end meanwhile; then this thread reads for itself.
      reply.wait_for(std::min<steady_clock::duration>(left, kLoopRecheck));
    }
  }
  return reply.get();
}

bool DevtoolsPipe::reads_here() const {
  return !loop_ || !loop_->reads_elsewhere();
}

std::uint64_t DevtoolsPipe::write_command(std::string_view method, json params,
                                          std::string_view session,
                                          std::optional<std::promise<Reply>> promise) {
  json message = {{"method", method}, {"params", std::move(params)}};
  if (!session.empty()) message["sessionId"] = session;
  std::uint64_t id;
  {
    // The closed check and the entry in pending_ share one lock hold, so a command is either
    // refused here or found by fail_pending. It is entered before the write because another thread
    // may read the reply at once.
    std::lock_guard guard(lock_);
    if (closed_) {
      if (promise) promise->set_value(Reply{json(), "the browser closed the connection"});
      return 0;
    }
    id = next_id_++;
    pending_.emplace(id, std::move(promise));
  }
  message["id"] = id;
  // Invalid UTF-8 is replaced instead of making dump throw.
  std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  trace_devtools_message(TraceDirection::sent, text);
  // The NUL ends the message; it cannot occur earlier, because JSON writes a NUL inside a string
  // as an escape.
  text.push_back('\0');
  bool written;
  {
    // Held for the whole message, so that commands from two threads do not mix their bytes.
    std::lock_guard guard(write_lock_);
    written = to_browser_ >= 0 && write_all(to_browser_, text);
  }
  if (!written) {
    std::optional<std::promise<Reply>> unsent;
    {
      std::lock_guard guard(lock_);
      // The entry may be gone already if the input ended meanwhile; its promise is then settled,
      // and setting it twice would throw.
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        unsent = std::move(it->second);
        pending_.erase(it);
      }
    }
    if (unsent) unsent->set_value(Reply{json(), "the browser closed the connection"});
  }
  return id;
}

bool DevtoolsPipe::read_some(int timeout_ms) {
  if (input_ended_) return false;
  if (from_browser_ < 0) {
    end_of_input();
    return false;
  }
  for (bool waited = false;;) {
    ssize_t got = ::read(from_browser_, chunk_.data(), chunk_.size());
    if (got > 0) {
      receive(std::string_view(chunk_.data(), static_cast<std::size_t>(got)));
      // One chunk per call, so that a waiting caller can check for its reply between reads.
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      if (waited || timeout_ms == 0) return true;
      pollfd input{.fd = from_browser_, .events = POLLIN, .revents = 0};
      int ready = ::poll(&input, 1, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      // True also means that nothing came in time; false is kept for the end of the input.
      if (ready == 0) return true;
      if (ready > 0) {
        waited = true;
        continue;
      }
    }
    // The browser closed its side, or the pipe broke: either way nothing more comes.
    end_of_input();
    return false;
  }
}

void DevtoolsPipe::receive(std::string_view bytes) {
  // The kept bytes hold no NUL, so the search starts at the new ones. With {"a" kept and :1}, a
  // NUL and { arriving, it starts at 4, finds the NUL at 7, handles bytes 0 to 6 and keeps the
  // last brace.
  std::size_t scanned = unread_.size();
  unread_.append(bytes);
  std::size_t begin = 0;
  for (std::size_t end = unread_.find('\0', scanned); end != std::string::npos;
       end = unread_.find('\0', begin)) {
    handle_message(std::string_view(unread_).substr(begin, end - begin));
    begin = end + 1;
  }
  // Erased once after the loop, since the views handed to handle_message point into this buffer.
  unread_.erase(0, begin);
}

void DevtoolsPipe::end_of_input() {
  input_ended_ = true;
  if (!unread_.empty()) report("ignored an unfinished message at the end of the pipe", unread_);
  unread_.clear();
  {
    std::lock_guard guard(lock_);
    closed_ = true;
  }
  // Runs after closed_ is set, so no new command can slip in behind it, and before the closed
  // handler, which thus finds the earlier commands settled.
  fail_pending("the browser closed the connection");
  if (on_closed_) on_closed_();
}

void DevtoolsPipe::handle_message(std::string_view text) {
  trace_devtools_message(TraceDirection::received, text);
  json message = parse_message(text);
  if (message.is_discarded() || !message.is_object()) {
    report("ignored a message that is not a JSON object", text);
    return;
  }
  if (message.contains("id")) {
    handle_reply(message, text);
  } else {
    handle_event(message, text);
  }
}

void DevtoolsPipe::handle_reply(json& message, std::string_view text) {
  const json& id = message["id"];
  if (!id.is_number_unsigned()) {
    report("ignored a reply with an id that is not a number", text);
    return;
  }
  std::optional<std::promise<Reply>> promise;
  {
    std::lock_guard guard(lock_);
    auto it = pending_.find(id.get<std::uint64_t>());
    if (it == pending_.end()) {
      report("ignored a reply to an unknown command", text);
      return;
    }
    promise = std::move(it->second);
    pending_.erase(it);
  }
  Reply reply;
  if (auto error = message.find("error"); error != message.end()) {
    auto what = error->is_object() ? error->find("message") : error->end();
    // An error without a text message, such as one with just a code, still counts as a failure.
    reply.error = what != error->end() && what->is_string() ? what->get<std::string>()
                                                            : std::string("command failed");
  } else if (auto result = message.find("result"); result != message.end()) {
    reply.result = std::move(*result);
  } else {
    reply.result = json::object();
  }
  if (!reply.error && reply.result.is_object()) {
    // A session we attached to ourselves is known from its reply onwards.
    if (auto s = reply.result.find("sessionId"); s != reply.result.end() && s->is_string()) {
      std::lock_guard guard(lock_);
      sessions_.insert(s->get<std::string>());
    }
  }
  // Settled last and outside lock_, so the woken caller finds the session already known. A command
  // from send() has no promise, but its entry kept the reply from being reported as unknown.
  if (promise) promise->set_value(std::move(reply));
}

void DevtoolsPipe::handle_event(json& message, std::string_view text) {
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    report("ignored a message that is neither a reply nor an event", text);
    return;
  }
  Event event;
  event.method = method->get<std::string>();
  if (auto params = message.find("params"); params != message.end() && params->is_object()) {
    event.params = std::move(*params);
  } else {
    // Handlers get an object even when the parameters are missing or of another type.
    event.params = json::object();
  }
  if (auto session = message.find("sessionId"); session != message.end()) {
    if (!session->is_string()) {
      report("ignored an event with a session id that is not a string", text);
      return;
    }
    event.session = session->get<std::string>();
    std::lock_guard guard(lock_);
    if (!sessions_.contains(event.session)) {
      report("ignored an event of an unknown session", text);
      return;
    }
  }
  // Sessions are announced on their parent session before any of their own messages arrive.
  const bool attached = event.method == kSessionAttached;
  if (attached || event.method == kSessionDetached) {
    if (auto s = event.params.find("sessionId"); s != event.params.end() && s->is_string()) {
      std::lock_guard guard(lock_);
      if (attached) {
        sessions_.insert(s->get<std::string>());
      } else {
        sessions_.erase(s->get<std::string>());
      }
    }
  }
  if (on_event_) on_event_(std::move(event));
}

void DevtoolsPipe::fail_pending(const std::string& why) {
  std::map<std::uint64_t, std::optional<std::promise<Reply>>> pending;
  {
    std::lock_guard guard(lock_);
    // Swapped out so that the promises are settled without holding lock_.
    pending.swap(pending_);
  }
  for (auto& [id, promise] : pending) {
    if (promise) promise->set_value(Reply{json(), why});
  }
}

void DevtoolsPipe::close_write() {
  std::lock_guard guard(write_lock_);
  if (to_browser_ >= 0) {
    ::close(to_browser_);
    // Later commands then fail before writing, instead of reaching a descriptor number the system
    // may have reused.
    to_browser_ = -1;
  }
}

void DevtoolsPipe::join() {
  // Held until the input ends. A handler must not call this, as its thread already holds the mutex
  // while reading.
  std::lock_guard guard(read_lock_);
  while (read_some(-1)) {
  }
}

bool DevtoolsPipe::closed() const {
  std::lock_guard guard(lock_);
  // Turns true at the end of the input, not at close_write().
  return closed_;
}

}  // namespace dornavik::shell::chromium
