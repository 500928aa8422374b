// The Linux system opener: the desktop's default handler, started without a shell.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/opener.hpp"

namespace dornavik::shell::linux_platform {

// The programs tried in turn for an address, each as an argument vector: the address is one
// argument of its own, never text for a shell to read.
std::vector<std::vector<std::string>> handler_commands(std::string_view address,
                                                       std::optional<std::string_view> program);

// Starts `argv[0]` found on PATH, detached (the opened program is never waited for and never
// left a zombie). Returns once the program has been started or has failed to start.
std::expected<void, Error> spawn_detached(const std::vector<std::string>& argv);

class SystemOpener final : public Opener {
 public:
  std::expected<void, Error> open(std::string_view address,
                                  std::optional<std::string_view> program) override;
};

}  // namespace dornavik::shell::linux_platform
