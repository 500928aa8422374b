#include "fake_webview2.hpp"

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <deque>
#include <functional>
#include <initializer_list>

#include "shell/win32/webview2/webview2_text.hpp"
#include "shell/win32/wide_text.hpp"

namespace dornavik::shell::webview2::fake {

namespace {

using shell::webview2::co_string;
using shell::win32::to_utf8;
using shell::win32::to_wide;

// The SDK text each rule follows is quoted from WebView2.idl of the restored package
// (build/windows/nuget/microsoft.web.webview2/1.0.3719.77/WebView2.idl), with its line.

// ---- completions later, through the thread's messages
//
// WebView2.idl:1460, of every completion handler: "Provides the result of the corresponding
// asynchronous method."; :2217-2219, of document scripts: "This method runs asynchronously, and
// you must wait for the completion handler to finish before the injected script is ready to
// run." So no completion runs inside the call that asked: each is queued on a message-only
// window of the asking thread and runs when that thread's messages are dispatched.
constexpr UINT kQueued = WM_APP + 0x2b7;

struct Queue {
  HWND window = nullptr;
  std::deque<std::function<void()>> tasks;

  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kQueued) {
      run_queued();
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
};

Queue& thread_queue() {
  thread_local Queue queue;
  if (!queue.window) {
    WNDCLASSW type{};
    type.lpfnWndProc = &Queue::proc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"DornavikFakeRuntimeQueue";
    RegisterClassW(&type);
    queue.window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   type.hInstance, nullptr);
  }
  return queue;
}

// ---- the apartment of the thread that creates the environment
//
// WebView2.idl:8569-8572: "The WebView2 environment and all other WebView2 objects are single
// threaded and have dependencies on Windows components that require COM to be initialized for a
// single-threaded apartment.  The app is expected to run `CoInitializeEx` before running
// `CreateCoreWebView2EnvironmentWithOptions`." and :8578-8585: "If `CoInitializeEx` did not run
// or previously ran with `COINIT_MULTITHREADED`, `CreateCoreWebView2EnvironmentWithOptions`
// fails with one of the following errors. CO_E_NOTINITIALIZED - if CoInitializeEx was not called
// RPC_E_CHANGED_MODE - if CoInitializeEx was previously called with COINIT_MULTITHREADED".
//
// Wine's input-method layer (imm32) initialises an STA on a thread by itself when one of its
// windows becomes active, as Windows' own may; that apartment is not the program's and can be
// missing on another system or before a window is activated. A spy on the thread's COM
// initialisations tells them apart by whether imm32 is on the stack of the call.
class ApartmentSpy final : public IInitializeSpy {
 public:
  // Initialisations of the program's own, less its uninitialisations.
  long program_references = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInitializeSpy)) {
      *object = static_cast<IInitializeSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as its thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override {
    from_input_layer_ = input_layer_on_stack();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override {
    if (SUCCEEDED(result) && !from_input_layer_) ++program_references;
    return result;
  }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override {
    from_input_layer_ = input_layer_on_stack();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD) override {
    if (!from_input_layer_ && program_references > 0) --program_references;
    return S_OK;
  }

 private:
  static bool input_layer_on_stack() {
    HMODULE imm = GetModuleHandleW(L"imm32.dll");
    if (!imm) return false;
    void* frames[64];
    USHORT count = RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
      HMODULE module = nullptr;
      if (GetModuleHandleExW(
              GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
              static_cast<LPCWSTR>(frames[i]), &module) &&
          module == imm) {
        return true;
      }
    }
    return false;
  }
  bool from_input_layer_ = false;
};

struct Apartment {
  ApartmentSpy spy;
  bool watched = false;
  // The thread was an STA already when the watch began (before any window of the program).
  bool initialised_before = false;
};

Apartment& thread_apartment() {
  thread_local Apartment apartment;
  return apartment;
}

// What a controller and its core share: closed by Close, or by the end of the browser process of
// the environment that made them.
struct WebviewState {
  bool closed = false;
  std::shared_ptr<bool> browser_exited;
};

// ---- objects of one thread
//
// WebView2.idl:8569-8570: "The WebView2 environment and all other WebView2 objects are single
// threaded"; a call from another thread is refused with RPC_E_WRONG_THREAD, as COM refuses a
// call into an apartment from outside it.
#define DORNAVIK_ON_OWNER_THREAD()                              \
  if (HRESULT usable = this->check(__func__); FAILED(usable)) { \
    return usable;                                              \
  }

// Reference counting and QueryInterface for a fake whose interfaces form one chain: every
// version it offers is the same pointer, as with the runtime's own objects.
template <class Stub>
class Fake : public Stub {
 public:
  Fake(std::shared_ptr<Record> record, std::vector<const IID*> offered)
      : record_(std::move(record)), offered_(std::move(offered)), owner_(GetCurrentThreadId()) {
    ++record_->live;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    bool offered = IsEqualIID(riid, IID_IUnknown) ||
                   std::any_of(offered_.begin(), offered_.end(),
                               [&](const IID* iid) { return IsEqualIID(riid, *iid); });
    if (!offered) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<Stub*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --references_;
    if (left < 0) record_->over_released = true;
    if (left == 0) delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
  }

 protected:
  virtual ~Fake() { --record_->live; }

