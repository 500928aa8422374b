// Reading one paused request of the browser with a large body, which comes twice (as text and as
// base64): the plain JSON reader against the reader that lifts long plain strings out.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/linux/chromium/base64.hpp"
#include "shell/linux/chromium/message_json.hpp"

namespace {

using dornavik::shell::chromium::parse_message;
using nlohmann::json;

std::string paused_request(std::size_t body_size) {
  std::string body(body_size, 'x');
  std::vector<std::uint8_t> bytes(body.begin(), body.end());
  json request = {{"url", "http://ipc.localhost/plugin%3Aopener%7Copen_url"},
                  {"method", "POST"},
                  {"headers", {{"Content-Type", "application/json"}, {"Origin", "https://a.b"}}},
                  {"postData", body},
                  {"hasPostData", true},
                  {"postDataEntries",
                   json::array({{{"bytes", dornavik::shell::chromium::base64_encode(bytes)}}})}};
  json message = {{"method", "Fetch.requestPaused"},
                  {"sessionId", "2F9B0C1D"},
                  {"params",
                   {{"requestId", "interception-job-7.0"},
                    {"request", request},
                    {"frameId", "6A1E"},
                    {"resourceType", "Fetch"}}}};
  return message.dump();
}

void PlainReader(benchmark::State& state) {
  auto text = paused_request(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text, nullptr, false));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void LiftingReader(benchmark::State& state) {
  auto text = paused_request(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(parse_message(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(PlainReader)->Arg(256)->Arg(256 * 1024);
BENCHMARK(LiftingReader)->Arg(256)->Arg(256 * 1024);

}  // namespace

BENCHMARK_MAIN();
