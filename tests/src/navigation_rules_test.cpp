#include "src/navigation_rules.hpp"

#include "config/context.hpp"
#include "config/service_host.hpp"
#include "tests/support/recording_opener.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_names.hpp"

namespace dornavik::program {
namespace {

constexpr std::string_view kHost = "dornavik.example";

using test_support::RecordingOpener;

url::Url parsed(std::string_view text) {
  auto url = url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url.value_or(*url::parse("about:blank"));
}

struct NavigationCase {
  std::string_view address;
  bool follows;
  std::optional<std::string_view> handed_out;
};

const NavigationCase kNavigationCases[] = {
    // The start address, and every page of the service host whatever the scheme, port or rest.
    {"https://dornavik.example/app.html", true, std::nullopt},
    {"http://dornavik.example/other", true, std::nullopt},
    {"https://dornavik.example:8443/app.html", true, std::nullopt},
    {"http://dornavik.example:80/", true, std::nullopt},
    {"https://user:secret@dornavik.example/a?b=c#d", true, std::nullopt},
    // Upper case in scheme or host is normalised by the parse and stays.
    {"HTTPS://DORNAVIK.EXAMPLE/app.html", true, std::nullopt},
    {"Http://Dornavik.Example/x", true, std::nullopt},
    // Near misses of the service host are other sites.
    {"https://sub.dornavik.example/", false, "https://sub.dornavik.example/"},
    {"https://dornavik.example./app.html", false, "https://dornavik.example./app.html"},
    {"https://dornavik.example.evil.test/", false, "https://dornavik.example.evil.test/"},
    {"https://xdornavik.example/", false, "https://xdornavik.example/"},
    {"https://127.0.0.1/app.html", false, "https://127.0.0.1/app.html"},
    {"http://[::1]:8080/a", false, "http://[::1]:8080/a"},
    // The serialisation goes out, not the text: lower case, default port dropped, "/" path.
    {"HTTPS://Other.Example:443", false, "https://other.example/"},
    {"http://other.example:80/a b?x y", false, "http://other.example/a%20b?x%20y"},
    {"https://other.example:8443", false, "https://other.example:8443/"},
    // Other schemes are the web view's business.
    {"mailto:someone@dornavik.example", true, std::nullopt},
    {"tel:+3312345678", true, std::nullopt},
    {"data:text/html,hello", true, std::nullopt},
    {"about:blank", true, std::nullopt},
    {"file:///tmp/page.html", true, std::nullopt},
    {"ws://other.example/", true, std::nullopt},
    {"javascript:alert(1)", true, std::nullopt},
};

class DecideNavigation : public testing::TestWithParam<NavigationCase> {};

TEST_P(DecideNavigation, FollowsOrHandsOutWhateverTheOpenerSays) {
  const auto& c = GetParam();
  for (bool fail : {false, true}) {
    RecordingOpener opener(fail);
    EXPECT_EQ(decide_navigation(parsed(c.address), kHost, opener), c.follows)
        << c.address << (fail ? " (opener fails)" : "");
    if (c.handed_out) {
      EXPECT_EQ(opener.opened, std::vector<std::string>{std::string{*c.handed_out}});
    } else {
      EXPECT_EQ(opener.opened, std::vector<std::string>{});
    }
    EXPECT_FALSE(opener.with_program);
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, DecideNavigation, testing::ValuesIn(kNavigationCases),
                         [](const auto& test_case) {
                           return test_support::case_name(test_case.index, test_case.param.address);
                         });

TEST(DecideNavigationHost, ComparesWithTheHostItIsGiven) {
  RecordingOpener opener;
  EXPECT_TRUE(decide_navigation(parsed("https://app.dornavik.com/"), "app.dornavik.com", opener));
  EXPECT_FALSE(decide_navigation(parsed("https://dornavik.example/"), "app.dornavik.com", opener));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://dornavik.example/"});
}

// The window's first load passes through the rule like any other navigation.
TEST(DecideNavigationStart, TheStartAddressStaysInTheWindow) {
  auto context = config::build_context(std::nullopt);
  ASSERT_TRUE(context.has_value());
  const config::ServiceAddresses& service = context->config.build.service;
  EXPECT_EQ(service.start.href(), "https://" + std::string(config::kServiceHost) + "/app.html");
  EXPECT_EQ(service.host, config::kServiceHost);
  RecordingOpener opener;
  EXPECT_TRUE(decide_navigation(service.start, service.host, opener));
  EXPECT_EQ(opener.opened, std::vector<std::string>{});
}

// Every new-window request is denied; only an address of a plain web, mail or telephone scheme,
// asked for by the user (a click, a key press), goes to the system. Each case is asked with and
// without a user gesture.
struct NewWindowCase {
  std::string_view name;
  std::string_view address;
  std::optional<std::string_view> handed_out;  // with a user gesture; never without one
};

const NewWindowCase kNewWindowCases[] = {
    // No host test: the service host's own pages go out too.
    {"service_page", "https://dornavik.example/app.html", "https://dornavik.example/app.html"},
    {"http_upper_case", "HTTP://Other.Example:80", "http://other.example/"},
    {"mailto", "mailto:someone@other.example", "mailto:someone@other.example"},
    {"tel", "tel:+4930123456", "tel:+4930123456"},
    // Schemes whose system handlers start programs, forge system windows or send the user's
    // credentials away.
    {"ms_msdt", "ms-msdt:/id PCWDiagnostic /skip force", std::nullopt},
    {"search_ms", "search-ms:query=invoice&crumb=location:\\\\evil.example\\share", std::nullopt},
    {"smb", "smb://evil.example/share/x.exe", std::nullopt},
    {"file", "file:///etc/passwd", std::nullopt},
    {"javascript", "javascript:1", std::nullopt},
    {"data", "data:text/plain,x", std::nullopt},
    {"about_blank", "about:blank", std::nullopt},
    {"ftp", "ftp://other.example/x", std::nullopt},
    {"custom", "dornavik-private:open", std::nullopt},
};

class DecideNewWindow : public testing::TestWithParam<NewWindowCase> {};

TEST_P(DecideNewWindow, DeniesAndHandsOutOnlyWebMailAndTelephoneAddressesTheUserAskedFor) {
  const auto& c = GetParam();
  for (bool gesture : {false, true}) {
    for (bool fail : {false, true}) {
      RecordingOpener opener(fail);
      const shell::WindowFeatures features{
          .x = 10, .y = 20, .width = 300, .height = 200, .user_gesture = gesture};
      EXPECT_EQ(decide_new_window(parsed(c.address), features, opener),
                shell::NewWindowAnswer::deny);
      std::vector<std::string> expected;
      if (gesture && c.handed_out) expected.emplace_back(*c.handed_out);
      EXPECT_EQ(opener.opened, expected) << (gesture ? "with" : "without") << " a gesture";
      EXPECT_FALSE(opener.with_program);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, DecideNewWindow, testing::ValuesIn(kNewWindowCases),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace dornavik::program
