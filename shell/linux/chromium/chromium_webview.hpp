// One window of the Chromium host: a page target driven through its own DevTools session.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/host.hpp"
#include "shell/linux/chromium/cdp/events.hpp"
#include "shell/linux/chromium/devtools_pipe.hpp"

namespace dornavik::shell::chromium {

class ChromiumWebview : public Window,
                        public bridge::WebviewPort,
                        public std::enable_shared_from_this<ChromiumWebview> {
 public:
  ChromiumWebview(std::string label, std::string target_id, std::shared_ptr<DevtoolsPipe> pipe,
                  WebviewHandlers handlers, PostTask post);

  // Window and WebviewPort.
  std::string_view label() const override { return label_; }
  std::string_view window_label() const override { return label_; }
  std::shared_ptr<bridge::WebviewPort> webview() override { return shared_from_this(); }
  void close() override;
  // Any thread: runs in the top-level document's main world; the result is ignored.
  void evaluate_script(std::string script) override;

  // Any thread: the value of the expression (promises awaited), for those who need it;
  // `user_gesture` runs it as if the user had just clicked.
  std::future<Reply> evaluate_for_result(std::string expression, bool user_gesture = false);
  // Any thread: a mouse click at (x, y) of the page, as the user would make it, for tests and
  // diagnostics. `modifiers` as the DevTools input events take them (Alt 1, Ctrl 2, Meta 4,
  // Shift 8); `button` "left", "middle" or "right".
  std::future<Reply> click(double x, double y, int modifiers, std::string_view button);
  // Any thread: ends the page's renderer as a crash would, for tests and diagnostics.
  void crash_renderer();

  // How often the page is loaded again after its renderer ended before the program gives up.
  static constexpr int kRendererRestarts = 3;

  const std::string& target_id() const { return target_id_; }
  const std::string& session() const { return session_; }
  void set_session(std::string session) { session_ = std::move(session); }

  // An event of this web view's session, or of the session of one of its frames or workers; on
  // the thread that reads the pipe.
  void handle_event(const cdp::AnyEvent& event, const std::string& session);
  // A page this web view asked for is waiting to start (session `popup`); on the loop thread.
  // `shares_renderer`: the new page can reach its opener, so it runs in the opener's renderer.
  // `popup_address`: the address the browser gave the new page, if any. Returns true when the
  // page was let go to load.
  bool handle_new_window_target(const std::string& popup_target, const std::string& popup_session,
                                const std::string& popup_address, bool shares_renderer);
  // The web view's set-up is under way on the calling thread (the loop's, which reads the pipe
  // while it waits for the set-up's replies): until end_start, the top-level document's request
  // is put to the rule on that thread as it pauses, rather than once the set-up returns to the
  // loop, and its response is held, not loaded.
  void begin_start();
  // The set-up is over: the held responses load (`prepared`) or are failed, and nothing more is
  // held.
  void end_start(bool prepared);
  // The target is gone or the browser ended; reports the close once. Any thread.
  void mark_closed();
  bool is_closed() const;

 private:
  void on_request_paused(const cdp::fetch::RequestPaused& paused, const std::string& session);
  void answer_ipc(bridge::HttpRequest request, IpcReply reply);
  void check_commit(const std::string& address);
  void on_paused(const cdp::debugger::Paused& paused);
  void answer_pauses();
  struct PauseAnswer {
    bool stays;    // the rule keeps the document
    bool go_back;  // the rule was asked now and refused: the window goes back
  };
  PauseAnswer decide_paused(const std::string& address);
  void answer_commit(std::uint64_t document, const std::string& address);
  bool verdict_for_commit(const std::string& address, bool& asked);
  void go_back_from_refused();
  void decide_navigation(const std::string& request_id, std::string address);
  void on_document_response(const std::string& request_id);
  bool deciding_here() const;
  void on_window_open(const cdp::page::WindowOpen& open);
  void on_binding_called(const cdp::runtime::BindingCalled& called);
  void track_context(const cdp::AnyEvent& event);
  void reload_after_crash();

  const std::string label_;
  const std::string target_id_;  // also the id of the top-level frame
  std::string session_;
  std::shared_ptr<DevtoolsPipe> pipe_;
  WebviewHandlers handlers_;
  PostTask post_;

  mutable std::mutex lock_;
  bool closed_ = false;
  // Loop thread only: how often the page's renderer has ended.
  int renderer_restarts_ = 0;
  std::optional<cdp::runtime::ContextId>
      main_context_;  // the default execution context of the top-level document
  std::string document_url_;
  // Answers of the new-window rule, in the order of the page's requests, for the pages that
  // the browser creates for them.
  std::deque<NewWindowAnswer> new_window_answers_;
  // Web addresses the navigation rule let through whose documents have not committed yet, and
  // the last committed document the rule allowed (what a refused commit is replaced with).
  std::deque<std::string> allowed_documents_;
  std::string last_allowed_document_;
  // Top-level documents are counted at each commit. A document that committed unasked reaches
  // the rule through whichever comes first of its commit report and its guard's pause (the two
  // come in either order); the answer waits here for the other.
  std::uint64_t document_ = 0;
  std::deque<std::pair<std::string, bool>> decided_commits_;
  // Call frames of the pauses not answered yet, and whether a thread is answering them.
  std::deque<std::string> pauses_;
  bool answering_pauses_ = false;
  // While the set-up is under way (begin_start to end_start): the thread doing it, and the
  // top-level documents whose responses wait for its end.
  std::optional<std::thread::id> starting_on_;
  std::vector<std::string> held_responses_;
};

}  // namespace dornavik::shell::chromium
