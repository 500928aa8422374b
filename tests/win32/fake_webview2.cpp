#include "fake_webview2.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "shell/win32/webview2_text.hpp"

namespace dornavik::win32::fake {

namespace {

using shell::win32::co_string;
using shell::win32::to_utf8;

// Reference counting and QueryInterface for a fake whose interfaces form one chain: every
// version it offers is the same pointer, as with the runtime's own objects.
template <class Stub>
class Fake : public Stub {
 public:
  Fake(std::shared_ptr<Record> record, std::vector<const IID*> offered)
      : record_(std::move(record)), offered_(std::move(offered)) {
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
  std::shared_ptr<Record> record_;

 private:
  std::vector<const IID*> offered_;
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
  explicit FakeCore(std::shared_ptr<Record> record)
      : Fake(record, versions({&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
                               &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,
                               &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
                               &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                               &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
                               &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18,
                               &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
                               &IID_ICoreWebView2_22},
                              record->versions.core)),
        settings_(make<FakeSettings>(record)) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record_->navigations.push_back(to_utf8(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    record_->scripts.push_back(to_utf8(script));
    if (handler) handler->Invoke(S_OK, L"script");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record_->executed.push_back({to_utf8(script), GetCurrentThreadId()});
    if (handler) handler->Invoke(S_OK, L"null");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                         EventRegistrationToken* token) override {
    record_->navigation_starting = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler*, EventRegistrationToken* token) override {
    ++record_->frame_navigation_handlers;
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                         EventRegistrationToken* token) override {
    record_->new_window_requested = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken* token) override {
    ++record_->title_handlers;
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                           EventRegistrationToken* token) override {
    record_->resource_requested = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE
  add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                         EventRegistrationToken* token) override {
    record_->message_received = ComPtr(handler);
    return issue(token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    record_->filters.push_back({uri, context, std::nullopt});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    record_->filters.push_back({uri, context, kinds});
    return S_OK;
  }

 private:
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
  explicit FakeController(std::shared_ptr<Record> record)
      : Fake(record, versions({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                               &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4},
                              record->versions.controller)),
        core_(make<FakeCore>(record)) {
    record_->core = core_.get();
  }
  ~FakeController() override { record_->core = nullptr; }

  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record_->settings["IsVisible"] = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    record_->settings["AllowExternalDrop"] = allow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record_->bounds.push_back(bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    ++record_->focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record_->closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** core) override {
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

class FakeEnvironment final : public Fake<StubICoreWebView2Environment> {
 public:
  explicit FakeEnvironment(std::shared_ptr<Record> record)
      : Fake(record, {&IID_ICoreWebView2Environment}) {}

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (!handler) return E_POINTER;
    record_->controller_parent = parent;
    auto controller = make<FakeController>(record_);
    handler->Invoke(S_OK, controller.get());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    if (!out) return E_POINTER;
    Response response{status, reason ? reason : L"", headers ? headers : L"", read_all(content)};
    *out = new FakeResponse(record_, std::move(response));
    return S_OK;
  }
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
              std::vector<std::pair<std::wstring, std::wstring>> headers, std::string body)
      : Fake(record, {&IID_ICoreWebView2WebResourceRequest}),
        method_(std::move(method)),
        uri_(std::move(uri)),
        headers_(std::move(headers)),
        body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return hand_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return hand_out(method_, method);
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
    *out = new FakeHeaders(record_, headers_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    // A request without a body has no stream, as with the runtime.
    *content = body_.empty() ? nullptr
                             : SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()),
                                                 static_cast<UINT>(body_.size()));
    return S_OK;
  }

 private:
  std::wstring method_, uri_;
  std::vector<std::pair<std::wstring, std::wstring>> headers_;
  std::string body_;
};

}  // namespace

struct ResourceRequest::State {
  bool deferred = false;
  bool completed = false;
  std::optional<Response> response;
};

namespace {

class FakeDeferral final : public Fake<StubICoreWebView2Deferral> {
 public:
  FakeDeferral(std::shared_ptr<Record> record, std::shared_ptr<ResourceRequest::State> state)
      : Fake(record, {&IID_ICoreWebView2Deferral}), state_(std::move(state)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (state_->completed) return E_UNEXPECTED;
    state_->completed = true;
    --record_->deferrals_waiting;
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
    request_->AddRef();
    *out = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (!response) return E_POINTER;
    state_->response = static_cast<FakeResponse*>(response)->response;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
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
}

shell::win32::EnvironmentFactory environment_factory(std::shared_ptr<Record> record) {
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
        if (FAILED(record->environment_result)) {
          completed->Invoke(record->environment_result, nullptr);
          return S_OK;
        }
        auto environment = make<FakeEnvironment>(record);
        completed->Invoke(S_OK, environment.get());
        return S_OK;
      };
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

bool ResourceRequest::deferred() const {
  return state->deferred;
}
bool ResourceRequest::completed() const {
  return state->completed;
}
std::optional<Response> ResourceRequest::response() const {
  return state->response;
}

ResourceRequest request_resource(Record& record, std::wstring method, std::wstring uri,
                                 std::vector<std::pair<std::wstring, std::wstring>> headers,
                                 std::string body) {
  ResourceRequest request{std::make_shared<ResourceRequest::State>()};
  auto shared = share(record);
  auto http = make<FakeRequest>(shared, std::move(method), std::move(uri), std::move(headers),
                                std::move(body));
  auto args = make<FakeResourceArgs>(shared, http, request.state);
  if (record.resource_requested) record.resource_requested->Invoke(record.core, args.get());
  return request;
}

void post_message(Record& record, std::wstring source, std::optional<std::wstring> text) {
  auto args = make<FakeMessageArgs>(share(record), std::move(source), std::move(text));
  if (record.message_received) record.message_received->Invoke(record.core, args.get());
}

}  // namespace dornavik::win32::fake
