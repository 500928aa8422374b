// Prints the composed bridge scripts as one JSON object, for the browser tests:
//   print_scripts [--invoke-key K] [--window-label L] [--webview-label L] [--scheme S]
//                 [--link-click] [--freeze-prototype]
// {"initialization": [...], "ipc_object": "..."}
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/scripts.hpp"

int main(int argc, char** argv) {
  std::string invoke_key = "test-invoke-key";
  std::string window_label = "main";
  std::string webview_label = "main";
  std::string scheme = "http";
  bool link_click = false;
  bool freeze_prototype = false;

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--link-click") {
      link_click = true;
    } else if (arg == "--freeze-prototype") {
      freeze_prototype = true;
    } else if (arg == "--invoke-key" && has_value) {
      invoke_key = args[++i];
    } else if (arg == "--window-label" && has_value) {
      window_label = args[++i];
    } else if (arg == "--webview-label" && has_value) {
      webview_label = args[++i];
    } else if (arg == "--scheme" && has_value) {
      scheme = args[++i];
    } else {
      std::cerr << "print_scripts: unknown or incomplete argument " << arg << '\n';
      return 2;
    }
  }

  const std::string transport = dornavik::bridge::transport_script(invoke_key);
  const dornavik::bridge::ScriptInputs inputs{
      .window_label = window_label,
      .webview_label = webview_label,
      .freeze_prototype = freeze_prototype,
      .inject_link_click_script = link_click,
      .custom_protocol_scheme = scheme,
      .transport_script = transport,
  };
  const nlohmann::json out = {
      {"initialization", dornavik::bridge::initialization_scripts(inputs)},
      {"ipc_object", std::string(dornavik::bridge::ipc_object_script())},
      {"ipc_by_messages", std::string(dornavik::bridge::ipc_by_messages_script())},
  };
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return 0;
}
