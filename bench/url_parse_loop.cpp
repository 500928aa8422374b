// A plain driver for counting what parsing costs, outside Google Benchmark: it parses a list N
// times and prints the heap allocations a URL (a counting operator new below). Run under
// callgrind (bench/callgrind_urls.sh), only `dornavik_parse_all` is measured, so loading the
// list costs nothing in the figures.
//
//   url_parse_loop list <file> [N]      one address a line, no base
//   url_parse_loop urltestdata [N]      the WHATWG URL test data, each base parsed with its input
//                                       (and counted as a URL of its own)
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bench/url_inputs.hpp"
#include "url/url.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

struct Counts {
  std::size_t parses = 0;  // a base counts as one URL, its input as another
  std::size_t parsed =
      0;  // how many succeeded, which also keeps the work from being optimised away
};

// Parses every case once, the base first when there is one.
extern "C" [[gnu::noinline]] Counts dornavik_parse_all(
    const std::vector<dornavik_bench::UrlCase>& cases) {
  Counts n;
  for (const auto& c : cases) {
    if (c.base) {
      const auto base = dornavik::url::parse(*c.base);
      ++n.parses;
      if (!base) continue;
      n.parsed += dornavik::url::parse(c.input, &*base).has_value() ? 1 : 0;
    } else {
      n.parsed += dornavik::url::parse(c.input).has_value() ? 1 : 0;
    }
    ++n.parses;
  }
  return n;
}

int main(int argc, char** argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  std::vector<dornavik_bench::UrlCase> cases;
  int next = 2;
  if (kind == "list") {
    const std::string path = dornavik_bench::url_list_path(argc > 2 ? argv[2] : nullptr);
    cases = dornavik_bench::load_url_list(path);
    next = 3;
  } else if (kind == "urltestdata") {
    cases = dornavik_bench::load_url_test_data(std::string(DORNAVIK_CONFORMANCE_DIR) +
                                               "/urltestdata.json");
  } else {
    std::fprintf(stderr, "usage: url_parse_loop list <file> [N] | urltestdata [N]\n");
    return 2;
  }
  if (cases.empty()) {
    std::fprintf(stderr, "no inputs loaded\n");
    return 1;
  }
  const long rounds = argc > next ? std::strtol(argv[next], nullptr, 10) : 1;
  Counts total;
  counting = true;
  for (long i = 0; i < rounds; ++i) {
    const Counts n = dornavik_parse_all(cases);
    total.parses += n.parses;
    total.parsed += n.parsed;
  }
  counting = false;
  // One line the script reads: URLs parsed in all (bases included), inputs, allocations a URL.
  std::printf("urls %zu inputs %zu allocations_per_url %.3f\n", total.parses, cases.size(),
              static_cast<double>(allocations) / static_cast<double>(total.parses));
  return 0;
}
