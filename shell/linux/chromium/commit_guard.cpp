#include "shell/linux/chromium/commit_guard.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "shell/linux/chromium/cdp/debugger.hpp"
#include "shell/linux/chromium/cdp/page.hpp"
#include "shell/linux/chromium/chromium_scripts.hpp"
#include "shell/window_rules.hpp"

namespace dornavik::shell::chromium {

namespace {

// How many addresses the rule let through are remembered until their document commits.
constexpr std::size_t kAllowedRemembered = 16;
// An answer whose other report never comes (a document without scripts) must not pile up.
constexpr std::size_t kDecidedRemembered = 8;
constexpr std::chrono::milliseconds kAnswerLimit{10'000};
// How often a wait for the loop's answer looks whether the guard is going.
constexpr std::chrono::milliseconds kStopCheck{100};

}  // namespace

struct CommitGuard::State {
  struct PauseAnswer {
    bool stays;    // the rule keeps the document
    bool go_back;  // the rule was asked now and refused: the window goes back
  };

  bool verdict_for_commit(const std::string& address, bool& asked);
  void answer_commit(std::uint64_t document, const std::string& address);
  PauseAnswer decide_paused(const std::string& address);
  void go_back_from_refused();

  std::shared_ptr<DevtoolsPipe> pipe;
  Rule rule;
  PostTask post;

