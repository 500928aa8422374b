// One refused page call through the dispatcher: key check, origin classification, the
// permission authority's resolve, the refusal text and the answer. Reports heap allocations per
// call next to the time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/protocol_endpoint.hpp"
#include "tests/support/program_bridge.hpp"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// GCC cannot see that every pointer freed below came from the malloc in operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace dornavik::bridge {
namespace {

using Program = test_support::ProgramBridge;

struct Port : WebviewPort {
  std::string_view window_label() const override { return "main"; }
  std::string_view label() const override { return "main"; }
  void evaluate_script(std::string) override {}
};

void report_allocations(benchmark::State& state, std::size_t before) {
  const std::size_t allocations = g_allocations.load() - before;
  state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(allocations) /
                                                     static_cast<double>(state.iterations()));
}

// A fresh request per call, as an endpoint hands it over, so its copies are counted too.
void BM_RefusedCall(benchmark::State& state) {
  Program program;
  InvokeRequest prototype;
  prototype.command = "plugin:opener|open_url";
  prototype.origin = *url::parse("https://dornavik.example/app.html");
  prototype.body = nlohmann::json::object();
  std::size_t answers = 0;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    InvokeRequest request;
    request.command = prototype.command;
    request.origin = prototype.origin;
    // The transports' door, as every call passes it.
    auto checked = program.dispatcher.check_key(program.key.text());
    if (!checked) {
      state.SkipWithError("the key was refused");
      break;
    }
    program.dispatcher.dispatch(std::move(request), *checked, Caller{"main", "main"},
                                Responder([&answers](Answer answer) {
                                  benchmark::DoNotOptimize(answer);
                                  ++answers;
                                }));
  }
  report_allocations(state, before);
  if (answers != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a call went unanswered");
}
BENCHMARK(BM_RefusedCall);

// The same call as the page sends it over the protocol transport: parse, dispatch, HTTP answer.
void BM_RefusedCallOverProtocol(benchmark::State& state) {
  Program program;
  ProtocolEndpoint endpoint(program.dispatcher);
  Port port;
  const std::string body = "{\"url\":\"https://example.org/\"}";
  std::size_t answers = 0;
  const std::size_t before = g_allocations.load();
  for (auto _ : state) {
    HttpRequest request{"POST",
                        "http://ipc.localhost/plugin%3Aopener%7Copen_url",
                        {},
                        Bytes(body.begin(), body.end())};
    request.headers.append("Content-Type", "application/json");
    request.headers.append("Origin", "https://dornavik.example");
    request.headers.append("Velqo-Callback", "3456789012");
    request.headers.append("Velqo-Error", "1234567890");
    request.headers.append("Velqo-Invoke-Key", std::string(program.key.text()));
    endpoint.handle(std::move(request), &port,
                    IpcReply([&answers](std::optional<HttpAnswer> answer) {
                      if (!answer) return;
                      benchmark::DoNotOptimize(*answer);
                      ++answers;
                    }));
  }
  report_allocations(state, before);
  if (answers != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a call went unanswered");
}
BENCHMARK(BM_RefusedCallOverProtocol);

}  // namespace
}  // namespace dornavik::bridge

BENCHMARK_MAIN();
