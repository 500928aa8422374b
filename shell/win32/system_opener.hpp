// Handing addresses to the Windows shell, which opens them with the user's default program.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "shell/host.hpp"
#include "shell/opener.hpp"

namespace dornavik::shell::win32 {

// The scheme of `address` in lower case, as a URL parser reads it; absent when the text does not
// begin with one (a path, a bare name).
std::optional<std::string> address_scheme(std::string_view address);

// A folder (a real one, not a link to one) is shown in the file manager; a web, mail or telephone
// address goes to ShellExecuteExW; anything else is refused, since the system's handlers for
// other schemes and for bare paths can start programs.
//
// The checks are made at once; the hand-out itself runs on `later` when one is given (the loop's
// post), so that a call from inside a web view's event returns before the system is asked, and
// the system shows no error dialog of its own for an address it cannot open.
class SystemOpener final : public Opener {
 public:
  explicit SystemOpener(PostTask later = {}) : later_(std::move(later)) {}
  std::expected<void, Error> open(std::string_view address,
                                  std::optional<std::string_view> program) override;

 private:
  std::expected<void, Error> hand_out(std::function<std::expected<void, Error>()> work);
  PostTask later_;
};

}  // namespace dornavik::shell::win32
