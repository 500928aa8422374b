// The platform's one write to standard error, under shell/log.hpp's log_line.
#pragma once

#include <string_view>

namespace dornavik::shell {

// Writes `bytes` with as few system calls as the platform allows (one where it can), bypassing
// any stdio buffer, so that a line written just before a fail-fast end is not lost and lines
// from several threads stay apart. A short write is continued; a failed one loses the rest.
void write_standard_error(std::string_view bytes);

}  // namespace dornavik::shell
