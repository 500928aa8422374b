#include "shell/win32/webview2/webview2_environment.hpp"

#include <memory>
#include <string>
#include <utility>

#include "shell/win32/webview2/webview2_interfaces.hpp"
#include "shell/win32/webview2/webview2_loader.hpp"
#include "shell/win32/webview2/webview2_text.hpp"

#ifndef DORNAVIK_WEBVIEW2_TARGET_VERSION
#error "DORNAVIK_WEBVIEW2_TARGET_VERSION: the browser version of the SDK, set by the build"
#endif

namespace dornavik::shell::webview2 {

using win32::ComObject;
using win32::ComPtr;

namespace {

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return hand_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return hand_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return hand_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  ~EnvironmentOptions() override = default;

  static HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_string(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  std::wstring arguments_;
  std::wstring language_;  // empty: the user's Windows display language
  std::wstring target_version_ = DORNAVIK_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(browser_arguments)));
}

std::expected<EnvironmentFactory, Error> loader_environment_factory() {
  using Create =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  auto loader = WebView2Loader::beside_executable();
  if (!loader) return std::unexpected(Error{"cannot load WebView2Loader.dll beside the program"});
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(loader->function("CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    return std::unexpected(
        Error{"WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"});
  }
  // The loader stays loaded as long as the factory can be called.
  auto held = std::make_shared<WebView2Loader>(std::move(*loader));
  return EnvironmentFactory(
      [held, create](PCWSTR browser_folder, PCWSTR user_data_folder,
                     ICoreWebView2EnvironmentOptions* options,
                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) {
        return create(browser_folder, user_data_folder, options, completed);
      });
}

}  // namespace dornavik::shell::webview2
