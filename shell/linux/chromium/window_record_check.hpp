// Which rows of the window record this host honours, and how. Every field of WindowSettings
// (shell/window_settings.hpp) has one row: applied through a switch, a DevTools call or the
// browser's own behaviour, refused at start, or, where the browser offers no way and the
// program's own record asks for it, named as left to the browser. Nothing is dropped unsaid.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/error.hpp"
#include "shell/window_settings.hpp"

namespace dornavik::shell::chromium {

// What the host does with one field's value in a given record.
enum class FieldAnswer {
  applied,          // put into effect (a switch, a DevTools call, or what the browser does anyway)
  refused,          // the window is not made: the host cannot give that value
  left_to_browser,  // no way to honour it exists; the browser's own behaviour stays, said at start
};

struct FieldVerdict {
  std::string_view field;
  FieldAnswer answer;
  // How the value is applied, why it is refused, or what the browser does instead.
  std::string_view reason;
};

// One verdict per field of the record, in the record's order.
std::vector<FieldVerdict> judge_window_record(const WindowSettings& settings);

// The first refusal as the start's error: "the Linux host cannot honour <field>: <reason>".
// Otherwise the fields left to the browser, for the one line the host writes at start (empty
// when there are none).
std::expected<std::vector<FieldVerdict>, Error> check_window_record(const WindowSettings& settings);

// The line naming what is left to the browser, or empty.
std::string left_to_browser_line(const std::vector<FieldVerdict>& left);

}  // namespace dornavik::shell::chromium
