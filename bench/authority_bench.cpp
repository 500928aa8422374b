// Cost of one access decision: the program's empty tables (every page call pays this), and a
// filled table with label globs and a remote URL pattern.
#include <benchmark/benchmark.h>

#include "config/authority.hpp"

namespace {

using namespace dornavik::config;

const CallOrigin kLocal = LocalOrigin{};

CallOrigin remote(std::string_view text) {
  return RemoteOrigin{dornavik::url::parse(text).value()};
}

void BM_ResolveEmptyTablesLocal(benchmark::State& state) {
  const Authority authority{build_manifests(), {}, {}, false};
  for (auto _ : state) {
    auto answer = authority.resolve("plugin:opener|open_url", "main", "main", kLocal);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ResolveEmptyTablesLocal);

void BM_ResolveEmptyTablesRemote(benchmark::State& state) {
  const Authority authority{build_manifests(), {}, {}, false};
  const CallOrigin origin = remote("https://evil.test/page.html");
  for (auto _ : state) {
    auto answer = authority.resolve("plugin:window|set_title", "main", "main", origin);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ResolveEmptyTablesRemote);

void BM_ResolveFilledTableRemoteGrant(benchmark::State& state) {
  CommandTable allowed;
  for (int i = 0; i < 200; ++i) {
    allowed["plugin:window|cmd_" + std::to_string(i)].push_back(
        *make_entry(std::nullopt, {"main"}, {}));
  }
  allowed["plugin:event|listen"].push_back(*make_entry(std::nullopt, {"win-[0-9]*"}, {}));
  allowed["plugin:event|listen"].push_back(
      *make_entry("https://*.example.com/*", {"settings-*", "main"}, {"view-?"}));
  CommandTable denied;
  denied["plugin:event|listen"].push_back(*make_entry("https://evil.example.com/*", {}, {}));
  const Authority authority{build_manifests(), std::move(allowed), std::move(denied), false};
  const CallOrigin origin = remote("https://app.example.com/app.html");
  for (auto _ : state) {
    auto answer = authority.resolve("plugin:event|listen", "main", "main", origin);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ResolveFilledTableRemoteGrant);

}  // namespace

BENCHMARK_MAIN();
