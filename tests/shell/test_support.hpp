// Helpers shared by the shell's tests: a window's record, a child process whose end is observed,
// a temporary folder, a tiny HTTP server for pages, and a TLS server nothing trusts.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/window_settings.hpp"
#include "src/main_window.hpp"

namespace dornavik::test_support {

// A window's record with what the program gives every window (its window class and browser
// arguments); the test fills in the rest it cares about.
inline shell::WindowSettings window_settings(std::string label, std::string start_address) {
  shell::WindowSettings settings;
  settings.label = std::move(label);
  settings.window_class = std::string(program::kWindowClass);
  settings.start_address = std::move(start_address);
  settings.additional_browser_arguments = std::string(program::kBrowserArguments);
  return settings;
}

struct ChildEnd {
  bool exited = false;  // false: ended by a signal
  int code = -1;        // exit status, or the signal number
  std::string error_output;
};

// Runs `body` in a forked child and reports how the child ended and what it wrote on standard
// error. A child still running after `limit_seconds` is killed, so a hang shows as a failure.
ChildEnd run_in_child(const std::function<void()>& body, int limit_seconds = 120);

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& text,
                bool executable = false);
std::string read_file(const std::filesystem::path& path);

// Serves fixed pages on 127.0.0.1 and remembers every path asked for.
class LocalHttpServer {
 public:
  struct Page {
    std::string content_type;  // "redirect": a 302 to the address in `body`
    std::string body;
  };
  explicit LocalHttpServer(std::map<std::string, Page> pages);
  ~LocalHttpServer();

  int port() const { return port_; }
  std::string origin() const;
  std::vector<std::string> requested_paths() const;

 private:
  void serve();
  void answer(int client);

  std::map<std::string, Page> pages_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::vector<std::string> requested_;
};

// openssl's own TLS test server on 127.0.0.1, over a certificate made for it in `folder` that
// nothing trusts; it answers every GET with a status page.
class UntrustedTlsServer {
 public:
  explicit UntrustedTlsServer(const std::filesystem::path& folder);
  ~UntrustedTlsServer();
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

  int port() const { return port_; }
  // Empty when openssl could not be started; the reason otherwise.
  const std::string& failure() const { return failure_; }

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string failure_;
};

}  // namespace dornavik::test_support
