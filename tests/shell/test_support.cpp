#include "test_support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace dornavik::test_support {

ChildEnd run_in_child(const std::function<void()>& body, int limit_seconds) {
  int err[2];
  if (::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(err[0]);
    ::dup2(err[1], STDERR_FILENO);
    ::close(err[1]);
    body();
    std::_Exit(0);
  }
  ::close(err[1]);
  ChildEnd end;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  bool killed = false;
  for (;;) {
    pollfd watch{err[0], POLLIN, 0};
    int ready = ::poll(&watch, 1, 200);
    if (ready > 0) {
      char buffer[4096];
      ssize_t got = ::read(err[0], buffer, sizeof buffer);
      if (got > 0) {
        end.error_output.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) break;
    }
    if (!killed && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  end.exited = WIFEXITED(status);
  end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return end;
}

TempFolder::TempFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("dornavik-shell-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& text, bool executable) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
  }
  if (executable) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

LocalHttpServer::LocalHttpServer(std::map<std::string, Page> pages) : pages_(std::move(pages)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 64);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string LocalHttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> LocalHttpServer::requested_paths() const {
  std::lock_guard guard(lock_);
  return requested_;
}

void LocalHttpServer::serve() {
  while (!stopping_) {
    pollfd watch{listener_, POLLIN, 0};
    if (::poll(&watch, 1, 100) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void LocalHttpServer::answer(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd watch{client, POLLIN, 0};
    if (::poll(&watch, 1, 2000) <= 0) return;
    ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  auto first_space = request.find(' ');
  auto second_space = request.find(' ', first_space + 1);
  std::string path = request.substr(first_space + 1, second_space - first_space - 1);
  {
    std::lock_guard guard(lock_);
    requested_.push_back(path);
  }
  auto page = pages_.find(path);
  std::string status = page == pages_.end() ? "404 Not Found" : "200 OK";
  Page body = page == pages_.end() ? Page{"text/plain", "not here"} : page->second;
  std::string location;
  if (body.content_type == "redirect") {
    status = "302 Found";
    location = "Location: " + body.body + "\r\n";
    body = Page{"text/plain", ""};
  }
  std::string answer = "HTTP/1.1 " + status + "\r\n" + location +
                       "Content-Type: " + body.content_type +
                       "\r\nContent-Length: " + std::to_string(body.body.size()) +
                       "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body.body;
  std::string_view rest = answer;
  while (!rest.empty()) {
    ssize_t sent = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
}

namespace {

int free_loopback_port() {
  int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

bool accepts(int port) {
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(client);
  return connected;
}

}  // namespace

UntrustedTlsServer::UntrustedTlsServer(const std::filesystem::path& folder) {
  const std::string key = (folder / "untrusted-key.pem").string();
  const std::string certificate = (folder / "untrusted-cert.pem").string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-keyout '" +
      key + "' -out '" + certificate + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    failure_ = "openssl could not make a certificate";
    return;
  }
  port_ = free_loopback_port();
  const std::string accept = "127.0.0.1:" + std::to_string(port_);
  pid_ = ::fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("openssl", "openssl", "s_server", "-www", "-accept", accept.c_str(), "-key",
             key.c_str(), "-cert", certificate.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  for (int tries = 0; tries < 200 && !accepts(port_); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!accepts(port_)) failure_ = "openssl s_server does not answer on " + accept;
}

UntrustedTlsServer::~UntrustedTlsServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace dornavik::test_support
