// Domain to ASCII of a few hosts, one benchmark per kind: the ASCII fast path, Latin with a
// diacritic, Cyrillic, CJK, Arabic (a Bidi domain), a host that needs mapping and
// normalisation, and an ASCII host with a Punycode label that full UTS #46 must decode and
// validate.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "url/idna.hpp"
#include "url/url.hpp"

namespace {

struct Host {
  const char* name;
  const char* domain;
};

constexpr Host kHosts[] = {
    {"Ascii", "www.Example.com"},
    {"LatinDiacritic", "b\u00FCcher.example"},
    {"Cyrillic", "\u043F\u0440\u0438\u043C\u0435\u0440.\u0440\u0444"},
    {"Cjk", "\u4F8B\u3048.\u30C6\u30B9\u30C8"},
    {"ArabicBidi", "\u0645\u062B\u0627\u0644.\u0625\u062E\u062A\u0628\u0627\u0631"},
    {"MappedAndNormalised", "FA\u00DF.\uFF24\uFF25.e\u0301cole"},
};

void DomainToAscii(benchmark::State& state, std::string_view domain) {
  for (auto _ : state) {
    auto result = dornavik::url::domain_to_ascii(domain);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

void PunycodeLabelValidated(benchmark::State& state) {
  for (auto _ : state) {
    auto result = dornavik::url::detail::uts46_to_ascii("xn--bcher-kva.example");
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations());
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Host& host : kHosts) {
    benchmark::RegisterBenchmark((std::string("DomainToAscii/") + host.name).c_str(), DomainToAscii,
                                 std::string_view(host.domain));
  }
  benchmark::RegisterBenchmark("Uts46ToAscii/PunycodeLabelValidated", PunycodeLabelValidated);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
