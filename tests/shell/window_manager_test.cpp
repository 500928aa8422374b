#include "shell/window_manager.hpp"

#include <gtest/gtest.h>

namespace dornavik::shell {
namespace {

struct LabelCase {
  const char* label;
  bool valid;
  const char* name;
};

class Label : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Label, FollowsTheLabelRule) {
  EXPECT_EQ(is_valid_label(GetParam().label), GetParam().valid) << GetParam().label;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, Label,
    ::testing::Values(LabelCase{"main", true, "main"}, LabelCase{"a-b/c:d_e", true, "punctuation"},
                      LabelCase{"Pencere2", true, "latin_digits"},
                      LabelCase{"\xc3\xa7\xc4\xb1kt\xc4\xb1", true, "turkish"},  // "çıktı"
                      LabelCase{"\xd0\xbe\xd0\xba\xd0\xbd\xd0\xbe", true, "cyrillic"},  // "окно"
                      LabelCase{"\xe7\xaa\x97\xe5\x8f\xa3", true, "chinese"},           // "窗口"
                      LabelCase{"\xd9\xa3", true, "arabic_indic_digit"},  // Arabic-Indic three
                      LabelCase{"a b", false, "space"}, LabelCase{"a.b", false, "dot"},
                      LabelCase{"a#", false, "hash"},
                      LabelCase{"\xf0\x9f\x99\x82", false, "emoji"},  // an emoji
                      LabelCase{"ma\xffin", false, "not_utf8"},       // not UTF-8
                      LabelCase{"\xe2\x80\x8b", false, "zero_width_space"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

class FakeWindow : public Window {
 public:
  explicit FakeWindow(std::string label) : label_(std::move(label)) {}
  std::string_view label() const override { return label_; }
  std::shared_ptr<bridge::WebviewPort> webview() override { return nullptr; }
  void close() override {}

 private:
  std::string label_;
};

TEST(WindowManager, RefusesADuplicateLabelEvenWhileTheFirstIsBeingBuilt) {
  WindowManager windows;
  ASSERT_TRUE(windows.reserve("main"));
  auto again = windows.reserve("main");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("main"), std::string::npos);
  windows.insert(std::make_shared<FakeWindow>("main"));
  EXPECT_FALSE(windows.reserve("main"));
  ASSERT_NE(windows.find("main"), nullptr);
  EXPECT_EQ(windows.find("main")->label(), "main");
  EXPECT_EQ(windows.find("other"), nullptr);
}

TEST(WindowManager, RefusesAnInvalidLabel) {
  WindowManager windows;
  EXPECT_FALSE(windows.reserve("a b"));
  EXPECT_EQ(windows.size(), 0u);
}

TEST(WindowManager, AReleasedReservationFreesTheLabel) {
  WindowManager windows;
  ASSERT_TRUE(windows.reserve("main"));
  windows.release("main");
  EXPECT_TRUE(windows.reserve("main"));
}

TEST(WindowManager, RemovingTellsWhenTheLastWindowIsGone) {
  WindowManager windows;
  for (const char* label : {"one", "two"}) {
    ASSERT_TRUE(windows.reserve(label));
    windows.insert(std::make_shared<FakeWindow>(label));
  }
  EXPECT_FALSE(windows.remove("one"));
  EXPECT_FALSE(windows.remove("one"));  // already gone: not the last of anything
  EXPECT_TRUE(windows.remove("two"));
  EXPECT_EQ(windows.find("two"), nullptr);
}

}  // namespace
}  // namespace dornavik::shell
