// One window of the Chromium host: a page target driven through its own DevTools session.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/host.hpp"
#include "shell/linux/chromium/cdp/events.hpp"
#include "shell/linux/chromium/commit_guard.hpp"
#include "shell/linux/chromium/devtools_pipe.hpp"
#include "shell/linux/chromium/worker_thread.hpp"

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

  // How often the page is loaded again after its renderer ended before the program gives up.
  static constexpr int kRendererRestarts = 3;

  const std::string& target_id() const { return target_id_; }
  const std::string& session() const { return session_; }
  // Before the set-up.
  void set_session(std::string session);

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
  // The tests drive the page over the web view's own pipe
  // (tests/shell/linux/chromium/chromium_test_peer.hpp).
  friend class ChromiumTestPeer;

  // A request to the ipc host, of the page or of one of its frames and workers (session
  // `session`): answered by the shell (chromium_webview_ipc.cpp).
  void on_ipc_request_paused(const cdp::fetch::RequestPaused& paused, const std::string& session);
  void answer_ipc(bridge::HttpRequest request, IpcReply reply);
  // Any other paused request: the top-level document's goes to the rule, the rest go on.
  void on_document_request_paused(const cdp::fetch::RequestPaused& paused,
                                  const std::string& session);
  // A page the rule denied that shares its opener's renderer: let go with every request held
  // back, then closed.
  void close_shared_renderer_page(const std::string& popup_target,
                                  const std::string& popup_session);
  void decide_navigation(const std::string& request_id, std::string address);
  void on_document_response(const std::string& request_id);
  bool deciding_here() const;
  void on_window_open(const cdp::page::WindowOpen& open);
  // A load of the page or of one of its frames (session `session`) met an untrusted certificate.
  void on_certificate_error(const cdp::security::CertificateError& error,
                            const std::string& session);
  void on_binding_called(const cdp::runtime::BindingCalled& called);
  void track_context(const cdp::AnyEvent& event);
  void reload_after_crash();
  // The shell's answer to one of the browser's questions; without a shell to ask, the browser's
  // own. On the loop thread.
  Answer ask(const Question& question) const;
  static CommitGuard::Rule navigation_rule(const std::function<Answer(const Question&)>& ask);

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
  // Answers of the new-window rule, in the order of the page's requests the user made, for the
  // pages that the browser creates for them.
  std::deque<Answer> new_window_answers_;
  // While the set-up is under way (begin_start to end_start): the thread doing it, and the
  // top-level documents whose responses wait for its end.
  std::optional<std::thread::id> starting_on_;
  std::vector<std::string> held_responses_;

  // Last: their threads are joined before the rest goes.
  CommitGuard commit_guard_;
  // Releases the denied pages that share this page's renderer, which answer only once they run.
  WorkerThread page_releases_;
};

}  // namespace dornavik::shell::chromium
