#include "shell/policy.hpp"

#include <optional>

#include "shell/external_schemes.hpp"
#include "url/url.hpp"

namespace dornavik::shell {

Answer Policy::answer(const Question& question) const {
  return std::visit([this](const auto& asked) { return on(asked); }, question);
}

Answer Policy::on(const question::Navigation& asked) const {
  auto parsed = url::parse(asked.address);
  if (!parsed) {
    // Other schemes are the web view's to handle, unless nothing after this could stop the
    // engine handing one to the system.
    return names_web_scheme(asked.address) || !asked.launches_asked_apart ? Answer::cancel
                                                                          : Answer::go_on;
  }
  if (rules_.navigation && !rules_.navigation(*parsed)) return Answer::cancel;
  if (rules_.navigation_hooks && !rules_.navigation_hooks(*parsed)) return Answer::cancel;
  if (!asked.launches_asked_apart && !is_webview_own_scheme(parsed->scheme())) {
    put_to_new_window_rule(*parsed, asked.user_gesture);
    return Answer::cancel;
  }
  return Answer::go_on;
}

Answer Policy::on(const question::FrameNavigation& asked) const {
  auto parsed = url::parse(asked.address);
  // What the web view cannot read, it cannot show either.
  if (!parsed) return Answer::cancel;
  if (is_webview_own_scheme(parsed->scheme())) return Answer::go_on;
  put_to_new_window_rule(*parsed, asked.user_gesture);
  return Answer::cancel;
}

Answer Policy::on(const question::SchemeLaunch& asked) const {
  // Always cancelled: the engine's prompt would hand ms-msdt:, search-ms: and the like to the
  // system, which the opener itself refuses to do.
  if (auto parsed = url::parse(asked.address)) put_to_new_window_rule(*parsed, asked.user_gesture);
  return Answer::cancel;
}

Answer Policy::on(const question::NewWindow& asked) const {
  auto parsed = url::parse(asked.address);
  // No rule is asked about an address it could not be given.
  if (!parsed) return Answer::cancel;
  if (!rules_.new_window) return Answer::go_on;
  return rules_.new_window(*parsed, asked.features) == NewWindowAnswer::allow ? Answer::go_on
                                                                              : Answer::cancel;
}

void Policy::put_to_new_window_rule(const url::Url& address, bool user_gesture) const {
  if (!rules_.new_window) return;
  WindowFeatures features;
  features.user_gesture = user_gesture;
  static_cast<void>(rules_.new_window(address, features));
}

}  // namespace dornavik::shell
