// The IUnknown every COM object of the shell shares: what QueryInterface answers for which IID,
// and a reference count that deletes the object once, whichever thread releases it last.
#include <windows.h>

#include <gtest/gtest.h>

#include <oaidl.h>
#include <objidl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/com_callback.hpp"
#include "shell/win32/com_object.hpp"
#include "shell/win32/webview2/webview2_interfaces.hpp"

namespace {

// Two interfaces of the test's own, so nothing but the object under test can answer them.
struct IDornavikFirst : IUnknown {
  virtual int STDMETHODCALLTYPE first() = 0;
};
struct IDornavikSecond : IUnknown {
  virtual int STDMETHODCALLTYPE second() = 0;
};
const IID IID_IDornavikFirst = {
    0x6f1c2a10, 0x3b7e, 0x4d51, {0x9a, 0x22, 0x10, 0x5e, 0x7c, 0x41, 0x88, 0x01}};
const IID IID_IDornavikSecond = {
    0x6f1c2a10, 0x3b7e, 0x4d51, {0x9a, 0x22, 0x10, 0x5e, 0x7c, 0x41, 0x88, 0x02}};

}  // namespace

namespace dornavik::shell::win32 {

DORNAVIK_COM_INTERFACE(IDornavikFirst);
DORNAVIK_COM_INTERFACE(IDornavikSecond);

namespace {

class TwoFaces final : public ComObject<IDornavikFirst, IDornavikSecond> {
 public:
  explicit TwoFaces(int& destroyed) : destroyed_(destroyed) {}
  int STDMETHODCALLTYPE first() override { return 1; }
  int STDMETHODCALLTYPE second() override { return 2; }

 private:
  ~TwoFaces() override { ++destroyed_; }
  int& destroyed_;
};

// The references held now: one taken and given back, read from what the two calls return.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

enum class Face { unknown, first, second, none };

struct QueryCase {
  const char* name;
  const IID* iid;
  Face face;  // the interface pointer the answer must be
};
void PrintTo(const QueryCase& c, std::ostream* out) {
  *out << c.name;
}

const QueryCase kQueryCases[] = {
    {"IUnknown", &IID_IUnknown, Face::unknown},
    {"FirstListed", &IID_IDornavikFirst, Face::first},
    {"SecondListed", &IID_IDornavikSecond, Face::second},
    {"NullIid", &IID_NULL, Face::none},
    {"IDispatch", &IID_IDispatch, Face::none},
    {"IStream", &IID_IStream, Face::none},
    {"IMarshal", &IID_IMarshal, Face::none},
    {"WebView2HandlerNotListed", &IID_ICoreWebView2NavigationStartingEventHandler, Face::none},
};

class ComObjectQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ComObjectQuery, AnswersTheSameThroughEveryInterface) {
  const auto& c = GetParam();
  int destroyed = 0;
  auto* object = new TwoFaces(destroyed);
  IDornavikFirst* first = object;
  IDornavikSecond* second = object;
  void* expected = nullptr;
  switch (c.face) {
    case Face::unknown:
      expected = static_cast<IUnknown*>(first);
      break;
    case Face::first:
      expected = first;
      break;
    case Face::second:
      expected = second;
      break;
    case Face::none:
      break;
  }
  for (IUnknown* through : {static_cast<IUnknown*>(first), static_cast<IUnknown*>(second)}) {
    SCOPED_TRACE(through == static_cast<IUnknown*>(first) ? "through the first interface"
                                                          : "through the second interface");
    void* answer = reinterpret_cast<void*>(0x1);  // whatever the caller left there
    HRESULT result = through->QueryInterface(*c.iid, &answer);
    EXPECT_EQ(answer, expected);
    if (expected) {
      EXPECT_EQ(result, S_OK);
      // The pointer handed out carries a reference of its own.
      EXPECT_EQ(references(first), 2u);
      static_cast<IUnknown*>(answer)->Release();
    } else {
      EXPECT_EQ(result, E_NOINTERFACE);
      EXPECT_EQ(references(first), 1u);
    }
  }
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

INSTANTIATE_TEST_SUITE_P(Iids, ComObjectQuery, ::testing::ValuesIn(kQueryCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ComObject, RefusesANullOutPointerWithoutTakingAReference) {
  int destroyed = 0;
  auto* object = new TwoFaces(destroyed);
  IDornavikFirst* first = object;
  EXPECT_EQ(first->QueryInterface(IID_IDornavikFirst, nullptr), E_POINTER);
  EXPECT_EQ(first->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, CountsReferencesAndIsDeletedAtTheLastRelease) {
  int destroyed = 0;
  auto* object = new TwoFaces(destroyed);
  IDornavikFirst* first = object;
  IDornavikSecond* second = object;
  EXPECT_EQ(first->AddRef(), 2u);
  EXPECT_EQ(second->AddRef(), 3u);
  EXPECT_EQ(second->Release(), 2u);
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(second->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, IsDeletedOnceWhenThreadsTakeAndGiveBackReferencesAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  int destroyed = 0;
  auto* object = new TwoFaces(destroyed);
  IDornavikFirst* first = object;
  IDornavikSecond* second = object;
  // Each thread is handed a reference of its own, which it gives back when it is done.
  std::atomic<bool> go = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    IUnknown* through = t % 2 ? static_cast<IUnknown*>(first) : static_cast<IUnknown*>(second);
    through->AddRef();
    threads.emplace_back([through, &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        through->AddRef();
        through->Release();
      }
      through->Release();
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  // No count was lost on the way: the test's own reference is the one left.
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(references(first), 1u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(ComObject, CallbackInvokesItsCallableAndAnswersItsOwnInterface) {
  int calls = 0;
  auto handler = make_callback<ICoreWebView2ExecuteScriptCompletedHandler>(
      [&calls](HRESULT result, LPCWSTR json) {
        ++calls;
        EXPECT_EQ(result, E_FAIL);
        EXPECT_STREQ(json, L"null");
        return E_ABORT;
      });
  EXPECT_EQ(handler->Invoke(E_FAIL, L"null"), E_ABORT);
  EXPECT_EQ(calls, 1);
  void* answer = nullptr;
  ASSERT_EQ(handler->QueryInterface(IID_ICoreWebView2ExecuteScriptCompletedHandler, &answer), S_OK);
  EXPECT_EQ(answer, handler.get());
  static_cast<IUnknown*>(answer)->Release();
  EXPECT_EQ(handler->QueryInterface(IID_ICoreWebView2NavigationStartingEventHandler, &answer),
            E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
}

}  // namespace
}  // namespace dornavik::shell::win32