  HRESULT check(const char* method) {
    if (GetCurrentThreadId() != owner_) {
      refuse(method, "RPC_E_WRONG_THREAD");
      return RPC_E_WRONG_THREAD;
    }
    // WebView2.idl:1013-1015: "Indicates that the browser process ended unexpectedly.  The
    // WebView automatically moves to the Closed state." WebView2.idl:3694-3695: "After running
    // `Close`, most methods will fail"; with HRESULT_FROM_WIN32(ERROR_INVALID_STATE), as every
    // call on an object in the wrong state fails in the reference.
    if (webview_ && (webview_->closed || *webview_->browser_exited)) {
      refuse(method, "the web view is closed");
      return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    return S_OK;
  }
  void refuse(const char* method, const char* why) {
    std::lock_guard guard(record_->refusals_lock);
    record_->refused.push_back(std::string(method) + ": " + why);
  }

  DWORD owner_thread() const { return owner_; }
  std::shared_ptr<Record> record_;
  // Shared by a controller and its core, which close together; none for the other objects.
  std::shared_ptr<WebviewState> webview_;

 private:
  std::vector<const IID*> offered_;
  DWORD owner_;
  std::atomic<long> references_{1};
};

template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
  return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// The first `count` versions of an interface.
std::vector<const IID*> versions(std::initializer_list<const IID*> all, int count) {
  std::vector<const IID*> offered(all.begin(), all.end());
  offered.resize(std::clamp<std::size_t>(static_cast<std::size_t>(count), 1, offered.size()));
  return offered;
}

HRESULT hand_out(const std::wstring& text, LPWSTR* value) {
  if (!value) return E_POINTER;
  *value = co_string(text);
  return S_OK;
}

std::string read_all(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char chunk[4096];
  for (;;) {
    ULONG read = 0;
    HRESULT result = stream->Read(chunk, sizeof chunk, &read);
    bytes.append(chunk, read);
    if (FAILED(result) || read == 0) break;
  }
  return bytes;
}

#define DORNAVIK_RECORD_SETTING(name)                         \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override { \
    DORNAVIK_ON_OWNER_THREAD()                                \
    record_->settings[#name] = value;                         \
    return S_OK;                                              \
  }

class FakeSettings final : public Fake<StubICoreWebView2Settings9> {
 public:
  explicit FakeSettings(std::shared_ptr<Record> record)
      : Fake(record, versions({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                               &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
                               &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                               &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
                               &IID_ICoreWebView2Settings9},
                              record->versions.settings)) {}
  DORNAVIK_RECORD_SETTING(IsScriptEnabled)
  DORNAVIK_RECORD_SETTING(IsWebMessageEnabled)
  DORNAVIK_RECORD_SETTING(AreDefaultScriptDialogsEnabled)
  DORNAVIK_RECORD_SETTING(IsStatusBarEnabled)
  DORNAVIK_RECORD_SETTING(AreDevToolsEnabled)
  DORNAVIK_RECORD_SETTING(AreDefaultContextMenusEnabled)
  DORNAVIK_RECORD_SETTING(IsZoomControlEnabled)
  DORNAVIK_RECORD_SETTING(IsBuiltInErrorPageEnabled)
  DORNAVIK_RECORD_SETTING(AreHostObjectsAllowed)
  DORNAVIK_RECORD_SETTING(AreBrowserAcceleratorKeysEnabled)
  DORNAVIK_RECORD_SETTING(IsPasswordAutosaveEnabled)
  DORNAVIK_RECORD_SETTING(IsGeneralAutofillEnabled)
  DORNAVIK_RECORD_SETTING(IsPinchZoomEnabled)
  DORNAVIK_RECORD_SETTING(IsSwipeNavigationEnabled)
  DORNAVIK_RECORD_SETTING(IsReputationCheckingRequired)
  DORNAVIK_RECORD_SETTING(IsNonClientRegionSupportEnabled)
};

class FakeCore final : public Fake<StubICoreWebView2_22> {
 public:
  FakeCore(std::shared_ptr<Record> record, std::shared_ptr<WebviewState> state)
      : Fake(record, versions({&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
                               &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,
                               &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
                               &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                               &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                               &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18,
                               &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
                               &IID_ICoreWebView2_22},
                              record->versions.core)),
        settings_(make<FakeSettings>(record)) {
    webview_ = std::move(state);
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!settings) return E_POINTER;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!uri) return E_INVALIDARG;
    record_->navigations.push_back(to_utf8(uri));
    record_->error_page = false;
    // WebView2.idl:2217-2219: a document script is ready to run only once its completion
    // handler has run; a page loaded before that may run without it.
    if (record_->scripts_waiting > 0) record_->pages_without_scripts.push_back(to_utf8(uri));
    if (record_->navigated) record_->navigated(to_utf8(uri));
    start_navigation(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!script) return E_INVALIDARG;
    record_->scripts.push_back(to_utf8(script));
    ++record_->scripts_waiting;
    // Queued twice over: a script's completion may come after other work the thread was given
    // meanwhile (a later controller call, a posted task).
    auto record = record_;
    auto held = ComPtr(handler);
    auto id = std::to_wstring(record_->scripts.size());
    later([record, held, id] {
      later([record, held, id] {
        --record->scripts_waiting;
        if (held)
          held->Invoke(record->script_result,
                       SUCCEEDED(record->script_result) ? id.c_str() : nullptr);
      });
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    DORNAVIK_ON_OWNER_THREAD()
    ++record_->reloads;
    record_->error_page = false;
    if (!record_->navigations.empty()) start_navigation(to_wide(record_->navigations.back()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->executed.push_back({to_utf8(script), GetCurrentThreadId()});
    auto held = ComPtr(handler);
    later([held] {
      if (held) held->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->process_failed = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->navigation_starting = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                              EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    ++record_->frame_navigation_handlers;
    record_->frame_navigation_starting = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_LaunchingExternalUriScheme(ICoreWebView2LaunchingExternalUriSchemeEventHandler* handler,
                                 EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->launching_external = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
      ICoreWebView2ServerCertificateErrorDetectedEventHandler* handler,
      EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->certificate_error = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->new_window_requested = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    ++record_->title_handlers;
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->resource_requested = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->message_received = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->filters.push_back({uri, context, std::nullopt});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->filters.push_back({uri, context, kinds});
    return S_OK;
  }

 private:
  // WebView2.idl:2034-2036: "`NavigationStarting` runs when the WebView main frame is requesting
  // permission to navigate to a different URI"; a navigation the program asks for (Navigate,
  // Reload) is no exception. Raised later, as the runtime raises its events, and not once the
  // web view is closed.
  void start_navigation(std::wstring uri) {
    auto record = record_;
    auto state = webview_;
    later([record, state, uri = std::move(uri)] {
      if (state->closed || *state->browser_exited) return;
      if (navigate(*record, uri, false).cancelled) record->cancelled.push_back(to_utf8(uri));
    });
  }
  HRESULT issue(EventRegistrationToken* token) {
    if (!token) return E_POINTER;
    token->value = ++tokens_;
    return S_OK;
  }
  ComPtr<FakeSettings> settings_;
  long long tokens_ = 0;
};

class FakeController final : public Fake<StubICoreWebView2Controller4> {
 public:
  FakeController(std::shared_ptr<Record> record, std::shared_ptr<WebviewState> state)
      : Fake(record, versions({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                               &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4},
                              record->versions.controller)),
        core_(make<FakeCore>(record, state)) {
    record_->core = core_.get();
    webview_ = std::move(state);
  }
  ~FakeController() override {
    if (record_->core == core_.get()) record_->core = nullptr;
  }

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->settings["IsVisible"] = visible;
    record_->visibility.push_back(visible);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->settings["AllowExternalDrop"] = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    DORNAVIK_ON_OWNER_THREAD()
    record_->bounds.push_back(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    DORNAVIK_ON_OWNER_THREAD()
    ++record_->focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    DORNAVIK_ON_OWNER_THREAD()
    ++record_->parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // Closing a web view the browser's end already closed is allowed, and so is closing it
    // twice; another thread is not.
    if (GetCurrentThreadId() != owner_thread()) return check(__func__);
    record_->closed = true;
    if (webview_->closed) return S_OK;
    webview_->closed = true;
    // WebView2.idl:3695-3697: "the WebView releases the associated references to any
    // associated event handlers when `Close` is run."
    if (record_->core == core_.get()) record_->forget_handlers();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!core) return E_POINTER;
    core_->AddRef();
    *core = core_.get();
    return S_OK;
  }

 private:
  ComPtr<FakeCore> core_;
};

class FakeResponse final : public Fake<StubICoreWebView2WebResourceResponse> {
 public:
  FakeResponse(std::shared_ptr<Record> record, Response made)
      : Fake(record, {&IID_ICoreWebView2WebResourceResponse}), response(std::move(made)) {}
  const Response response;
};

// A controller's creation under way: its handler, until answered.
struct Creation {
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
};

LRESULT CALLBACK abort_creation(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                UINT_PTR id, DWORD_PTR data) {
  auto* creation = reinterpret_cast<std::shared_ptr<Creation>*>(data);
  if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(window, abort_creation, id);
    delete creation;
    return DefSubclassProc(window, message, wparam, lparam);
  }
  LRESULT result = DefSubclassProc(window, message, wparam, lparam);
  // After the parent's own WM_DESTROY, as the runtime's window, a child of it, goes after it.
  if (message == WM_DESTROY && (*creation)->handler) {
    auto held = std::move((*creation)->handler);
    held->Invoke(E_ABORT, nullptr);
  }
  return result;
}

void abort_on_destroy(HWND parent, const std::shared_ptr<Creation>& creation) {
  static UINT_PTR next_id = 0x46414b45;
  auto* data = new std::shared_ptr<Creation>(creation);
  if (!SetWindowSubclass(parent, abort_creation, ++next_id, reinterpret_cast<DWORD_PTR>(data)))
    delete data;
}

class FakeEnvironment final : public Fake<StubICoreWebView2Environment> {
 public:
  explicit FakeEnvironment(std::shared_ptr<Record> record)
      : Fake(record, {&IID_ICoreWebView2Environment}),
        browser_exited_(std::make_shared<bool>(false)) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!handler) return E_POINTER;
    record_->controller_parent = parent;
    if (record_->controller_asked) record_->controller_asked(parent);
    auto record = record_;
    auto creation = std::shared_ptr<Creation>(new Creation{ComPtr(handler)});
    // WebView2.idl:3855-3859: "The creation will fail with `E_ABORT` if `parentWindow` is
    // destroyed before the creation is finished.  If this is caused by a call to
    // `DestroyWindow`, the creation completed handler will be invoked before `DestroyWindow`
    // returns". Otherwise (the record's choice) the answer still comes later, as for a window
    // that went some other way.
    if (record_->abort_inside_destroy) abort_on_destroy(parent, creation);
    auto exited = browser_exited_;
    later([record, creation, parent, exited] {
      if (!creation->handler) return;
      auto held = std::move(creation->handler);
      if (!IsWindow(parent)) {
        held->Invoke(E_ABORT, nullptr);
        return;
      }
      // WebView2.idl:3841-3848: after a failure "it is recommended that the app restarts from
      // creating a new WebView2 Environment", and WebView2.idl:1013-1015 leaves an environment
      // whose browser process ended with none: it makes no web view again. The reference names
      // no code for it.
      if (*exited) {
        held->Invoke(E_FAIL, nullptr);
        return;
      }
      if (FAILED(record->controller_result)) {
        held->Invoke(record->controller_result, nullptr);
        return;
      }
      record->browser_gone = false;
      record->closed = false;
      record->browser = exited;
      ++record->controllers_made;
      auto state = std::shared_ptr<WebviewState>(new WebviewState{false, exited});
      auto controller = make<FakeController>(record, state);
      held->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (FAILED(record_->response_result)) return record_->response_result;
    if (!out) return E_POINTER;
    Response response{status, reason ? reason : L"", headers ? headers : L"", read_all(content)};
    *out = new FakeResponse(record_, std::move(response));
    return S_OK;
  }

 private:
  std::shared_ptr<bool> browser_exited_;
};

class FakeNavigationArgs final : public Fake<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  FakeNavigationArgs(std::shared_ptr<Record> record, std::wstring uri, bool user)
      : Fake(record, {&IID_ICoreWebView2NavigationStartingEventArgs}),
        uri_(std::move(uri)),
        user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_;
  BOOL user_;
};

class FakeLaunchArgs final : public Fake<StubICoreWebView2LaunchingExternalUriSchemeEventArgs> {
 public:
  FakeLaunchArgs(std::shared_ptr<Record> record, std::wstring uri, std::wstring origin, bool user)
      : Fake(record, {&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs}),
        uri_(std::move(uri)),
        origin_(std::move(origin)),
        user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_InitiatingOrigin(LPWSTR* origin) override {
    return hand_out(origin_, origin);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    if (!user) return E_POINTER;
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancelled;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring uri_, origin_;
  BOOL user_;
};

class FakeCertificateErrorArgs final
    : public Fake<StubICoreWebView2ServerCertificateErrorDetectedEventArgs> {
 public:
  FakeCertificateErrorArgs(std::shared_ptr<Record> record, std::wstring uri)
      : Fake(record, {&IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs}),
        uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* value) override {
    if (!value) return E_POINTER;
    *value = action;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION value) override {
    action = value;
    return S_OK;
  }
  // WebView2.idl:6628: "The default value is
  // `COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT`."
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action =
      COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;

 private:
  std::wstring uri_;
};

class FakeNewWindowArgs final : public Fake<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  FakeNewWindowArgs(std::shared_ptr<Record> record, std::wstring uri, bool user)
      : Fake(record, {&IID_ICoreWebView2NewWindowRequestedEventArgs}),
        uri_(std::move(uri)),
        user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
    window_given = true;
    return S_OK;
  }
  BOOL handled = FALSE;
  bool window_given = false;

 private:
  std::wstring uri_;
  BOOL user_;
};

class FakeIterator final : public Fake<StubICoreWebView2HttpHeadersCollectionIterator> {
 public:
  FakeIterator(std::shared_ptr<Record> record,
               std::vector<std::pair<std::wstring, std::wstring>> headers)
      : Fake(record, {&IID_ICoreWebView2HttpHeadersCollectionIterator}),
        headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    if (at_ >= headers_.size()) return E_INVALIDARG;
    hand_out(headers_[at_].first, name);
    return hand_out(headers_[at_].second, value);
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = at_ < headers_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* more) override {
    if (at_ < headers_.size()) ++at_;
    *more = at_ < headers_.size();
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::size_t at_ = 0;
};

class FakeHeaders final : public Fake<StubICoreWebView2HttpRequestHeaders> {
 public:
  FakeHeaders(std::shared_ptr<Record> record,
              std::vector<std::pair<std::wstring, std::wstring>> headers)
      : Fake(record, {&IID_ICoreWebView2HttpRequestHeaders}), headers_(std::move(headers)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
    *out = new FakeIterator(record_, headers_);
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

class FakeRequest final : public Fake<StubICoreWebView2WebResourceRequest> {
 public:
  FakeRequest(std::shared_ptr<Record> record, std::wstring method, std::wstring uri,
              std::vector<std::pair<std::wstring, std::wstring>> headers, std::string body,
              const RequestKind& kind)
      : Fake(record, {&IID_ICoreWebView2WebResourceRequest}),
        method_(std::move(method)),
        uri_(std::move(uri)),
        headers_(std::move(headers)),
        body_(std::move(body)),
        content_missing_(kind.content_missing),
        unreadable_(kind.unreadable) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (unreadable_) return E_OUTOFMEMORY;
    return hand_out(uri_, uri);
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return hand_out(method_, method);
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    *out = new FakeHeaders(record_, headers_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    DORNAVIK_ON_OWNER_THREAD()
    // A request without a body has no stream, as with the runtime. WebView2.idl:6718: "`Null`
    // means no content data."; a body the runtime could not hand over (a blob or file part of a
    // form) comes as no stream too.
    *content = body_.empty() || content_missing_
                   ? nullptr
                   : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()),
                                       static_cast<UINT>(body_.size()));
    return S_OK;
  }

