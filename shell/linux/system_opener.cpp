#include "shell/linux/system_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace dornavik::shell::linux_platform {

namespace {

Error os_error(int code, std::string_view what) {
  return Error{std::string(what) + ": " + std::strerror(code), code};
}

// A real directory, not a symbolic link to one.
bool is_directory(std::string_view address) {
  struct stat info {};
  std::string path(address);
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<std::vector<std::string>> handler_commands(std::string_view address,
                                                       std::optional<std::string_view> program) {
  if (program) return {{std::string(*program), std::string(address)}};
  std::string target(address);
  if (is_directory(address)) {
    // The file manager is the desktop's handler for folders; an absolute path names the same
    // folder whatever the handler's working directory is.
    std::error_code error;
    auto absolute = std::filesystem::absolute(std::filesystem::path(target), error);
    if (!error) target = absolute.lexically_normal().string();
  }
  return {{"xdg-open", target}, {"gio", "open", target}};
}

std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(Error{"nothing to start", EINVAL});
  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  for (auto& argument : copies) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(os_error(errno, "pipe"));
  pid_t child = ::fork();
  if (child < 0) {
    int saved = errno;
    ::close(report[0]);
    ::close(report[1]);
    return std::unexpected(os_error(saved, "fork"));
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int saved = errno;
      (void)!::write(report[1], &saved, sizeof saved);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execvp(pointers[0], pointers.data());
    int saved = errno;
    (void)!::write(report[1], &saved, sizeof saved);
    ::_exit(127);
  }
  ::close(report[1]);
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int code = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof code)) {
    return std::unexpected(os_error(code, "cannot start " + argv.front()));
  }
  return {};
}

std::expected<void, Error> SystemOpener::open(std::string_view address,
                                              std::optional<std::string_view> program) {
  if (address.find('\0') != std::string_view::npos) {
    return std::unexpected(Error{"the address holds a NUL character", EINVAL});
  }
  // xdg-open reads a leading "-" as one of its options and has no "--" to stop that.
  if (!program && address.starts_with('-')) {
    return std::unexpected(Error{"the address starts with \"-\"", EINVAL});
  }
  std::expected<void, Error> result = std::unexpected(Error{"no handler could be started", ENOENT});
  for (const auto& command : handler_commands(address, program)) {
    result = spawn_detached(command);
    // Only a missing handler moves on to the next; any other failure is the answer.
    if (result || result.error().code != ENOENT) return result;
  }
  return result;
}

}  // namespace dornavik::shell::linux_platform
