// The shell's one policy, question by question: what it answers, which of the program's rules
// it asks, and what leaves for the system's handler through the new-window rule.
#include "shell/policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_names.hpp"

namespace dornavik::shell {
namespace {

using Handed = std::pair<std::string, bool>;  // the address the new-window rule got, the gesture

struct PolicyCase {
  const char* name;
  Question question;
  Answer answer;
  // The navigation rule was asked about this address (its serialisation).
  std::optional<std::string> navigation_asked = std::nullopt;
  // The new-window rule was asked about this address, with this gesture.
  std::optional<Handed> new_window_asked = std::nullopt;
  bool navigation_rule_says = true;
  bool hook_says = true;
  NewWindowAnswer new_window_rule_says = NewWindowAnswer::deny;
};
void PrintTo(const PolicyCase& c, std::ostream* out) {
  *out << c.name;
}

using question::Navigation;
constexpr bool kUser = true;
constexpr bool kScript = false;
// A request of the user's, with no position or size.
const WindowFeatures kClicked{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true};

const PolicyCase kCases[] = {
    // Top-level navigations: the program's rule decides, then the plugins' hooks.
    {"service page kept", Navigation{"https://dornavik.example/next"}, Answer::go_on,
     "https://dornavik.example/next"},
    {"rule refuses", Navigation{"https://elsewhere.example/"}, Answer::cancel,
     "https://elsewhere.example/", std::nullopt, false},
    {"hook refuses after the rule", Navigation{"https://dornavik.example/"}, Answer::cancel,
     "https://dornavik.example/", std::nullopt, true, false},
    {"unparseable web address cancelled unasked", Navigation{"https://exa mple.com/"},
     Answer::cancel},
    {"unparseable other scheme left to a launch question", Navigation{"x y:z", kUser, true},
     Answer::go_on},
    {"unparseable other scheme held without one", Navigation{"x y:z", kUser, false},
     Answer::cancel},
    {"data address stays in the web view", Navigation{"data:text/html,x"}, Answer::go_on,
     "data:text/html,x"},
    {"mailto left to the launch question", Navigation{"mailto:a@example.com", kUser, true},
     Answer::go_on, "mailto:a@example.com"},
    {"mailto held when no launch question follows", Navigation{"mailto:a@example.com", kUser},
     Answer::cancel, "mailto:a@example.com", Handed{"mailto:a@example.com", kUser}},
    // Frames: kept when the web view shows the scheme; otherwise held and put to the new-window
    // rule, never to the navigation rule.
    {"frame to another site stays in the frame",
     question::FrameNavigation{"https://elsewhere.example/", kScript}, Answer::go_on},
    {"frame to about:blank", question::FrameNavigation{"about:blank", kScript}, Answer::go_on},
    {"frame to ms-settings held", question::FrameNavigation{"ms-settings:privacy", kUser},
     Answer::cancel, std::nullopt, Handed{"ms-settings:privacy", kUser}},
    {"frame to an unreadable address held", question::FrameNavigation{"x y:z", kUser},
     Answer::cancel},
    // Launches to the system: always cancelled; the new-window rule alone may hand them out.
    {"tel launch by a script", question::SchemeLaunch{"tel:+905551112233", kScript}, Answer::cancel,
     std::nullopt, Handed{"tel:+905551112233", kScript}},
    {"ms-msdt launch by the user", question::SchemeLaunch{"ms-msdt:/id", kUser}, Answer::cancel,
     std::nullopt, Handed{"ms-msdt:/id", kUser}},
    {"unparseable launch", question::SchemeLaunch{"x y:z", kUser}, Answer::cancel},
    // Speculative loads: every one failed, the service host's own included; nothing handed out
    // and no rule asked.
    {"prefetch of the service host", question::SpeculativeLoad{"https://dornavik.example/next"},
     Answer::cancel},
    {"prefetch of another site", question::SpeculativeLoad{"https://elsewhere.example/"},
     Answer::cancel},
    {"prefetch of a sub-domain", question::SpeculativeLoad{"https://sub.dornavik.example/"},
     Answer::cancel},
    {"prefetch of an unparseable address", question::SpeculativeLoad{"https://exa mple/"},
     Answer::cancel},
    {"speculative load of another scheme", question::SpeculativeLoad{"data:text/html,x"},
     Answer::cancel},
    // New windows: the program's rule, with the features as given.
    {"new window denied", question::NewWindow{"https://elsewhere.example/", kClicked},
     Answer::cancel, std::nullopt, Handed{"https://elsewhere.example/", kUser}},
    {"new window allowed", question::NewWindow{"about:blank", {}}, Answer::go_on, std::nullopt,
     Handed{"about:blank", kScript}, true, true, NewWindowAnswer::allow},
    {"new window of an unparseable address", question::NewWindow{"http://exa mple/", {}},
     Answer::cancel},
    // What the engine cannot be trusted with, and what is left to it.
    {"certificate error on the service host",
     question::CertificateError{"https://dornavik.example/app.html"}, Answer::cancel},
    {"certificate error of a frame elsewhere",
     question::CertificateError{"https://elsewhere.example/"}, Answer::cancel},
    {"download", question::Download{"https://dornavik.example/file.zip"}, Answer::runtime_default},
    {"camera",
     question::PermissionRequest{"https://dornavik.example", question::Permission::camera},
     Answer::runtime_default},
    {"microphone",
     question::PermissionRequest{"https://dornavik.example", question::Permission::microphone},
     Answer::runtime_default},
    {"location",
     question::PermissionRequest{"https://dornavik.example", question::Permission::location},
     Answer::runtime_default},
    {"notifications",
     question::PermissionRequest{"https://dornavik.example", question::Permission::notifications},
     Answer::runtime_default},
    {"clipboard",
     question::PermissionRequest{"https://dornavik.example", question::Permission::clipboard},
     Answer::runtime_default},
    {"other permission",
     question::PermissionRequest{"https://elsewhere.example", question::Permission::other},
     Answer::runtime_default},
    {"HTTP authentication",
     question::Authentication{"https://dornavik.example/",
                              question::Credentials::http_authentication},
     Answer::runtime_default},
    {"client certificate",
     question::Authentication{"https://dornavik.example/",
                              question::Credentials::client_certificate},
     Answer::runtime_default},
};

class ShellPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(ShellPolicy, AnswersAndAsksTheProgramsRulesAsItsTableSays) {
  const PolicyCase& c = GetParam();
  std::vector<std::string> navigation_asked;
  std::vector<Handed> new_window_asked;
  Policy policy(PolicyRules{
      .navigation =
          [&](const url::Url& address) {
            navigation_asked.emplace_back(address.href());
            return c.navigation_rule_says;
          },
      .new_window =
          [&](const url::Url& address, const WindowFeatures& features) {
            new_window_asked.emplace_back(address.href(), features.user_gesture);
            return c.new_window_rule_says;
          },
      .navigation_hooks = [&](const url::Url&) { return c.hook_says; },
  });
  EXPECT_EQ(policy.answer(c.question), c.answer);
  std::vector<std::string> expected_navigation;
  if (c.navigation_asked) expected_navigation.push_back(*c.navigation_asked);
  EXPECT_EQ(navigation_asked, expected_navigation);
  std::vector<Handed> expected_new_window;
  if (c.new_window_asked) expected_new_window.push_back(*c.new_window_asked);
  EXPECT_EQ(new_window_asked, expected_new_window);
}

INSTANTIATE_TEST_SUITE_P(Questions, ShellPolicy, ::testing::ValuesIn(kCases),
                         [](const auto& named) {
                           return test_support::case_name(named.index, named.param.name);
                         });

// Without the program's rules, the engine does as it would: navigations go on, windows open.
TEST(ShellPolicyWithoutRules, LetsNavigationsGoOnAndWindowsOpen) {
  Policy policy(PolicyRules{});
  EXPECT_EQ(policy.answer(Navigation{"https://elsewhere.example/", kUser, true}), Answer::go_on);
  EXPECT_EQ(policy.answer(question::NewWindow{"https://elsewhere.example/", {}}), Answer::go_on);
  EXPECT_EQ(policy.answer(question::SchemeLaunch{"tel:1", kUser}), Answer::cancel);
}

}  // namespace
}  // namespace dornavik::shell
