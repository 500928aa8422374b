// The WebView2 host: windows with web views over Microsoft Edge WebView2.
#pragma once

#include <memory>

#include "shell/host.hpp"

namespace dornavik::shell::webview2 {

// `post` runs a task on the loop thread.
std::unique_ptr<Host> make_webview2_host(PostTask post);

}  // namespace dornavik::shell::webview2
