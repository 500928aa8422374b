// The scripts the shell injects into every top-level document of a web view, composed from the
// embedded texts under bridge/js with their values inserted as JSON literals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dornavik::bridge {

// The command that fetches a parked channel message; the one command the page may always send.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__VELQO_CHANNEL__|fetch";

// Names of the page globals that hold event listeners and deliver events to them.
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";

struct ScriptInputs {
  std::string_view window_label;
  std::string_view webview_label;
  // Adds a script that freezes Object.prototype before anything else runs.
  bool freeze_prototype = false;
  // Injects the opener's link-click script, which cancels target="_blank" and Ctrl/Shift link
  // clicks and sends them to the opener command instead. Off in this program: no page may call
  // that command, so every such click would be refused and the link would open nowhere.
  // Without the script the click becomes a new-window request, and the new-window rule hands
  // its address to the default browser.
  bool inject_link_click_script = false;
  // "http" or "https": the scheme under which the web view serves the custom protocols.
  std::string_view custom_protocol_scheme = "http";
  // The text made once per process by transport_script().
  std::string_view transport_script;
};

// The invoke transport script holding the per-process invoke key. Built once at start-up.
std::string transport_script(std::string_view invoke_key);

// Every initialization script of one web view, in the order they must be installed.
std::vector<std::string> initialization_scripts(const ScriptInputs& inputs);

// Defines window.ipc over window.chrome.webview.postMessage, WebView2's message port, which a
// host whose engine has none supplies itself (the Chromium host, over a binding); installed by the
// web view hosts.
std::string_view ipc_object_script();

// A plugin's script, run in a function of its own so that its names stay its own.
std::string plugin_script(std::string_view script);

// For a host that cannot keep every ipc request of the page from the network (a worker's): added
// before the other scripts, it starts the page's transport on posted messages, so that no
// request with the invoke key is ever made.
std::string_view ipc_by_messages_script();

}  // namespace dornavik::bridge
