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

// Turns a click that opens a link in a new tab or window (middle, or with Ctrl, Shift or Meta)
// into a window.open, so that it reaches the new-window rule as the user's request.
std::string_view new_tab_click_script();

// The first script of every document: the top-level one pauses in the debugger, before anything
// else of it runs, until the host has marked it admitted or refused on its paused call frame. A
// document the browser committed without asking (served from a copy it fetched ahead) is held
// there while the rule is asked. One released without a mark pauses again, and in the end makes
// itself inert: it never goes on undecided.
std::string commit_guard_script();
// Evaluated on a paused call frame: the top-level document's address while it waits for its
// mark, or nothing (a frame, a document already decided, a `debugger` statement of the page).
std::string pause_question_expression();
// Run on the paused call frame of a document the rule keeps: its guard lets it go on.
std::string admit_document_expression();
// Run in a held document the rule refused, before it is let go: it loads nothing more, so none of
// its own scripts ever runs, and the scripts below skip it.
std::string refuse_document_expression();
// Every other script of the host is wrapped in it: nothing of the shell, the bridge least of all,
// enters a refused document. Only scripts that run before the page's own can set the mark.
std::string unless_refused(std::string_view script);

}  // namespace dornavik::shell::chromium