 private:
  std::wstring method_, uri_;
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::string body_;
  bool content_missing_;
  bool unreadable_;
};

}  // namespace

struct ResourceRequest::State {
  std::string uri;
  bool deferred = false;
  bool completed = false;
  std::optional<Response> response;
};

namespace {

class FakeDeferral final : public Fake<StubICoreWebView2Deferral> {
 public:
  FakeDeferral(std::shared_ptr<Record> record, std::shared_ptr<ResourceRequest::State> state)
      : Fake(record, {&IID_ICoreWebView2Deferral}), state_(std::move(state)) {}
  // WebView2.idl:7608-7609: "Completes the associated deferred event.  Complete should only be
  // run once for each deferral taken." Nothing is written of a deferral released uncompleted:
  // read as completing it, a request without a response then goes on to the network; read as
  // not, the request waits for good. Once the web view is closed, nothing of it goes anywhere.
  ~FakeDeferral() override {
    if (state_->completed) return;
    --record_->deferrals_waiting;
    if (record_->released_deferral == Record::ReleasedDeferral::stays_open) return;
    state_->completed = true;
    if (!state_->response && !record_->closed && !record_->browser_gone)
      record_->escaped.push_back(state_->uri);
  }
  HRESULT STDMETHODCALLTYPE Complete() override {
    DORNAVIK_ON_OWNER_THREAD()
    if (state_->completed) return E_UNEXPECTED;
    state_->completed = true;
    --record_->deferrals_waiting;
    // WebView2.idl:6741-6742: "If this object is set, the web resource request is completed
    // with the specified response." Without one the request goes on to the network.
    if (!state_->response) record_->escaped.push_back(state_->uri);
    return S_OK;
  }

