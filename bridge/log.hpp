// How the bridge tells the person at the terminal something without knowing where lines go:
// the shell that holds the bridge passes its own log function in.
#pragma once

#include <functional>
#include <string_view>

namespace dornavik::bridge {

// Takes one line, without its line break. Called from whichever thread the event happened on.
// An empty function drops the line.
using LogLine = std::function<void(std::string_view line)>;

}  // namespace dornavik::bridge
