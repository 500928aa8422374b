// A platform played by the test: windows that only record what they were made with, a data
// folder of the test's choosing, a runtime that is there or not, and a recording opener.
#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/event_loop.hpp"
#include "shell/host.hpp"
#include "shell/profile_folder.hpp"
#include "tests/support/recording_opener.hpp"
#include "tests/support/recording_webview.hpp"

namespace dornavik::test_support {

class FakeWindow : public shell::Window {
 public:
  explicit FakeWindow(std::string label)
      : label_(label), webview_(std::make_shared<RecordingWebview>(label, label)) {}
  std::string_view label() const override { return label_; }
  std::shared_ptr<bridge::WebviewPort> webview() override { return webview_; }
  void close() override {}
  std::shared_ptr<RecordingWebview> recording() { return webview_; }

 private:
  std::string label_;
  std::shared_ptr<RecordingWebview> webview_;
};

struct CreatedWindow {
  shell::WindowSettings settings;
  shell::WebviewHandlers handlers;
  std::shared_ptr<FakeWindow> window;
};

class FakeHost : public shell::Host {
 public:
  std::expected<std::shared_ptr<shell::Window>, shell::Error> create_window(
      shell::WindowSettings settings, shell::WebviewHandlers handlers) override {
    if (fail) return std::unexpected(shell::Error{"no window today"});
    auto window = std::make_shared<FakeWindow>(settings.label);
    created.push_back({std::move(settings), std::move(handlers), window});
    return window;
  }
  void shutdown() override { ++shutdowns; }

  std::vector<CreatedWindow> created;
  bool fail = false;
  int shutdowns = 0;
};

// Keeps what it makes reachable after the shell took ownership: the platform lives as long as
// the application, so `host` and `opener` stay valid while a test inspects them.
class FakePlatform : public shell::Platform {
 public:
  explicit FakePlatform(std::optional<std::filesystem::path> data_folder)
      : data_folder_(std::move(data_folder)) {}

  // The standard library's random device, unless a test makes the source fail as the system's
  // can.
  std::ptrdiff_t read_random(void* buffer, std::size_t size) override {
    if (random_error != 0) {
      errno = random_error;
      return -1;
    }
    std::random_device device;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(device());
    return static_cast<std::ptrdiff_t>(size);
  }
  std::expected<void, std::string> run_on_named_thread(std::string_view, std::size_t,
                                                       std::function<void()> work) override {
    std::thread thread(std::move(work));
    thread.join();
    return {};
  }
  std::expected<shell::LoopAndHost, shell::Error> make_loop_and_host() override {
    auto made = std::make_unique<FakeHost>();
    host = made.get();
    return shell::LoopAndHost{std::make_unique<shell::TaskQueueLoop>(), std::move(made)};
  }
  void declare_dpi_awareness() override { ++dpi_declarations; }
  std::optional<config::IconImage> default_window_icon() override { return icon; }
  std::optional<std::filesystem::path> local_data_folder() override { return data_folder_; }
  std::expected<std::filesystem::path, shell::Error> prepare_profile_folder(
      const std::filesystem::path& folder) override {
    prepared.push_back(folder);
    return shell::prepare_profile_folder(folder);
  }
  shell::RuntimeCheck check_webview_runtime() override {
    ++runtime_checks;
    return runtime_installed ? shell::RuntimeCheck{.found = "1.0.0"} : shell::RuntimeCheck{};
  }
  void report_missing_runtime() override { ++missing_runtime_reports; }
  std::shared_ptr<shell::Opener> make_opener() override { return opener; }

  FakeHost* host = nullptr;
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::optional<config::IconImage> icon;
  bool runtime_installed = true;
  int random_error = 0;  // an errno value: the random source fails with it
  int runtime_checks = 0;
  int missing_runtime_reports = 0;
  int dpi_declarations = 0;
  std::vector<std::filesystem::path> prepared;

 private:
  std::optional<std::filesystem::path> data_folder_;
};

}  // namespace dornavik::test_support
