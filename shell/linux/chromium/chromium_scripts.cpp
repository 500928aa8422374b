#include "shell/linux/chromium/chromium_scripts.hpp"

#include "chromium_script_texts.hpp"

namespace dornavik::shell::chromium {

std::string_view webview_message_script() {
  return js::webview_post;
}

std::string_view new_tab_click_script() {
  return js::new_tab_click;
}

namespace {
constexpr std::string_view kRefusedMark = "__dornavikRefused";
constexpr std::string_view kAdmittedMark = "__dornavikAdmitted";
// A document released from its pause without an answer set on its own call frame (a resume
// meant for another pause, or the debugger detached as its renderer was let go) pauses again;
// after this many it gives up and makes itself inert.
constexpr int kGuardPauses = 8;

std::string mark(std::string_view name) {
  return "Object.defineProperty(globalThis, \"" + std::string(name) + "\", {value: true})";
}

std::string marked(std::string_view name) {
  return "globalThis." + std::string(name) + " === true";
}

std::string undecided() {
  return "!(" + marked(kAdmittedMark) + " || " + marked(kRefusedMark) + ")";
}
}  // namespace

std::string commit_guard_script() {
  // Debugger.resume names no pause: the one that comes may have been meant for an earlier
  // document (the browser even sends a command again to the new renderer when the old one was
  // let go before answering). So the document leaves the guard only once it is marked, and the
  // marks are set only on its own paused call frame.
  std::string guard = "for (let pauses = 0; pauses < " + std::to_string(kGuardPauses) + " && " +
                      undecided() + "; ++pauses) {\n  debugger;\n}\n";
  guard += "if (" + undecided() + ") {\n  " + refuse_document_expression() + ";\n}";
  return top_level_only(guard);
}

std::string pause_question_expression() {
  return "window !== window.top || !(" + undecided() + ") ? '' : location.href";
}

std::string admit_document_expression() {
  return mark(kAdmittedMark);
}

std::string refuse_document_expression() {
  // Opening the document anew aborts its parser, so the rest of it is never read.
  return mark(kRefusedMark) + ", document.open(), document.close(), window.stop()";
}

std::string unless_refused(std::string_view script) {
  std::string text = "if (globalThis." + std::string(kRefusedMark) + " !== true) {\n";
  text += script;
  text += "\n}\n";
  return text;
}

}  // namespace dornavik::shell::chromium
