// The web view follows its parent window through a subclass of it: size, minimising, position,
// focus and the end.
#include "shell/win32/webview2/webview2_webview.hpp"

#include <commctrl.h>

#include <memory>

namespace dornavik::shell::webview2 {

namespace {

constexpr UINT_PTR kSubclassId = 0x57563254;  // one subclass of ours per window

}  // namespace

void Webview2Webview::close() {
  PostMessageW(parent_, WM_CLOSE, 0, 0);
}

void Webview2Webview::follow_parent() {
  if (following_parent_) return;
  following_parent_ = true;
  auto* data = new std::weak_ptr<Webview2Webview>(weak_from_this());
  if (!SetWindowSubclass(parent_, parent_proc, kSubclassId, reinterpret_cast<DWORD_PTR>(data))) {
    delete data;
  }
}

void Webview2Webview::resize() {
  if (!runtime_ || !runtime_->controller) return;
  RECT client{};
  if (GetClientRect(parent_, &client)) runtime_->controller->put_Bounds(client);
}

void Webview2Webview::focus() {
  if (!runtime_ || !runtime_->controller) return;
  runtime_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void Webview2Webview::on_parent_destroyed() {
  if (closed_) return;
  closed_ = true;
  if (runtime_) runtime_->close();
  if (handlers_.closed) handlers_.closed();
}

LRESULT CALLBACK Webview2Webview::parent_proc(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam, UINT_PTR id, DWORD_PTR data) {
  auto* weak = reinterpret_cast<std::weak_ptr<Webview2Webview>*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, parent_proc, id);
    delete weak;
    return DefSubclassProc(window, message, wparam, lparam);
  }
  LRESULT result = DefSubclassProc(window, message, wparam, lparam);
  // Held for the call: the close report may drop the shell's last reference.
  if (auto self = weak->lock()) self->on_parent_message(message, wparam);
  return result;
}

void Webview2Webview::on_parent_message(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_SIZE:
      on_parent_sized(wparam);
      break;
    case WM_MOVE:
    case WM_MOVING:
      // For accessibility and the web view's own pop-ups, which place themselves on screen.
      if (runtime_ && runtime_->controller)
        runtime_->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SETFOCUS:
      focus();
      break;
    case WM_DESTROY:
      on_parent_destroyed();
      break;
    default:
      break;
  }
}

void Webview2Webview::on_parent_sized(WPARAM kind) {
  // WebView2.idl:3459-3464: the web view gets no message when its top window is minimised or
  // restored; it is told to stop drawing while nothing of it shows.
  if (kind == SIZE_MINIMIZED) {
    minimised_ = true;
    if (runtime_ && runtime_->controller) runtime_->controller->put_IsVisible(FALSE);
    return;
  }
  if (minimised_) {
    minimised_ = false;
    if (runtime_ && runtime_->controller) runtime_->controller->put_IsVisible(TRUE);
  }
  resize();
}

}  // namespace dornavik::shell::webview2
