// One window of the Chromium host: a page target driven through its own DevTools session.
#pragma once

#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/chromium/devtools_pipe.hpp"
#include "shell/host.hpp"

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

  // Any thread: the value of the expression (promises awaited), for those who need it.
  std::future<Reply> evaluate_for_result(std::string expression);

  const std::string& target_id() const { return target_id_; }
  const std::string& session() const { return session_; }
  void set_session(std::string session) { session_ = std::move(session); }

  // An event of this web view's session; on the pipe's reader thread.
  void handle_event(const Event& event);
  // A page this web view asked for is waiting to start (session `popup`); on the loop thread.
  // `shares_renderer`: the new page can reach its opener, so it runs in the opener's renderer.
  void handle_new_window_target(const std::string& popup_target, const std::string& popup_session,
                                bool shares_renderer);
  // The target is gone or the browser ended; reports the close once. Any thread.
  void mark_closed();
  bool is_closed() const;

 private:
  void on_request_paused(const nlohmann::json& params);
  void answer_ipc(const std::string& request_id, bridge::HttpRequest request);
  void decide_navigation(const std::string& request_id, std::string address);
  void on_window_open(const nlohmann::json& params);
  void on_binding_called(const nlohmann::json& params);
  void track_context(const Event& event);

  const std::string label_;
  const std::string target_id_;  // also the id of the top-level frame
  std::string session_;
  std::shared_ptr<DevtoolsPipe> pipe_;
  WebviewHandlers handlers_;
  PostTask post_;

  mutable std::mutex lock_;
  bool closed_ = false;
  std::optional<int> main_context_;  // the default execution context of the top-level document
  std::string document_url_;
  // Answers of the new-window rule, in the order of the page's requests, for the pages that
  // the browser creates for them.
  std::deque<NewWindowAnswer> new_window_answers_;
};

}  // namespace dornavik::shell::chromium
