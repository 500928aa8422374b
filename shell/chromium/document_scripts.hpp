// Scripts the host adds to every new document of a web view.
#pragma once

#include <string>
#include <string_view>

#include "shell/document_scripts.hpp"

namespace dornavik::shell::chromium {

// The DevTools binding that carries posted web messages to the host.
inline constexpr std::string_view kMessageBinding = "__dornavikWebviewPost";

// The host wraps every document script in it (shell/document_scripts.hpp).
using shell::top_level_only;

// Defines window.chrome.webview.postMessage over the binding, as WebView2 offers it: a string
// is delivered, anything else is dropped (the shell reads posted messages as text). The
// binding's own global is removed so that the page sees only postMessage.
std::string_view webview_message_script();

// Turns a middle click on a link into a window.open, so that it reaches the new-window rule.
std::string_view middle_click_script();

}  // namespace dornavik::shell::chromium
