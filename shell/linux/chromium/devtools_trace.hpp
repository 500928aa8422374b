#pragma once

#include <string_view>

namespace dornavik::shell::chromium {

// Every DevTools message both ways, one line each, for finding what a stalled page waited for.
// Only a build configured with DORNAVIK_DEVTOOLS_TRACE=ON writes one (to the file its
// environment variable DORNAVIK_DEVTOOLS_TRACE names); in every other build these do nothing,
// so the program we ship reads no setting of its own and keeps no record of the page's calls.
enum class TraceDirection : char { sent = '>', received = '<' };

void trace_devtools_message(TraceDirection direction, std::string_view text);

}  // namespace dornavik::shell::chromium