  std::mutex lock;
  std::string session;
  // Web addresses the navigation rule let through whose documents have not committed yet, and
  // the last committed document the rule allowed (what a refused commit is replaced with).
  std::deque<std::string> allowed_documents;
  std::string last_allowed_document;
  // Top-level documents are counted at each commit. A document that committed unasked reaches
  // the rule through whichever comes first of its commit report and its guard's pause (the two
  // come in either order); the answer waits here for the other.
  std::uint64_t document = 0;
  std::deque<std::pair<std::string, bool>> decided_commits;
  // Call frames of the pauses not answered yet, and whether the worker is answering them.
  std::deque<std::string> pauses;
  bool answering_pauses = false;
};

CommitGuard::CommitGuard(std::shared_ptr<DevtoolsPipe> pipe, Rule rule, PostTask post)
    : state_(std::make_shared<State>()) {
  state_->pipe = std::move(pipe);
  state_->rule = std::move(rule);
  state_->post = std::move(post);
}

CommitGuard::~CommitGuard() = default;

void CommitGuard::set_session(std::string session) {
  std::lock_guard guard(state_->lock);
  state_->session = std::move(session);
}

void CommitGuard::allowed(const std::string& address) {
  std::lock_guard guard(state_->lock);
  state_->allowed_documents.push_back(address);
  if (state_->allowed_documents.size() > kAllowedRemembered) state_->allowed_documents.pop_front();
}

void CommitGuard::committed(const std::string& address) {
  std::uint64_t document = 0;
  {
    std::lock_guard guard(state_->lock);
    document = ++state_->document;
    if (!names_web_scheme(address)) return;
    auto& allowed = state_->allowed_documents;
    const bool asked = std::find(allowed.begin(), allowed.end(), address) != allowed.end();
    allowed.clear();
    if (asked) {
      state_->last_allowed_document = address;
      return;
    }
  }
  state_->post([state = state_, document, address] { state->answer_commit(document, address); });
}

// On the loop thread: the rule's answer for a document that committed unasked, asked once for
// its two reports. `asked`: this call asked it.
bool CommitGuard::State::verdict_for_commit(const std::string& address, bool& asked) {
  asked = false;
  {
    std::lock_guard guard(lock);
    if (address == last_allowed_document ||
        std::find(allowed_documents.begin(), allowed_documents.end(), address) !=
            allowed_documents.end()) {
      return true;
    }
    auto decided = std::find_if(decided_commits.begin(), decided_commits.end(),
                                [&](const auto& entry) { return entry.first == address; });
    if (decided != decided_commits.end()) {
      bool stays = decided->second;
      decided_commits.erase(decided);
      return stays;
    }
  }
  bool stays = !rule || rule(address);
  asked = true;
  std::lock_guard guard(lock);
  decided_commits.emplace_back(address, stays);
  if (decided_commits.size() > kDecidedRemembered) decided_commits.pop_front();
  if (stays) last_allowed_document = address;
  return stays;
}

void CommitGuard::State::go_back_from_refused() {
  std::string replacement;
  std::string window_session;
  {
    std::lock_guard guard(lock);
    replacement =
        last_allowed_document.empty() ? std::string("about:blank") : last_allowed_document;
    window_session = session;
  }
  cdp::send(*pipe, cdp::page::navigate(window_session, replacement));
}

// On the loop thread.
void CommitGuard::State::answer_commit(std::uint64_t committed, const std::string& address) {
  bool asked = false;
  bool stays = verdict_for_commit(address, asked);
  {
    std::lock_guard guard(lock);
    // Another document has replaced it meanwhile, and is checked on its own.
    if (committed != document) return;
  }
  // Nothing is run in the document from here: a command not addressed to its paused call frame
  // may land in the next document (the browser sends it again to the new renderer when the old
  // one was let go before answering). Leaving it is safe wherever it stands: its pause marks it
  // refused, and a document let go from its guard unmarked makes itself inert.
  if (!stays && asked) go_back_from_refused();
}

// On the loop thread.
CommitGuard::State::PauseAnswer CommitGuard::State::decide_paused(const std::string& address) {
  bool stays = true;
  bool asked = false;
  if (names_web_scheme(address)) stays = verdict_for_commit(address, asked);
  return {.stays = stays, .go_back = !stays && asked};
}

// Answered one at a time, in order, so that each pause sees the mark the one before it set: a
// document released by a resume meant for another pauses again, and must not be asked twice.
void CommitGuard::paused(std::string call_frame) {
  {
    std::lock_guard guard(state_->lock);
    state_->pauses.push_back(std::move(call_frame));
    if (state_->answering_pauses) return;
    state_->answering_pauses = true;
  }
  // On the worker: the pause is asked about over the pipe, which the reading thread must stay
  // free to read, and a document that has been left never answers.
  worker_.post([this] { answer_pauses(); });
}

void CommitGuard::answer_pauses() {
  State& state = *state_;
  DevtoolsPipe& pipe = *state.pipe;
  while (!worker_.stopping()) {
    std::string call_frame;
    std::string session;
    {
      std::lock_guard guard(state.lock);
      if (state.pauses.empty()) {
        state.answering_pauses = false;
        return;
      }
      call_frame = std::move(state.pauses.front());
      state.pauses.pop_front();
      session = state.session;
    }
    auto address = call_from_worker(worker_, pipe,
                                    cdp::debugger::evaluate_text_on_call_frame(
                                        session, call_frame, pause_question_expression()),
                                    kAnswerLimit);
    // No answer: the document has been left, or this pause has ended and the document waits at
    // its next one, which is answered in its turn. A resume now would free whatever waits.
    if (!address) continue;
    if (address->empty()) {
      cdp::send(pipe, cdp::debugger::resume(session));
      continue;
    }
    // The rule is asked on the loop; the next pause is looked at once this one is answered.
    auto decided = std::make_shared<std::promise<State::PauseAnswer>>();
    auto decision = decided->get_future();
    state.post([state = state_, address = std::move(*address), decided] {
      decided->set_value(state->decide_paused(address));
    });
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    while (decision.wait_for(kStopCheck) != std::future_status::ready && !worker_.stopping() &&
           std::chrono::steady_clock::now() < deadline) {
    }
    if (decision.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    std::optional<State::PauseAnswer> answer;
    try {
      answer = decision.get();
    } catch (const std::future_error&) {
      // The loop dropped the task unrun: it has ended, and nobody asks any more.
      continue;
    }
    auto marked = call_from_worker(
        worker_, pipe,
        cdp::debugger::evaluate_on_call_frame(
            session, call_frame,
            answer->stays ? admit_document_expression() : refuse_document_expression()),
        kAnswerLimit);
    // Resumed only once the mark is in: the browser runs a resume at once, ahead of an evaluation
    // sent before it that still waits its turn, and the document would find no mark (it would
    // only pause again, but an unmarked document must not go on at all).
    if (marked) cdp::send(pipe, cdp::debugger::resume(session));
    if (answer->go_back) state.post([state = state_] { state->go_back_from_refused(); });
  }
}

}  // namespace dornavik::shell::chromium