 private:
  std::shared_ptr<ResourceRequest::State> state_;
};

class FakeResourceArgs final : public Fake<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  FakeResourceArgs(std::shared_ptr<Record> record, ComPtr<FakeRequest> request,
                   std::shared_ptr<ResourceRequest::State> state)
      : Fake(record, {&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        request_(std::move(request)),
        state_(std::move(state)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    DORNAVIK_ON_OWNER_THREAD()
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!response) return E_POINTER;
    if (state_->completed) return E_UNEXPECTED;
    if (FAILED(record_->put_response_result)) return record_->put_response_result;
    state_->response = static_cast<FakeResponse*>(response)->response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    DORNAVIK_ON_OWNER_THREAD()
    state_->deferred = true;
    ++record_->deferrals_waiting;
    *out = new FakeDeferral(record_, state_);
    return S_OK;
  }

 private:
  ComPtr<FakeRequest> request_;
  std::shared_ptr<ResourceRequest::State> state_;
};

class FakeMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::shared_ptr<Record> record, std::wstring source,
                  std::optional<std::wstring> text)
      : Fake(record, {&IID_ICoreWebView2WebMessageReceivedEventArgs}),
        source_(std::move(source)),
        text_(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    return hand_out(source_, source);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    if (!text_) {
      *text = nullptr;
      return E_INVALIDARG;
    }
    return hand_out(*text_, text);
  }

 private:
  std::wstring source_;
  std::optional<std::wstring> text_;
};

