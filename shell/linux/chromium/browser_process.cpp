#include "shell/linux/chromium/browser_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <utility>

#include "chromium_browser_switches.hpp"

namespace dornavik::shell::chromium {

namespace {

constexpr std::string_view kBrowserNames[] = {"chromium", "chromium-browser"};

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// A descriptor numbered above the ones the child rearranges, so that moving ours into 3 and 4
// never overwrites the other.
int high_descriptor(int fd) {
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

// Chromium reads only the last of a repeated switch, so a caller's own values of a list switch
// (the tests point the service host at a local port) are folded into ours, which come first.
void merge_list_switch(std::vector<std::string>& arguments, std::string_view name,
                       std::string_view ours, std::string_view separator) {
  std::string merged(ours);
  std::erase_if(arguments, [&](const std::string& argument) {
    if (!argument.starts_with(name)) return false;
    auto theirs = std::string_view(argument).substr(name.size());
    if (!theirs.empty()) merged += std::string(separator) + std::string(theirs);
    return true;
  });
  arguments.push_back(std::string(name) + merged);
}

}  // namespace

std::expected<std::filesystem::path, Error> find_browser(const HostSettings& settings,
                                                         std::string_view path_variable) {
  if (settings.browser_executable_folder) {
    for (auto name : kBrowserNames) {
      auto candidate = *settings.browser_executable_folder / name;
      if (is_executable_file(candidate)) return candidate;
    }
    return std::unexpected(Error{std::string(kMissingRuntime)});
  }
  for (auto name : kBrowserNames) {
    std::string_view rest = path_variable;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (folder.empty()) continue;
      auto candidate = std::filesystem::path(folder) / name;
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return std::unexpected(Error{std::string(kMissingRuntime)});
}

bool profile_in_use(const std::filesystem::path& user_data_folder) {
  // The lock is a symbolic link to "<host name>-<process id>".
  std::error_code error;
  auto target = std::filesystem::read_symlink(user_data_folder / "SingletonLock", error);
  if (error) return false;
  std::string text = target.string();
  auto dash = text.rfind('-');
  if (dash == std::string::npos) return false;
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || text.substr(0, dash) != host) return false;
  pid_t pid = 0;
  auto digits = std::string_view(text).substr(dash + 1);
  auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (failed != std::errc() || end != digits.data() + digits.size() || pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool may_have_service_workers(const std::optional<std::filesystem::path>& user_data_folder) {
  if (!user_data_folder) return true;
  std::error_code error;
  bool exists = std::filesystem::exists(*user_data_folder / "Default" / "Service Worker", error);
  return exists || error;
}

std::vector<std::string> browser_arguments(const LaunchOptions& options) {
  std::vector<std::string> arguments;
  // The fixed switches are a text file of their own (browser_switches.txt), shared with the
  // suites and the benchmark that start bare browsers.
  for (std::string_view rest = text::browser_switches; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && !line.starts_with('#')) arguments.emplace_back(line);
  }
  arguments.push_back("--window-size=" + std::to_string(options.width) + "," +
                      std::to_string(options.height));
  if (options.user_data_folder) {
    arguments.push_back("--user-data-dir=" + options.user_data_folder->string());
  }
  // Chromium's sandbox refuses to start as root.
  if (options.as_root) arguments.emplace_back("--no-sandbox");
  if (options.headless) {
    arguments.emplace_back("--headless=new");
  } else {
    // A window of its own without tabs or address bar; the start address follows once the
    // scripts and the rules are in place, so that the first document has them too.
    arguments.emplace_back("--app=data:text/html,");
  }
  for (auto& argument : split_command_line(options.webview_arguments)) {
    arguments.push_back(std::move(argument));
  }
  for (auto& argument : split_command_line(options.platform_arguments)) {
    arguments.push_back(std::move(argument));
  }
  // Nothing loads ahead of the user: a prefetched or prerendered document commits without the
  // request the navigation rule decides on.
  merge_list_switch(arguments, "--disable-features=", kDisabledFeatures, ",");
  // The first rule wins: the ipc host resolves nowhere, so a request the shell fails to
  // intercept reaches no local port.
  merge_list_switch(arguments, "--host-resolver-rules=", kIpcResolverRule, ", ");
  if (options.headless) arguments.emplace_back("about:blank");
  return arguments;
}

std::expected<BrowserProcess, Error> BrowserProcess::start(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
  int commands[2];  // we write [1], the browser reads [0] as its descriptor 3
  int output[2];    // the browser writes [1] as its descriptor 4, we read [0]
  if (::pipe2(commands, O_CLOEXEC) != 0) {
    return std::unexpected(
        Error{std::string("cannot create the browser pipe: ") + std::strerror(errno)});
  }
  if (::pipe2(output, O_CLOEXEC) != 0) {
    int saved = errno;
    ::close(commands[0]);
    ::close(commands[1]);
    return std::unexpected(
        Error{std::string("cannot create the browser pipe: ") + std::strerror(saved)});
  }
  int child_in = high_descriptor(commands[0]);
  int child_out = high_descriptor(output[1]);
  int ours_out = commands[1];
  int ours_in = output[0];

  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::string path = executable.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> copies = arguments;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) {
    int saved = errno;
    for (int fd : {child_in, child_out, ours_out, ours_in}) ::close(fd);
    return std::unexpected(Error{std::string("cannot start the browser: ") + std::strerror(saved)});
  }
  if (pid == 0) {
    // The browser ends with the shell, even when the shell ends without clean-up.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(child_in, 3) < 0 || ::dup2(child_out, 4) < 0) ::_exit(127);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(child_in);
  ::close(child_out);
  return BrowserProcess(pid, ours_out, ours_in);
}

BrowserProcess::BrowserProcess(BrowserProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      to_browser_(std::exchange(other.to_browser_, -1)),
      from_browser_(std::exchange(other.from_browser_, -1)) {}

BrowserProcess::~BrowserProcess() {
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  end(std::chrono::milliseconds(0));
}

int BrowserProcess::take_to_browser() {
  return std::exchange(to_browser_, -1);
}
int BrowserProcess::take_from_browser() {
  return std::exchange(from_browser_, -1);
}

void BrowserProcess::end(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) {
      pid_ = -1;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace dornavik::shell::chromium
