// Ending the process when start-up cannot go on.
#pragma once

#include <string_view>

namespace dornavik::shell {

// The exit status of a fail-fast end, chosen apart from the loop's own codes so that a parent
// process can tell a start-up failure from a normal end.
inline constexpr int kFailFastExitCode = 70;

// Writes `report` as one line on standard error (line breaks inside it become spaces) and ends
// the process at once: no destructors, no atexit handlers, no flushing of other streams.
[[noreturn]] void fail_fast(std::string_view report);

}  // namespace dornavik::shell
