#include "shell/win32/webview2_environment.hpp"

#include <atomic>
#include <string>
#include <utility>

#include "shell/win32/webview2_text.hpp"

#ifndef DORNAVIK_WEBVIEW2_TARGET_VERSION
#error "DORNAVIK_WEBVIEW2_TARGET_VERSION: the browser version of the SDK, set by the build"
#endif

namespace dornavik::shell::win32 {

namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  explicit EnvironmentOptions(std::wstring arguments) : arguments_(std::move(arguments)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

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
  ~EnvironmentOptions() = default;

  static HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_string(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  std::atomic<ULONG> references_{1};
  std::wstring arguments_;
  std::wstring language_;  // empty: the user's Windows display language
  std::wstring target_version_ = DORNAVIK_WEBVIEW2_TARGET_VERSION;
  BOOL single_sign_on_ = FALSE;
};

std::wstring module_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(std::wstring browser_arguments) {
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(browser_arguments)));
}

std::expected<EnvironmentFactory, Error> loader_environment_factory() {
  using Create = HRESULT(STDAPICALLTYPE*)(
      PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  // By full path only: a loader found on the search path could be anyone's.
  std::wstring path = module_folder() + kLoaderName;
  HMODULE loader = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!loader) {
    return std::unexpected(Error{"cannot load WebView2Loader.dll beside the program (error " +
                                 std::to_string(GetLastError()) + ")"});
  }
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    FreeLibrary(loader);
    return std::unexpected(
        Error{"WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions"});
  }
  return EnvironmentFactory(create);
}

}  // namespace dornavik::shell::win32