class FakeProcessFailedArgs final : public Fake<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  FakeProcessFailedArgs(std::shared_ptr<Record> record, COREWEBVIEW2_PROCESS_FAILED_KIND kind)
      : Fake(record, {&IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    DORNAVIK_ON_OWNER_THREAD()
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Handlers are handed the record's own shared pointer through the fake objects they meet.
std::shared_ptr<Record> share(Record& record) {
  return std::shared_ptr<Record>(std::shared_ptr<Record>{}, &record);
}

}  // namespace

void Record::forget_handlers() {
  navigation_starting.reset();
  new_window_requested.reset();
  resource_requested.reset();
  message_received.reset();
  process_failed.reset();
  frame_navigation_starting.reset();
  launching_external.reset();
  certificate_error.reset();
}

shell::webview2::EnvironmentFactory environment_factory(std::shared_ptr<Record> record) {
  return
      [record](PCWSTR browser_folder, PCWSTR user_data_folder,
               ICoreWebView2EnvironmentOptions* options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed) -> HRESULT {
        if (!completed) return E_POINTER;
        if (browser_folder) record->browser_folder = browser_folder;
        if (user_data_folder) record->user_data_folder = user_data_folder;
        if (options) {
          LPWSTR text = nullptr;
          if (SUCCEEDED(options->get_AdditionalBrowserArguments(&text)) && text) {
            record->browser_arguments = text;
            CoTaskMemFree(text);
          }
          text = nullptr;
          if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&text)) && text) {
            record->target_version = text;
            CoTaskMemFree(text);
          }
        }
        if (HRESULT apartment = apartment_check(); FAILED(apartment)) return apartment;
        auto held = ComPtr(completed);
        later([record, held] {
          if (FAILED(record->environment_result)) {
            held->Invoke(record->environment_result, nullptr);
            return;
          }
          auto environment = make<FakeEnvironment>(record);
          held->Invoke(S_OK, environment.get());
        });
        return S_OK;
      };
}

void watch_apartment() {
  Apartment& apartment = thread_apartment();
  if (apartment.watched) return;
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  apartment.initialised_before =
      SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && type == APTTYPE_MAINSTA;
  ULARGE_INTEGER cookie{};
  apartment.watched = SUCCEEDED(CoRegisterInitializeSpy(&apartment.spy, &cookie));
  // The spy lives in this module, which a loader of ours is unloaded with once the runtime
  // check is done: it stays for the life of the process, as the spy is never taken back.
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&watch_apartment), &self);
}

