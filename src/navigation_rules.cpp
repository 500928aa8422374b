#include "src/navigation_rules.hpp"

#include <optional>

#include "shell/external_schemes.hpp"

namespace dornavik::program {

namespace {

// The serialisation goes out, not the text the page wrote: the system sees the address as the
// window would have loaded it. What the system answers is not the rules' business: the window
// stays where it is either way, and the program shows nothing of its own.
void hand_out(const url::Url& url, shell::Opener& opener) {
  static_cast<void>(opener.open(url.href(), std::nullopt));
}

}  // namespace

bool decide_navigation(const url::Url& url, std::string_view service_host, shell::Opener& opener) {
  // Other schemes (about:, data:, mailto:, file:, ...) are the web view's to handle.
  if (!url::is_web_scheme(url.scheme())) {
    return true;
  }
  // The parse has already lower-cased the host, so exact bytes are the right comparison: a
  // sub-domain or the host written with a trailing dot is another site.
  if (const auto host = url.host(); host && *host == service_host) {
    return true;
  }
  hand_out(url, opener);
  return false;
}

shell::NewWindowAnswer decide_new_window(const url::Url& url, const shell::WindowFeatures& features,
                                         shell::Opener& opener) {
  // As a pop-up blocker would: a script acting on its own hands nothing out. And only plain web,
  // mail and telephone addresses leave at all; the system's other handlers are no page's to call.
  if (features.user_gesture && shell::is_handed_out_scheme(url.scheme())) hand_out(url, opener);
  return shell::NewWindowAnswer::deny;
}

}  // namespace dornavik::program
