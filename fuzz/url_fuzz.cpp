// libFuzzer target for the URL parser: any bytes give a URL or a failure, never a crash, and a
// URL's serialisation parses back to itself, alone and against a base.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using dornavik::url::parse;
using dornavik::url::Url;

// Touches every accessor so that a wrong offset shows up under AddressSanitizer.
std::size_t touch(const Url& url) {
  std::size_t n = url.scheme().size() + url.username().size() + url.password().size() +
                  url.path().size() + url.protocol().size() + url.host_and_port().size() +
                  url.hostname().size() + url.port_text().size() + url.search().size() +
                  url.hash().size() + url.origin().serialize().size();
  if (const auto host = url.host()) n += host->size();
  if (const auto query = url.query()) n += query->size();
  if (const auto fragment = url.fragment()) n += fragment->size();
  return n;
}

void check_round_trip(const Url& url) {
  touch(url);
  const auto again = parse(url.href());
  if (!again || again->href() != url.href()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto special_base = parse("https://user:pw@example.com:8080/a/b/c?q#f");
  static const auto file_base = parse("file:///C:/dir/file?q");
  static const auto opaque_base = parse("sc:opaque?q#f");
  static const auto non_special_base = parse("sc://host/a/b");

  if (const auto url = parse(input)) check_round_trip(*url);
  for (const auto* base : {&special_base, &file_base, &opaque_base, &non_special_base}) {
    if (const auto url = parse(input, &**base)) check_round_trip(*url);
  }
  return 0;
}
