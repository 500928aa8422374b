// Reads one JSON text of the browser, quickly when it is large.
//
// A paused request carries its body twice (as text and as base64), and those two strings are
// nearly all of a large message. A general JSON lexer spends about 13 ns a byte on them, so one
// 256 KiB body costs 8 ms of the thread that reads the pipe (the event loop's), and every message
// behind it waits. Long strings that need no decoding (printable ASCII, no escapes) are found with
// a plain scan instead, lifted out of the text and put back whole while the small rest is parsed:
// the result is the same value the lexer would have made, at a fraction of the time.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dornavik::shell::chromium {

// Strings shorter than this go through the lexer as they are: lifting them would not pay.
inline constexpr std::size_t kLiftStringsFrom = 4096;

// The value of `text`, or a discarded value when `text` is not one JSON text. `lift_from` is for
// tests, which lift every string to compare both ways.
nlohmann::json parse_message(std::string_view text, std::size_t lift_from = kLiftStringsFrom);

}  // namespace dornavik::shell::chromium
