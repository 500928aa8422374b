#include "shell/linux/chromium/page_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dornavik::shell::chromium {
namespace {

using Verdict = PageGate::Verdict;

TEST(PageGate, HoldsAWaitingPagesDocumentsUntilItIsLetGoAndLetsEveryOtherFrameGo) {
  PageGate gate;
  gate.page_created("popup");
  // Our window's frame and the frames inside pages go at once.
  EXPECT_EQ(gate.on_document("main", "r1", true), Verdict::go);
  EXPECT_EQ(gate.on_document("some-subframe", "r2", false), Verdict::go);
  // A page of ours seen as created before it was ours is still ours.
  gate.page_created("main");
  EXPECT_EQ(gate.on_document("main", "r3", true), Verdict::go);

  EXPECT_EQ(gate.on_document("popup", "r4", false), Verdict::hold);
  EXPECT_EQ(gate.on_document("popup", "r5", false), Verdict::hold);
  // Seen again (a second attachment), it keeps what it holds.
  gate.page_created("popup");
  EXPECT_EQ(gate.let_go("popup"), (std::vector<std::string>{"r4", "r5"}));
  EXPECT_EQ(gate.on_document("popup", "r6", false), Verdict::go);
  EXPECT_TRUE(gate.let_go("popup").empty());
}

TEST(PageGate, AClosedPageIsForgottenWithWhatItHeld) {
  PageGate gate;
  gate.page_created("popup");
  EXPECT_EQ(gate.on_document("popup", "r1", false), Verdict::hold);
  gate.page_gone("popup");
  EXPECT_EQ(gate.on_document("popup", "r2", false), Verdict::go);
  EXPECT_TRUE(gate.let_go("popup").empty());
}

TEST(PageGate, APageThatKeepsAskingHasItsExtraRequestsFailed) {
  PageGate gate;
  gate.page_created("popup");
  for (std::size_t i = 0; i < PageGate::kHeldPerPage; ++i) {
    EXPECT_EQ(gate.on_document("popup", "r" + std::to_string(i), false), Verdict::hold);
  }
  EXPECT_EQ(gate.on_document("popup", "one-more", false), Verdict::fail);
  EXPECT_EQ(gate.let_go("popup").size(), PageGate::kHeldPerPage);
}

}  // namespace
}  // namespace dornavik::shell::chromium
