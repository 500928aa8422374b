// The shell's one way of telling the person at the terminal something: a line on standard error.
#pragma once

#include <string_view>

namespace dornavik::shell {

// Writes `text` as one line on standard error (line breaks inside it become spaces), whole, so
// that lines from several threads never interleave. Never fails: a lost line is not an error.
void log_line(std::string_view text);

}  // namespace dornavik::shell
