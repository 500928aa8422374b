// The two input lists the URL benchmarks share: a list of real-world addresses (one a line) and
// the inputs of the WHATWG URL test data with their bases.
#pragma once

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace dornavik_bench {

struct UrlCase {
  std::string input;
  std::optional<std::string> base;
};

inline std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// One address a line; a leading byte-order mark and empty lines are dropped.
inline std::vector<UrlCase> load_url_list(const std::string& path) {
  std::string text = read_file(path);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<UrlCase> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back({std::move(line), std::nullopt});
  }
  return out;
}

// Every input of urltestdata.json, with its base when it has one.
inline std::vector<UrlCase> load_url_test_data(const std::string& path) {
  const std::string text = read_file(path);
  std::vector<UrlCase> out;
  const auto data = nlohmann::json::parse(text, nullptr, false);
  if (!data.is_array()) return out;
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    UrlCase item{c.at("input").get<std::string>(), std::nullopt};
    if (c.at("base").is_string()) item.base = c.at("base").get<std::string>();
    out.push_back(std::move(item));
  }
  return out;
}

// The real-world list: the path given, else $DORNAVIK_URL_LIST; empty when neither is set.
inline std::string url_list_path(const char* given) {
  if (given != nullptr && *given != '\0') return given;
  const char* env = std::getenv("DORNAVIK_URL_LIST");
  return env != nullptr ? env : "";
}

}  // namespace dornavik_bench
