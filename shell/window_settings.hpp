// The one record a host reads to make a window with its web view: built whole by the shell from
// the program's set-up step and handed to the host in one call, never copied field by field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/context.hpp"
#include "shell/folder_path.hpp"

namespace dornavik::shell {

// How the web view itself behaves. Every row is applied by the host through whatever its
// engine offers; a value the engine cannot give refuses the window at start, or, where no
// engine offers a way at all, is named at start (the Linux host's table of rows is
// shell/linux/chromium/window_record_check.cpp).
struct WebviewSettings {
  bool visible = true;
  bool status_bar = false;
  bool default_context_menus = true;
  bool developer_tools = false;
  bool zoom_control = false;
  bool pinch_zoom = false;
  bool scripts = true;
  bool browser_accelerator_keys = true;
  bool general_autofill = true;
  bool password_autosave = false;
  bool swipe_navigation = false;
  bool non_client_region_support = true;
  bool file_drop = true;
  friend bool operator==(const WebviewSettings&, const WebviewSettings&) = default;
};

struct WindowSettings {
  std::string label;
  std::string title;
  // Native window class name on platforms that have such a thing.
  std::string window_class;
  // Client area, logical pixels (multiplied by the primary display's scale factor).
  double width = 800, height = 600;
  std::optional<std::pair<double, double>> min_size;
  std::optional<config::IconImage> icon;
  std::string start_address;
  WebviewSettings webview;
  // Command-line text in the form WebView2 takes it.
  std::string additional_browser_arguments;
  // Prepared profile folder; absent when none could be chosen (the runtime then uses its own).
  std::optional<FolderPath> data_folder;
  // Run before the page's scripts in the top-level document only, in this order.
  std::vector<std::string> scripts;
  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

}  // namespace dornavik::shell
