// URL parsing throughput over every input of the WHATWG URL test data, next to Node.js's
// built-in URL over the same inputs in the same run, and over a list of real-world addresses
// (one a line) given as `--url_list=<file>` or in $DORNAVIK_URL_LIST.
//
// Figures for this parser: with each case's base parsed once up front (how the program uses
// it), and with the base parsed again for every input, which is what `new URL(input, base)`
// does in Node and so the like-for-like figure for the ratio; the latter also over only the
// inputs that parse, since a failure costs Node an exception. All rates are per CPU second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/url_inputs.hpp"
#include "url/url.hpp"

namespace {

using dornavik::url::parse;
using dornavik::url::Url;

struct Case {
  std::string input;
  std::optional<std::string> base_text;
  std::optional<Url> base;
  bool parses = false;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> loaded = [] {
    std::vector<Case> out;
    std::ifstream file(std::string(DORNAVIK_CONFORMANCE_DIR) + "/urltestdata.json",
                       std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const auto data = nlohmann::json::parse(text.str(), nullptr, false);
    if (!data.is_array()) return out;
    for (const auto& c : data) {
      if (!c.is_object()) continue;
      Case item{c.at("input").get<std::string>(), std::nullopt, std::nullopt};
      if (c.at("base").is_string()) {
        item.base_text = c.at("base").get<std::string>();
        auto base = parse(*item.base_text);
        if (!base) continue;  // a case about an invalid base: nothing to time
        item.base = std::move(*base);
      }
      item.parses = parse(item.input, item.base ? &*item.base : nullptr).has_value();
      out.push_back(std::move(item));
    }
    return out;
  }();
  return loaded;
}

void BM_ParseWithParsedBase(benchmark::State& state) {
  const auto& all = cases();
  for (auto _ : state) {
    for (const Case& c : all) {
      auto url = parse(c.input, c.base ? &*c.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ParseWithParsedBase)->MinTime(2.0);

template <bool parsable_only>
void BM_ParseBaseEachTime(benchmark::State& state) {
  std::vector<const Case*> selected;
  for (const Case& c : cases()) {
    if (!parsable_only || c.parses) selected.push_back(&c);
  }
  for (auto _ : state) {
    for (const Case* c : selected) {
      if (c->base_text) {
        const auto base = parse(*c->base_text);
        auto url = parse(c->input, &*base);
        benchmark::DoNotOptimize(url);
      } else {
        auto url = parse(c->input);
        benchmark::DoNotOptimize(url);
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * selected.size()));
}
BENCHMARK(BM_ParseBaseEachTime<false>)->Name("BM_ParseBaseEachTime")->MinTime(2.0);
BENCHMARK(BM_ParseBaseEachTime<true>)->Name("BM_ParseBaseEachTime_Parsable")->MinTime(2.0);

// Real-world addresses without a base: the shape of what the program parses.
void BM_ParseUrlList(benchmark::State& state, const std::vector<dornavik_bench::UrlCase>* list) {
  for (auto _ : state) {
    for (const auto& c : *list) {
      auto url = parse(c.input);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list->size()));
}

// Keeps the console output and remembers the throughput of each benchmark.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) rates_[run.benchmark_name()] = it->second.value;
    }
  }
  double rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> rates_;
};

struct NodeRates {
  double all = 0;
  double wall = 0;
  double parsable = 0;
};

// Runs the Node script that sits next to this file and reads its figures.
std::optional<NodeRates> node_rates() {
  std::string script = __FILE__;
  script = script.substr(0, script.find_last_of('/') + 1) + "url_node_bench.mjs";
  const std::string command =
      "node '" + script + "' '" + DORNAVIK_CONFORMANCE_DIR + "/urltestdata.json' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe.get()) != nullptr) output += chunk;
  const auto result = nlohmann::json::parse(output, nullptr, false);
  if (!result.is_object() || !result.contains("urls_per_second")) {
    std::cerr << "node benchmark gave no figures: " << output << "\n";
    return std::nullopt;
  }
  return NodeRates{result.value("urls_per_second", 0.0), result.value("wall_urls_per_second", 0.0),
                   result.value("parsable_urls_per_second", 0.0)};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* list_flag = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--url_list=")) {
      list_flag = argv[i] + std::string_view("--url_list=").size();
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      break;
    }
  }
  const std::string list_path = dornavik_bench::url_list_path(list_flag);
  static const std::vector<dornavik_bench::UrlCase> list =
      list_path.empty() ? std::vector<dornavik_bench::UrlCase>{}
                        : dornavik_bench::load_url_list(list_path);
  if (!list.empty()) {
    std::cout << "inputs: " << list.size() << " from " << list_path << "\n";
    benchmark::RegisterBenchmark("BM_ParseUrlList", BM_ParseUrlList, &list)->MinTime(2.0);
  }
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::size_t parsable = 0;
  for (const Case& c : cases()) parsable += c.parses ? 1 : 0;
  std::cout << "inputs: " << cases().size() << " from urltestdata.json with their bases, "
            << parsable << " of them parse\n";
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const double once = reporter.rate("BM_ParseWithParsedBase/min_time:2.000");
  const double each = reporter.rate("BM_ParseBaseEachTime/min_time:2.000");
  const double each_parsable = reporter.rate("BM_ParseBaseEachTime_Parsable/min_time:2.000");
  std::printf("\nurls per CPU second                     all inputs   inputs that parse\n");
  std::printf("dornavik url, base parsed once      %12.0f\n", once);
  std::printf("dornavik url, base parsed each time %12.0f   %12.0f\n", each, each_parsable);
  if (!list.empty()) {
    std::printf("dornavik url, real-world list       %12.0f\n",
                reporter.rate("BM_ParseUrlList/min_time:2.000"));
  }
  const auto node = node_rates();
  if (!node || node->all <= 0 || node->parsable <= 0) {
    std::printf("node URL                             not measured\n");
    return 0;
  }
  std::printf("node URL, new URL(input, base)      %12.0f   %12.0f   (wall clock: %.0f)\n",
              node->all, node->parsable, node->wall);
  std::printf("ratio, like for like                %12.2fx  %12.2fx\n", each / node->all,
              each_parsable / node->parsable);
  std::printf("ratio, base parsed once             %12.2fx\n", once / node->all);
  return 0;
}
