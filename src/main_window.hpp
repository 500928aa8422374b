// The one window of the program and the set-up step that creates it.
#pragma once

#include <expected>
#include <string_view>

#include "shell/app.hpp"

namespace dornavik::program {

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Dornavik";
inline constexpr double kInnerWidth = 1200;
inline constexpr double kInnerHeight = 820;
inline constexpr double kMinInnerWidth = 380;
inline constexpr double kMinInnerHeight = 600;

// Run once by the shell when its loop is ready. Keeps no reference to the window: the shell's
// window manager owns it under its label.
std::expected<void, shell::Error> set_up_main_window(shell::AppHandle app);

}  // namespace dornavik::program
