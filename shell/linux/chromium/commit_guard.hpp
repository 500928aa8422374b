// The last line of the navigation rule for one window. Every top-level document of the web that
// commits was the rule's to decide: its request paused for it. One that committed without (a
// document served from a prefetch or a prerender, a way nobody has thought of yet) is a failure of
// that guard: it is put to the rule now, while the document waits at its first pause (the guard
// script, before any other), and a refusal replaces it with the last document the rule allowed;
// nothing of its own has run by then.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "shell/host.hpp"
#include "shell/linux/chromium/devtools_pipe.hpp"
#include "shell/linux/chromium/worker_thread.hpp"

namespace dornavik::shell::chromium {

class CommitGuard {
 public:
  // The navigation rule as the web view's handlers hold it: empty lets everything through.
  using Rule = std::function<bool(std::string_view address)>;

  CommitGuard(std::shared_ptr<DevtoolsPipe> pipe, Rule rule, PostTask post);
  // Joins the thread that answers the pauses.
  ~CommitGuard();
  CommitGuard(const CommitGuard&) = delete;
  CommitGuard& operator=(const CommitGuard&) = delete;

  // The window's session, before its first document.
  void set_session(std::string session);
  // The rule let this web address through as its request paused. Any thread.
  void allowed(const std::string& address);
  // A top-level document committed. On the thread that reads the pipe.
  void committed(const std::string& address);
  // The top-level document's guard paused (a `debugger` statement of the page, or of a frame in
  // the same renderer). On the thread that reads the pipe.
  void paused(std::string call_frame);

 private:
  // What the tasks on the loop share with the guard, which may be gone by the time they run.
  struct State;
  void answer_pauses();

  std::shared_ptr<State> state_;
  WorkerThread worker_;  // last: joined before the rest goes
};

}  // namespace dornavik::shell::chromium
