// The DevTools protocol as the Linux host speaks it: a command is a value (where it goes, what it
// says, how its reply is read), made by the typed functions of this folder (page.hpp, fetch.hpp,
// ...) and then sent without waiting, or called and its reply read. Method names and parameter
// shapes live only in this folder, but for the two session events the pipe itself reads
// (session_events.hpp beside it).
#pragma once

#include <chrono>
#include <expected>
#include <future>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/linux/chromium/devtools_pipe.hpp"

namespace dornavik::shell::chromium::cdp {

// Why a command has no usable answer: the browser's own error message, no answer in time, a
// closed pipe, or an answer without what the command promises.
struct CdpError {
  std::string message;
};

template <typename T>
using Result = std::expected<T, CdpError>;

using SessionId = std::string;  // empty: the browser's own session
using TargetId = std::string;   // a page's target id is also its top-level frame's id

template <typename T>
struct Command {
  std::string_view method;
  nlohmann::json params;
  SessionId session;
  // Reads the "result" object of a successful reply; never trusts its shape.
  Result<T> (*read)(const nlohmann::json& result);
};

// For commands whose reply says nothing but that they were done.
inline Result<void> nothing_to_read(const nlohmann::json&) {
  return {};
}

// Sent; whatever the browser answers is dropped.
template <typename T>
void send(DevtoolsPipe& pipe, Command<T> command) {
  pipe.send(command.method, std::move(command.params), command.session);
}

// A command sent whose reply is read later, so that commands that need nothing of each other's
// answers go out together and the browser's round trips overlap.
template <typename T>
struct Pending {
  std::string_view method;
  std::future<Reply> reply;
  Result<T> (*read)(const nlohmann::json& result);
};

template <typename T>
Pending<T> start(DevtoolsPipe& pipe, Command<T> command) {
  auto reply = pipe.call(command.method, std::move(command.params), command.session);
  return Pending<T>{command.method, std::move(reply), command.read};
}

// The reply of a command started before, waited for until `deadline`.
template <typename T>
Result<T> finish(DevtoolsPipe& pipe, Pending<T>& pending,
                 std::chrono::steady_clock::time_point deadline) {
  Reply reply = pipe.wait(pending.reply, pending.method, deadline);
  if (reply.error) return std::unexpected(CdpError{std::move(*reply.error)});
  return pending.read(reply.result);
}

// Sent, and its reply waited for at most `limit`.
template <typename T>
Result<T> call(DevtoolsPipe& pipe, Command<T> command, std::chrono::milliseconds limit) {
  auto pending = start(pipe, std::move(command));
  return finish(pipe, pending, std::chrono::steady_clock::now() + limit);
}

// Sent; the untyped reply to come, for callers that read it themselves (tests, diagnostics).
template <typename T>
std::future<Reply> request(DevtoolsPipe& pipe, Command<T> command) {
  return pipe.call(command.method, std::move(command.params), command.session);
}

}  // namespace dornavik::shell::chromium::cdp
