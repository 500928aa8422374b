#include "shell/linux/chromium/host_settings.hpp"

#include <cstdlib>

namespace dornavik::shell::chromium {

namespace {

std::optional<std::filesystem::path> non_empty_path(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return std::filesystem::path(*text);
}

}  // namespace

HostSettings read_host_settings(const EnvironmentReader& environment) {
  HostSettings settings;
  settings.additional_browser_arguments =
      environment("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS").value_or("");
  settings.browser_executable_folder =
      non_empty_path(environment("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"));
  settings.user_data_folder = non_empty_path(environment("WEBVIEW2_USER_DATA_FOLDER"));
  auto headless = environment("WEBVIEW2_HEADLESS");
  settings.headless = headless && (*headless == "1" || *headless == "true");
  return settings;
}

HostSettings read_host_settings() {
  return read_host_settings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      current.push_back('"');
      in_argument = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_argument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_argument) arguments.push_back(std::move(current));
      current.clear();
      in_argument = false;
    } else {
      current.push_back(c);
      in_argument = true;
    }
  }
  if (in_argument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace dornavik::shell::chromium
