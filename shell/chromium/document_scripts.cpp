#include "shell/chromium/document_scripts.hpp"

namespace dornavik::shell::chromium {

std::string top_level_only(std::string_view script) {
  std::string text = "if (window === window.top) {\n";
  text += script;
  text += "\n}\n";
  return text;
}

std::string_view webview_message_script() {
  return R"js((function () {
  const post = globalThis.__dornavikWebviewPost;
  delete globalThis.__dornavikWebviewPost;
  if (typeof post !== 'function') {
    return;
  }
  const webview = Object.freeze({
    postMessage(message) {
      if (typeof message === 'string') {
        post(message);
      }
    },
  });
  if (window.chrome === undefined) {
    window.chrome = {};
  }
  Object.defineProperty(window.chrome, 'webview', { value: webview });
})();)js";
}

}  // namespace dornavik::shell::chromium
