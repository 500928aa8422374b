#include "shell/linux/data_home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace dornavik::shell::linux_platform {

namespace {

std::optional<std::filesystem::path> home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> data_home(const EnvironmentReader& environment) {
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  std::optional<std::filesystem::path> home;
  if (auto text = environment("HOME"); text && !text->empty() && text->front() == '/') {
    home = std::filesystem::path(*text);
  } else {
    home = home_from_user_database();
  }
  if (!home) return std::nullopt;
  return *home / ".local" / "share";
}

std::optional<std::filesystem::path> data_home() {
  return data_home([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace dornavik::shell::linux_platform
