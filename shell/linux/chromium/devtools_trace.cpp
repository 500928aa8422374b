#include "shell/linux/chromium/devtools_trace.hpp"

#if DORNAVIK_DEVTOOLS_TRACE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#endif

namespace dornavik::shell::chromium {

#if DORNAVIK_DEVTOOLS_TRACE

namespace {

// A message's head says what it is; a 256 KiB body would only bury the lines around it.
constexpr std::size_t kTraceExcerpt = 2048;

struct TraceFile {
  std::mutex lock;
  std::FILE* file = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  TraceFile() {
    if (const char* path = std::getenv("DORNAVIK_DEVTOOLS_TRACE"); path && *path) {
      file = std::fopen(path, "a");
    }
  }
};

TraceFile& trace_file() {
  static TraceFile trace;
  return trace;
}

}  // namespace

void trace_devtools_message(TraceDirection direction, std::string_view text) {
  TraceFile& trace = trace_file();
  if (!trace.file) return;
  auto at =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - trace.start)
          .count();
  std::string_view head = text.substr(0, kTraceExcerpt);
  std::lock_guard guard(trace.lock);
  std::fprintf(trace.file, "%.3f %c %.*s%s\n", at, static_cast<char>(direction),
               static_cast<int>(head.size()), head.data(), head.size() < text.size() ? " ..." : "");
  std::fflush(trace.file);
}

#else

void trace_devtools_message(TraceDirection, std::string_view) {}

#endif

}  // namespace dornavik::shell::chromium
