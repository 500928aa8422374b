#include "shell/chromium/document_scripts.hpp"

#include "bridge/scripts.hpp"

namespace dornavik::shell::chromium {

std::string_view webview_message_script() {
  return bridge::webview_post_script();
}

}  // namespace dornavik::shell::chromium
