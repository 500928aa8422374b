#include "shell/chromium/document_scripts.hpp"

#include "bridge/scripts.hpp"
#include "chromium_script_texts.hpp"

namespace dornavik::shell::chromium {

std::string_view webview_message_script() {
  return bridge::webview_post_script();
}

std::string_view middle_click_script() {
  return js::middle_click;
}

}  // namespace dornavik::shell::chromium