HRESULT apartment_check() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return CO_E_NOTINITIALIZED;
  if (type == APTTYPE_MTA || type == APTTYPE_NA) return RPC_E_CHANGED_MODE;
  const Apartment& apartment = thread_apartment();
  // An STA nobody of the program made (the input-method layer's) is as good as none.
  if (apartment.watched && !apartment.initialised_before && apartment.spy.program_references <= 0)
    return CO_E_NOTINITIALIZED;
  return S_OK;
}

// Queued behind whatever the thread has waiting.
void later(std::function<void()> task) {
  Queue& queue = thread_queue();
  queue.tasks.push_back(std::move(task));
  PostMessageW(queue.window, kQueued, 0, 0);
}

void run_queued() {
  Queue& queue = thread_queue();
  while (!queue.tasks.empty()) {
    auto task = std::move(queue.tasks.front());
    queue.tasks.pop_front();
    task();
  }
}

Navigation navigate(Record& record, std::wstring uri, bool user_initiated) {
  auto args = make<FakeNavigationArgs>(share(record), std::move(uri), user_initiated);
  if (record.navigation_starting) record.navigation_starting->Invoke(record.core, args.get());
  return Navigation{args->cancelled != FALSE};
}

NewWindow request_new_window(Record& record, std::wstring uri, bool user_initiated) {
  auto args = make<FakeNewWindowArgs>(share(record), std::move(uri), user_initiated);
  if (record.new_window_requested) record.new_window_requested->Invoke(record.core, args.get());
  return NewWindow{args->handled != FALSE, args->window_given};
}

// ---- certificates the runtime does not trust
//
// WebView2.idl:10522-10523: "The ServerCertificateErrorDetected event is raised when the WebView2
// cannot verify server's digital certificate while loading a web page."; :10525: "This event will
// raise for all web resources and follows the `WebResourceRequested` event."; :10527-10528: "If
// you don't handle the event, WebView2 will show the default TLS interstitial error page to the
// user for navigations, and for non-navigations the web request is cancelled."; :1231-1233:
// ALWAYS_ALLOW "continue the request with the TLS certificate", CANCEL "reject the certificate and
// cancel the request", DEFAULT "display the default TLS interstitial error page to user for page
// navigations". ICoreWebView2_14 brings the event: an older runtime shows its interstitial.
CertificateOutcome meet_untrusted_certificate(Record& record, std::wstring uri, bool navigation) {
  auto args = make<FakeCertificateErrorArgs>(share(record), std::move(uri));
  if (record.versions.core >= 14 && record.certificate_error)
    record.certificate_error->Invoke(record.core, args.get());
  CertificateOutcome outcome;
  switch (args->action) {
    case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW:
      outcome.loaded = true;
      break;
    case COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL:
      break;
    default:
      outcome.interstitial = navigation;
      break;
  }
  return outcome;
}

