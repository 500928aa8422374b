// The web view of one window on Windows: a WebView2 controller filling the window's client area.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/host.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2/webview2_environment.hpp"
#include "shell/win32/webview2/webview2_ipc_exchange.hpp"
#include "shell/win32/webview2/webview2_settings.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell::webview2 {

class Webview2Webview final : public Window,
                              public bridge::WebviewPort,
                              public std::enable_shared_from_this<Webview2Webview> {
 public:
  // On the thread that owns `parent`, which runs the loop `post` reaches; the thread must be a
  // single-threaded COM apartment (the platform makes it one). Returns once the web view exists,
  // fills the window, has its document scripts in place and is loading the start address; until
  // WebView2 has answered it dispatches the thread's messages. `parent` must outlive nothing:
  // the web view follows it (its size, position, visibility and focus) and ends with it,
  // reporting `handlers.closed`. A parent closed while the web view is being made ends the
  // creation with a web view that is already closed, whose `handlers.closed` comes through the
  // loop.
  static std::expected<std::shared_ptr<Webview2Webview>, Error> create(
      HWND parent, const WindowSettings& settings, WebviewHandlers handlers, PostTask post,
      const EnvironmentFactory& factory);

  ~Webview2Webview() override;

  // Window and WebviewPort.
  std::string_view label() const override { return label_; }
  std::string_view window_label() const override { return label_; }
  std::shared_ptr<bridge::WebviewPort> webview() override { return shared_from_this(); }
  void close() override;
  // Any thread: handed to the loop thread, then to WebView2; the result is ignored.
  void evaluate_script(std::string script) override;

  HWND parent() const { return parent_; }
  // What the runtime could not take of the window's web view settings.
  const SettingsOutcome& settings_outcome() const { return settings_outcome_; }

  // Whether the parent window was closed before the web view was ready.
  bool closed() const { return closed_; }

  // How often a web view whose browser process ended is made again on the start address, and
  // how often a page whose renderer ended is reloaded, before the program gives up.
  static constexpr int kBrowserRestarts = 3;

  Webview2Webview(std::string label, HWND parent, WebviewHandlers handlers, PostTask post,
                  WindowSettings settings, EnvironmentFactory factory);

 private:
  struct Pending {
    win32::ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    win32::ComPtr<ICoreWebView2Deferral> deferral;
  };
  // Every COM reference, released together on the thread that owns the window.
  struct Runtime {
    win32::ComPtr<ICoreWebView2Environment> environment;
    win32::ComPtr<ICoreWebView2Controller> controller;
    win32::ComPtr<ICoreWebView2> core;
    std::map<std::uint64_t, Pending> pending;
    // Requests no response could be put on: held open, never completed, until the web view is
    // closed, after which nothing of them leaves.
    std::vector<win32::ComPtr<ICoreWebView2Deferral>> stranded;
    void close();
  };

  // webview2_creation.cpp. The steps of making the web view, each waiting for WebView2's answer
  // on the thread's messages. Each error carries the failing call's HRESULT; whether the parent
  // window went away meanwhile is read from the window, not from the code.
  std::expected<void, Error> start();
  std::expected<void, Error> make_core();
  std::expected<win32::ComPtr<ICoreWebView2Environment>, Error> create_environment();
  std::expected<win32::ComPtr<ICoreWebView2Controller>, Error> create_controller();
  std::expected<void, Error> apply_settings();
  std::expected<void, Error> add_scripts();
  // Dispatches the thread's messages until `done`, the parent is gone or the loop is ended.
  std::expected<void, Error> wait_for(const std::shared_ptr<bool>& done);
  std::expected<void, Error> attach_events();
  std::expected<void, Error> watch_navigations(const std::weak_ptr<Webview2Webview>& weak);
  std::expected<void, Error> route_requests(const std::weak_ptr<Webview2Webview>& weak);
  std::expected<void, Error> watch_launches(const std::weak_ptr<Webview2Webview>& weak);
  std::expected<void, Error> watch_certificates(const std::weak_ptr<Webview2Webview>& weak);

  // webview2_webview.cpp: a process of the runtime that ended.
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void restart();
  void reload();

  // webview2_parent_window.cpp: following the parent window through its subclass.
  void follow_parent();
  static LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);
  void on_parent_message(UINT message, WPARAM wparam);
  void on_parent_sized(WPARAM kind);
  void resize();
  void focus();
  void on_parent_destroyed();

  // webview2_navigation.cpp.
  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_frame_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_launching_scheme(ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
  HRESULT on_certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args);
  // The shell's answer to one of the engine's questions; without a shell to ask, the engine's
  // own.
  Answer ask(const Question& question) const;
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);

  // webview2_requests.cpp.
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  void on_ipc_request(ICoreWebView2WebResourceRequestedEventArgs* args, bridge::HttpRequest http);
  // Calls the shell's handler; what the request came to by the time it returned.
  IpcExchange::Outcome hand_to_shell(std::uint64_t id, bridge::HttpRequest http);
  // Holds the request open for an answer that comes through the loop.
  void defer(ICoreWebView2WebResourceRequestedEventArgs* args, std::uint64_t id);
  // A document request: refused when the browser loads it speculatively (prefetch, prerender)
  // and the shell does not keep it; otherwise left to go on.
  void on_document_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                           ICoreWebView2WebResourceRequest* request, const std::string& address);
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  // Answers a matched request: the answer, or a bare error where it cannot be made. False when
  // not even that could be put, and the request must not be let go.
  bool respond(ICoreWebView2WebResourceRequestedEventArgs* args, const bridge::HttpAnswer& answer);
  // Answers a matched request while its event is handled; one that cannot be answered is held
  // open rather than returned without a response, which would send it to the network.
  void settle(ICoreWebView2WebResourceRequestedEventArgs* args, const bridge::HttpAnswer& answer);
  // A request that waited: its answer, or its refusal when it was let go unanswered.
  void answer_ipc(std::uint64_t id, const std::optional<bridge::HttpAnswer>& answer);

  const std::string label_;
  const HWND parent_;
  const DWORD ui_thread_;
  WebviewHandlers handlers_;
  PostTask post_;
  const WindowSettings settings_;
  const EnvironmentFactory factory_;
  std::unique_ptr<Runtime> runtime_;
  SettingsOutcome settings_outcome_;
  std::uint64_t next_request_ = 0;
  // The runtime cannot tell a worker's request from the page's (no ICoreWebView2_22): the page
  // starts on posted messages, which carry their source, and the ipc endpoint answers none.
  bool ipc_by_messages_only_ = false;
  // The runtime raises LaunchingExternalUriScheme (ICoreWebView2_18): it alone sees every
  // hand-over to the system; without it the navigation events hold them back.
  bool launches_watched_ = false;
  bool following_parent_ = false;
  bool minimised_ = false;
  int browser_restarts_ = 0;
  int renderer_restarts_ = 0;
  bool closed_ = false;
};

}  // namespace dornavik::shell::webview2
