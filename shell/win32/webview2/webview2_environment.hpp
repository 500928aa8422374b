// Creating WebView2's environment: the options the shell passes, and where the creation
// function comes from (the loader library beside the program, or a test's fake runtime).
#pragma once

#include <WebView2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/error.hpp"
#include "shell/win32/com_ptr.hpp"

namespace dornavik::shell::webview2 {

// CreateCoreWebView2EnvironmentWithOptions, as the loader exports it.
using EnvironmentFactory = std::function<HRESULT(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed)>;

// The loader's creation function, from WebView2Loader.dll beside the executable.
std::expected<EnvironmentFactory, Error> loader_environment_factory();

// The options object handed to the factory: the additional browser arguments, and the browser
// version this program was built against. Language and sign-on stay the runtime's defaults.
win32::ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    std::wstring browser_arguments);

}  // namespace dornavik::shell::webview2