// ---- addresses of other schemes, which the runtime hands to the system by itself
//
// WebView2.idl:10636-10637: "The `LaunchingExternalUriScheme` event is raised when a navigation
// request is made to a URI scheme that is registered with the OS."; :5493-5494: "If set to
// `TRUE`, the external URI scheme will not be launched, and the default dialog is not
// displayed."; :10664-10666: "If the request is initiated by a cross-origin frame without a user
// gesture, the request will be blocked and the `LaunchingExternalUriScheme` event will not be
// raised." A runtime without ICoreWebView2_18 has no such event: what the navigation events let
// go goes to its prompt. Schemes the web view shows itself never leave it.
ExternalNavigation navigate_to_scheme(Record& record, std::wstring uri, bool user_initiated,
                                      Source from) {
  ExternalNavigation result;
  auto shared = share(record);
  auto navigation = make<FakeNavigationArgs>(shared, uri, user_initiated);
  const auto& handler =
      from == Source::document ? record.navigation_starting : record.frame_navigation_starting;
  if (handler) handler->Invoke(record.core, navigation.get());
  result.navigation_cancelled = navigation->cancelled != FALSE;
  if (result.navigation_cancelled) return result;
  std::wstring scheme = uri.substr(0, uri.find(L':'));
  for (wchar_t& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  for (const wchar_t* own : {L"http", L"https", L"about", L"data", L"blob"}) {
    if (scheme == own) return result;
  }
  if (record.versions.core >= 18) {
    if (from == Source::other_origin_frame && !user_initiated) return result;
    auto launch = make<FakeLaunchArgs>(shared, uri, L"https://dornavik.example", user_initiated);
    if (record.launching_external) {
      result.launch_asked = true;
      record.launching_external->Invoke(record.core, launch.get());
    }
    if (launch->cancelled) return result;
  }
  result.launched = true;
  record.launched.push_back(to_utf8(uri));
  return result;
}

bool ResourceRequest::deferred() const {
  return state->deferred;
}
bool ResourceRequest::completed() const {
  return state->completed;
}
std::optional<Response> ResourceRequest::response() const {
  return state->response;
}

namespace {

// A filter's address: `*` matches any run of characters.
bool matches(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (matches(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         matches(pattern.substr(1), text.substr(1));
}

bool filtered(const Record& record, const std::wstring& uri, const RequestKind& kind) {
  return std::any_of(record.filters.begin(), record.filters.end(), [&](const Filter& filter) {
    if (!matches(filter.uri, uri)) return false;
    if (filter.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && filter.context != kind.context)
      return false;
    const Source source = kind.source;
    if (filter.source_kinds) {
      // Frames of any origin are documents; workers are their own kinds.
      auto of_request = source == Source::worker
                            ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER
                            : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
      return (*filter.source_kinds & of_request) != 0;
    }
    // WebView2.idl:2659-2660, of AddWebResourceRequestedFilter (all a runtime without
    // ICoreWebView2_22 has): "It will cause the WebResourceRequested event to fire only for the
    // main frame and its same-origin iframes."
    return source == Source::document || source == Source::same_origin_frame;
  });
}

}  // namespace

ResourceRequest request_resource(Record& record, std::wstring method, std::wstring uri,
                                 std::vector<std::pair<std::wstring, std::wstring>> headers,
                                 std::string body, RequestKind kind) {
  ResourceRequest request{std::make_shared<ResourceRequest::State>()};
  request.state->uri = to_utf8(uri);
  // Not matched: the event does not fire, and the request is the network's. One carrying the
  // invoke key has then taken the key out of the program, wherever it was going.
  if (!filtered(record, uri, kind)) {
    bool keyed = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
      return _wcsicmp(header.first.c_str(), L"Velqo-Invoke-Key") == 0;
    });
    if (keyed) record.escaped.push_back(request.state->uri);
    return request;
  }
  auto shared = share(record);
  auto http = make<FakeRequest>(shared, std::move(method), std::move(uri), std::move(headers),
                                std::move(body), kind);
  auto args = make<FakeResourceArgs>(shared, http, request.state);
  if (record.resource_requested) record.resource_requested->Invoke(record.core, args.get());
  // WebView2.idl:2636-2637: "The web resource requested may be blocked until the event handler
  // returns if a deferral is not taken on the event args." With no response then, it goes on.
  // So does a document the browser loads ahead of a navigation, which carries the header the
  // Fetch metadata reference describes (developer.mozilla.org, HTTP headers, Sec-Purpose: "The
  // Sec-Purpose fetch metadata request header indicates the purpose for which the requested
  // resource will be used, when that purpose is something other than immediate use by the
  // user-agent."; Chromium sends "prefetch" and "prefetch;prerender"): the page has then
  // reached the network before any navigation event.
  if (!request.state->deferred && !request.state->response) {
    record.escaped.push_back(request.state->uri);
  }
  return request;
}

// ---- the page's fetches across origins
//
// The page's calls go from its https origin to http://ipc.localhost/ with headers of their own,
// which the browser does not send before a preflight allows them (fetch.spec.whatwg.org, CORS
// protocol: "a CORS-preflight request ... uses `OPTIONS` as method and includes the following
// headers: `Access-Control-Request-Method` ... `Access-Control-Request-Headers`"), and whose
// answer the page reads only if it passes the CORS check. Each is a request of its own to the
// filter (WebView2.idl:2636-2637 holds for both), and a fetch whose preflight or answer fails is
// rejected: the page's transport then moves to posted messages.
namespace {

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring trim(std::wstring_view text) {
  auto first = text.find_first_not_of(L" \t");
  if (first == std::wstring_view::npos) return L"";
  auto last = text.find_last_not_of(L" \t");
  return std::wstring(text.substr(first, last - first + 1));
}

// The response's header block as the host made it: "Name: value" lines.
std::vector<std::pair<std::wstring, std::wstring>> header_lines(const std::wstring& block) {
  std::vector<std::pair<std::wstring, std::wstring>> lines;
  std::size_t at = 0;
  while (at < block.size()) {
    auto end = block.find(L"\r\n", at);
    if (end == std::wstring::npos) end = block.size();
    std::wstring_view line(block.data() + at, end - at);
    if (auto colon = line.find(L':'); colon != std::wstring_view::npos)
      lines.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    at = end + 2;
  }
  return lines;
}

std::optional<std::wstring> header(const std::vector<std::pair<std::wstring, std::wstring>>& lines,
                                   std::wstring_view name) {
  for (const auto& [key, value] : lines) {
    if (lower(key) == lower(std::wstring(name))) return value;
  }
  return std::nullopt;
}

// A comma-separated list, in lower case.
std::vector<std::wstring> tokens(const std::optional<std::wstring>& value) {
  std::vector<std::wstring> list;
  if (!value) return list;
  std::size_t at = 0;
  while (at <= value->size()) {
    auto end = value->find(L',', at);
    if (end == std::wstring::npos) end = value->size();
    auto token = trim(std::wstring_view(*value).substr(at, end - at));
    if (!token.empty()) list.push_back(lower(token));
    at = end + 1;
  }
  return list;
}

bool listed(const std::vector<std::wstring>& list, const std::wstring& name) {
  return std::find(list.begin(), list.end(), lower(name)) != list.end() ||
         std::find(list.begin(), list.end(), L"*") != list.end();
}

// Request headers a page may send across origins unasked: the CORS-safelisted ones.
bool safelisted_request_header(const std::wstring& name, const std::wstring& value) {
  auto key = lower(name);
  if (key == L"accept" || key == L"accept-language" || key == L"content-language") return true;
  if (key != L"content-type") return false;
  auto essence = lower(trim(std::wstring_view(value).substr(0, value.find(L';'))));
  return essence == L"application/x-www-form-urlencoded" || essence == L"multipart/form-data" ||
         essence == L"text/plain";
}

// Response headers a page's script reads of a cross-origin answer without them being exposed.
bool safelisted_response_header(const std::wstring& name) {
  auto key = lower(name);
  for (const wchar_t* safe : {L"cache-control", L"content-language", L"content-length",
                              L"content-type", L"expires", L"last-modified", L"pragma"}) {
    if (key == safe) return true;
  }
  return false;
}

// The CORS check: the answer names the page's origin, or any (the page sends no credentials).
bool passes_cors(const std::vector<std::pair<std::wstring, std::wstring>>& lines,
                 const std::wstring& origin) {
  auto allowed = header(lines, L"Access-Control-Allow-Origin");
  return allowed && (*allowed == L"*" || *allowed == origin);
}

}  // namespace

PageFetch::PageFetch(Record& record, std::wstring origin, std::wstring method, std::wstring uri,
                     std::vector<std::pair<std::wstring, std::wstring>> headers, std::string body,
                     RequestKind kind)
    : record_(&record),
      origin_(std::move(origin)),
      method_(std::move(method)),
      uri_(std::move(uri)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      kind_(kind) {}

PageFetch::State PageFetch::reject(std::string why) {
  why_ = std::move(why);
  state_ = State::rejected;
  return state_;
}

PageFetch::State PageFetch::advance() {
  if (state_ != State::waiting) return state_;
  std::vector<std::wstring> unsafe;
  for (const auto& [name, value] : headers_) {
    if (!safelisted_request_header(name, value)) unsafe.push_back(lower(name));
  }
  std::sort(unsafe.begin(), unsafe.end());
  const bool simple_method = method_ == L"GET" || method_ == L"HEAD" || method_ == L"POST";
  const bool needs_preflight = !unsafe.empty() || !simple_method;
  if (needs_preflight && !preflight) {
    std::wstring names;
    for (const auto& name : unsafe) names += (names.empty() ? L"" : L",") + name;
    std::vector<std::pair<std::wstring, std::wstring>> asked{
        {L"Origin", origin_}, {L"Access-Control-Request-Method", method_}};
    if (!names.empty()) asked.emplace_back(L"Access-Control-Request-Headers", names);
    RequestKind of_preflight = kind_;
    of_preflight.content_missing = false;
    preflight = request_resource(*record_, L"OPTIONS", uri_, std::move(asked), "", of_preflight);
  }
  if (preflight && !request) {
    if (preflight->deferred() && !preflight->completed()) return state_;
    auto answer = preflight->response();
    // Gone to the network: nothing answers ipc.localhost there.
    if (!answer) return reject("the preflight reached the network");
    auto lines = header_lines(answer->headers);
    if (answer->status < 200 || answer->status > 299)
      return reject("the preflight's status is not ok");
    if (!passes_cors(lines, origin_)) return reject("the preflight fails the CORS check");
    auto methods = tokens(header(lines, L"Access-Control-Allow-Methods"));
    if (!simple_method && !listed(methods, method_))
      return reject("the preflight does not allow the method");
    auto allowed = tokens(header(lines, L"Access-Control-Allow-Headers"));
    for (const auto& name : unsafe) {
      if (!listed(allowed, name)) return reject("the preflight does not allow a header");
    }
  }
  if (!request) {
    auto sent = headers_;
    sent.emplace_back(L"Origin", origin_);
    request = request_resource(*record_, method_, uri_, std::move(sent), body_, kind_);
  }
  if (request->deferred() && !request->completed()) return state_;
  auto answer = request->response();
  if (!answer) return reject("the request reached the network");
  auto lines = header_lines(answer->headers);
  if (!passes_cors(lines, origin_)) return reject("the answer fails the CORS check");
  status = answer->status;
  auto exposed = tokens(header(lines, L"Access-Control-Expose-Headers"));
  for (const auto& [name, value] : lines) {
    if (safelisted_response_header(name) || listed(exposed, name))
      readable.emplace_back(name, value);
  }
  state_ = State::resolved;
  return state_;
}

PageFetch fetch_from_page(Record& record, std::wstring origin, std::wstring method,
                          std::wstring uri,
                          std::vector<std::pair<std::wstring, std::wstring>> headers,
                          std::string body, RequestKind kind) {
  PageFetch fetch(record, std::move(origin), std::move(method), std::move(uri), std::move(headers),
                  std::move(body), kind);
  fetch.advance();
  return fetch;
}

void fail_process(Record& record, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  // WebView2.idl:1017-1021, of RENDER_PROCESS_EXITED: "A new render process is created
  // automatically and navigated to an error page. You can use the `Reload` method to try to
  // recover from this failure." Raised before the handlers run, which may reload at once.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) record.error_page = true;
  auto args = make<FakeProcessFailedArgs>(share(record), kind);
  auto handler = record.process_failed;
  if (handler && record.core) handler->Invoke(record.core, args.get());
  // WebView2.idl:1013-1015: "The WebView automatically moves to the Closed state."
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
    record.browser_gone = true;
    if (record.browser) *record.browser = true;
  }
}

void post_message(Record& record, std::wstring source, std::optional<std::wstring> text) {
  auto args = make<FakeMessageArgs>(share(record), std::move(source), std::move(text));
  if (record.message_received) record.message_received->Invoke(record.core, args.get());
}

}  // namespace dornavik::shell::webview2::fake
