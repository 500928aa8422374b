// Handing addresses to the Windows shell, which opens them with the user's default program.
#pragma once

#include <optional>
#include <string_view>

#include "shell/opener.hpp"

namespace dornavik::shell::win32 {

// The scheme of `address` in lower case, as a URL parser reads it; absent when the text does not
// begin with one (a path, a bare name).
std::optional<std::string> address_scheme(std::string_view address);

// A folder (a real one, not a link to one) is shown in the file manager; a web, mail or telephone
// address goes to ShellExecuteExW; anything else is refused, since the system's handlers for
// other schemes and for bare paths can start programs.
class SystemOpener final : public Opener {
 public:
  std::expected<void, Error> open(std::string_view address,
                                  std::optional<std::string_view> program) override;
};

}  // namespace dornavik::shell::win32
