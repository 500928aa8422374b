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

#include "shell/host.hpp"
#include "shell/win32/com_ptr.hpp"
#include "shell/win32/webview2_environment.hpp"
#include "shell/win32/webview2_settings.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell::win32 {

class Webview2Webview final : public Window,
                              public bridge::WebviewPort,
                              public std::enable_shared_from_this<Webview2Webview> {
 public:
  // On the thread that owns `parent`, which runs the loop `post` reaches. Returns once the web
  // view exists, fills the window and is loading the start address; until WebView2 has answered
  // it dispatches the thread's messages. `parent` must outlive nothing: the web view follows it
  // (its size and focus) and ends with it, reporting `handlers.closed`.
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

  Webview2Webview(std::string label, HWND parent, WebviewHandlers handlers, PostTask post);

 private:
  struct Pending {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  // Every COM reference, released together on the thread that owns the window.
  struct Runtime {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> core;
    std::map<std::uint64_t, Pending> pending;
    void close();
  };

  std::expected<void, Error> start(const WindowSettings& settings,
                                   const EnvironmentFactory& factory);
  std::expected<void, Error> attach_events();
  void follow_parent();
  void resize();
  void focus();
  void on_parent_destroyed();

  HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  // A request that waited: its answer, or its refusal when it was let go unanswered.
  void answer_ipc(std::uint64_t id, const std::optional<bridge::HttpAnswer>& answer);
  void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const bridge::HttpAnswer& answer);

  static LRESULT CALLBACK parent_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR data);

  const std::string label_;
  const HWND parent_;
  const DWORD ui_thread_;
  WebviewHandlers handlers_;
  PostTask post_;
  std::unique_ptr<Runtime> runtime_;
  SettingsOutcome settings_outcome_;
  std::uint64_t next_request_ = 0;
  bool closed_ = false;
};

}  // namespace dornavik::shell::win32
