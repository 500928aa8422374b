/*
 * Checks what build_context() puts together: configuration, package data, window icon and
 * authority. One overload takes only an icon and uses the program's own constants; the other also
 * takes a host and a version, which lets the tests reach the errors for bad values. The result
 * holds either a context or an error, so each test settles which one it has with a fatal check
 * before reading it.
 */
#include "config/context.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "config/service_host.hpp"

namespace dornavik::config {
namespace {

// Together the two assertions make the context move-only: a change that makes it copyable, or that
// stops it from being moved, fails to compile here.
static_assert(!std::is_copy_constructible_v<AppContext>);
static_assert(std::is_move_constructible_v<AppContext>);

TEST(Context, ProgramContext) {
  auto built = build_context(std::nullopt);
  ASSERT_TRUE(built.has_value());
  const AppContext& c = *built;

  EXPECT_EQ(c.config.identity.product_name, "Dornavik");
  EXPECT_EQ(c.config.identity.version, "1.0.0");
  EXPECT_EQ(c.config.identity.identifier, "app.dornavik.masaustu");

  EXPECT_FALSE(c.config.app.freeze_prototype);
  EXPECT_EQ(name(c.config.app.pattern), "brownfield");

  const std::string host(kServiceHost);
  // The host is checked alone and inside both addresses, so the three fields cannot drift apart
  // unnoticed.
  EXPECT_EQ(c.config.build.service.host, host);
  EXPECT_EQ(c.config.build.service.frontend_location.href(), "https://" + host + "/");
  EXPECT_EQ(c.config.build.service.start.href(), "https://" + host + "/app.html");

  EXPECT_NE(c.config.packaging.webview_install_mode.kind, WebviewInstallKind::fixed_runtime);
  EXPECT_TRUE(c.config.packaging.webview_install_mode.silent);
  EXPECT_EQ(c.config.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.ico"}));
  EXPECT_FALSE(c.config.inject_link_click_script);

  EXPECT_FALSE(c.default_window_icon.has_value());

  EXPECT_EQ(c.package_info.name, "Dornavik");
  EXPECT_EQ(c.package_info.version, (SemVer{1, 0, 0, {}, {}}));
  EXPECT_EQ(c.package_info.authors, "");
  // The non-ASCII letters are spelled as UTF-8 bytes, so the expected text does not depend on the
  // encoding the compiler assumes for the source.
  EXPECT_EQ(c.package_info.description, "Dornavik masa\xC3\xBCst\xC3\xBC uygulamas\xC4\xB1");
  EXPECT_EQ(c.package_info.short_name, "dornavik");

  ASSERT_NE(c.authority, nullptr);
  EXPECT_FALSE(c.authority->has_app_manifest());
  EXPECT_EQ(c.authority->manifests().size(), 11u);
}

TEST(Context, CarriesTheHostsIcon) {
  // 32 x 32 pixels at four bytes each make 4096 bytes. The icon is passed on by name, not moved,
  // because its pixels are compared with the result afterwards.
  IconImage icon{std::vector<std::uint8_t>(32 * 32 * 4, 7), 32, 32};
  auto built = build_context(icon);
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE(built->default_window_icon.has_value());
  EXPECT_EQ(built->default_window_icon->rgba, icon.rgba);
  EXPECT_EQ(built->default_window_icon->width, 32u);
  EXPECT_EQ(built->default_window_icon->height, 32u);
}

// The service's pages share the frontend location's scheme, host and port; nothing else does.
TEST(Context, FrontendLocationOriginCoversTheServicePagesOnly) {
  auto built = build_context(std::nullopt);
  ASSERT_TRUE(built.has_value());
  const auto origin = built->config.build.service.frontend_location.origin();
  const std::string host(kServiceHost);
  struct Case {
    std::string url;
    bool same;
  };
  const Case kCases[] = {
      {"https://" + host + "/", true},
      {"https://" + host + "/app.html", true},
      {"https://" + host + ":443/app.html?x#y", true},
      {"http://" + host + "/app.html", false},
      {"https://" + host + ":8443/app.html", false},
      {"https://other.example/app.html", false},
      {"https://sub." + host + "/app.html", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    auto u = url::parse(c.url);
    ASSERT_TRUE(u.has_value());
    // Path, query and fragment play no part in an origin, and 443 is the default port of https, so
    // ":443/app.html?x#y" still counts as the same. Port 8443 or a subdomain does not.
    EXPECT_EQ(u->origin() == origin, c.same);
  }
}

// The rule compares the window's host with the parser's serialisation, so the record keeps that
// form, not the text it was given.
TEST(Context, TheServiceHostIsKeptAsTheParserReadsIt) {
  auto built = build_context(ContextConstants{"App.TEST", "1.0.0"}, std::nullopt);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(built->config.build.service.host, "app.test");
  EXPECT_EQ(built->config.build.service.start.href(), "https://app.test/app.html");
}

// A bad host is reported through the whole address built from it, a bad version through its own
// text. "1.0" lacks the third number and "01.0.0" has a leading zero, and Semantic Versioning
// allows neither.
TEST(Context, BadConstantsAreReported) {
  struct Case {
    ContextConstants constants;
    ErrorKind kind;
    std::string_view subject;
  };
  const Case kCases[] = {
      {{"exa mple.com", "1.0.0"}, ErrorKind::frontend_location, "https://exa mple.com/"},
      {{"[::1", "1.0.0"}, ErrorKind::frontend_location, "https://[::1/"},
      {{"app.test", "1.0"}, ErrorKind::package_version, "1.0"},
      {{"app.test", "01.0.0"}, ErrorKind::package_version, "01.0.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subject);
    auto built = build_context(c.constants, std::nullopt);
    // error() may only be read when there is no value, so a context that was built after all has
    // to stop the test here.
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind, c.kind);
    EXPECT_EQ(built.error().subject, c.subject);
    EXPECT_FALSE(built.error().message().empty());
  }
}

}  // namespace
}  // namespace dornavik::config
