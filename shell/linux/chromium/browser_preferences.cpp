#include "shell/linux/chromium/browser_preferences.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace dornavik::shell::chromium {

namespace {

using nlohmann::json;

// Chromium's NetworkPredictionOptions: 2 is "never".
constexpr int kPredictionNever = 2;
// The browser's own file stays small; one far larger is not read, and is replaced.
constexpr std::uintmax_t kLargestRead = 64u << 20;

}  // namespace

std::filesystem::path preferences_file(const std::filesystem::path& user_data_folder) {
  return user_data_folder / "Default" / "Preferences";
}

std::string without_preloading(const std::string& text) {
  json preferences = json::parse(text, nullptr, false);
  if (!preferences.is_object()) preferences = json::object();
  json& net = preferences["net"];
  if (!net.is_object()) net = json::object();
  net["network_prediction_options"] = kPredictionNever;
  return preferences.dump();
}

std::expected<void, Error> switch_off_preloading(const std::filesystem::path& user_data_folder) {
  auto file = preferences_file(user_data_folder);
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return std::unexpected(Error{
        "cannot make " + file.parent_path().string() + ": " + error.message(), error.value()});
  }
  std::string text;
  auto size = std::filesystem::file_size(file, error);
  if (!error && size <= kLargestRead) {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string updated = without_preloading(text);
  if (updated == text) return {};
  auto written = file;
  written += ".dornavik";
  {
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << updated;
    if (!out.flush()) return std::unexpected(Error{"cannot write " + written.string()});
  }
  std::filesystem::rename(written, file, error);
  if (error) {
    std::filesystem::remove(written, error);
    return std::unexpected(Error{"cannot replace " + file.string(), error.value()});
  }
  return {};
}

}  // namespace dornavik::shell::chromium
