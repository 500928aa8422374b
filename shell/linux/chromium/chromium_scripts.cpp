#include "shell/linux/chromium/chromium_scripts.hpp"

#include "bridge/scripts.hpp"
#include "chromium_script_texts.hpp"

namespace dornavik::shell::chromium {

std::string_view webview_message_script() {
  return bridge::webview_post_script();
}

std::string_view middle_click_script() {
  return js::middle_click;
}

namespace {
constexpr std::string_view kRefusedMark = "__dornavikRefused";
}  // namespace

std::string commit_guard_script() {
  return top_level_only("debugger;");
}

std::string refuse_document_expression() {
  // Opening the document anew aborts its parser, so the rest of it is never read.
  return "Object.defineProperty(globalThis, \"" + std::string(kRefusedMark) +
         "\", {value: true}), document.open(), document.close(), window.stop()";
}

std::string unless_refused(std::string_view script) {
  std::string text = "if (globalThis." + std::string(kRefusedMark) + " !== true) {\n";
  text += script;
  text += "\n}\n";
  return text;
}

}  // namespace dornavik::shell::chromium
