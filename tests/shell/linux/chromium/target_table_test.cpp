// The table of the browser's targets and sessions that are the shell's, fed the announcements the
// browser makes: which window a session's events reach, which attachments are second sessions of
// our own pages, which window a frame, worker or new page belongs to, and when a window ends.
#include "shell/linux/chromium/target_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/linux/chromium/chromium_webview.hpp"

namespace dornavik::shell::chromium {
namespace {

using Webview = TargetTable::Webview;

Webview make_webview(std::string label, std::string target) {
  // Never driven here: the table only hands web views back.
  return std::make_shared<ChromiumWebview>(std::move(label), std::move(target), nullptr,
                                           WebviewHandlers{}, PostTask{});
}

// Two windows, added in the order the loop may add them: the one with the higher target id
// first, so that "the main window" cannot be read as "the first added".
class TargetTableWithTwoWindows : public ::testing::Test {
 protected:
  TargetTableWithTwoWindows() { fill(table_); }

  void fill(TargetTable& table) const {
    table.add_window("T2", "S2", second_);
    table.add_window("T1", "S1", first_);
  }

  Webview first_ = make_webview("main", "T1");
  Webview second_ = make_webview("other", "T2");
  TargetTable table_;
};

struct EndCase {
  const char* name;
  std::function<Webview(TargetTable&)> end;
  bool reports_the_window;  // the window is handed back to be marked closed
};

TEST_F(TargetTableWithTwoWindows, AWindowEndsWithItsPageOrTheSessionThatDrivesIt) {
  const EndCase cases[] = {
      {"page destroyed", [](TargetTable& t) { return t.target_destroyed("T1"); }, true},
      {"own session detached", [](TargetTable& t) { return t.session_detached("S1", "T1"); }, true},
      // The browser did not say which target: the session says which window.
      {"own session detached, target not named",
       [](TargetTable& t) { return t.session_detached("S1", ""); }, true},
      {"preparation failed",
       [](TargetTable& t) {
         t.remove_window("T1", "S1");
         return Webview{};
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TargetTable table;
    fill(table);
    Webview gone = c.end(table);
    EXPECT_EQ(gone, c.reports_the_window ? first_ : nullptr);
    EXPECT_FALSE(table.is_window("T1"));
    EXPECT_EQ(table.session_owner("S1"), nullptr);
    // A page seen again later is a new page, not a second session of a window gone.
    EXPECT_FALSE(table.is_second_session("T1", "S9", false));
    // Ended once: the same news again reports nothing.
    EXPECT_EQ(table.target_destroyed("T1"), nullptr);
    EXPECT_EQ(table.session_detached("S1", "T1"), nullptr);
    // The other window is untouched.
    EXPECT_TRUE(table.is_window("T2"));
    EXPECT_EQ(table.session_owner("S2"), second_);
    EXPECT_EQ(table.windows(), std::vector<Webview>{second_});
  }
}

struct DetachCase {
  const char* name;
  const char* session;
  const char* target;
};

TEST_F(TargetTableWithTwoWindows, ASessionThatDoesNotDriveTheWindowEndsNothing) {
  ASSERT_EQ(table_.adopt_child("C1", "S1"), first_);
  const DetachCase cases[] = {
      // The automatic attachment's session of our own page, let go.
      {"second session of our page", "S9", "T1"},
      {"another window's session under this page's id", "S2", "T1"},
      {"a frame's session, its own target unknown", "C1", "F1"},
      {"a session and page never ours", "S9", "T9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table_.session_detached(c.session, c.target), nullptr);
    EXPECT_TRUE(table_.is_window("T1"));
    EXPECT_TRUE(table_.is_window("T2"));
    EXPECT_EQ(table_.session_owner("S1"), first_);
    EXPECT_EQ(table_.session_owner("S2"), second_);
  }
  EXPECT_EQ(table_.target_destroyed("T9"), nullptr);
  EXPECT_EQ(table_.windows().size(), 2u);
}

struct SecondSessionCase {
  const char* name;
  bool opening;
  const char* target;
  const char* session;
  bool new_page_without_opener;
  bool second;
};

TEST_F(TargetTableWithTwoWindows, TellsSecondSessionsOfOurPagesFromNewPages) {
  const SecondSessionCase cases[] = {
      {"our page through the session we drive it by", false, "T1", "S1", false, false},
      {"our page through another session", false, "T1", "S9", false, true},
      {"our page through another session while opening", true, "T2", "S9", false, true},
      // The page being opened is caught by the automatic attachment before it is answered for.
      {"the page we are opening", true, "T9", "S9", true, true},
      {"a new page without opener, none being opened", false, "T9", "S9", true, false},
      {"a page some page opened, while we open ours", true, "T9", "S9", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_.set_opening(c.opening);
    EXPECT_EQ(table_.is_second_session(c.target, c.session, c.new_page_without_opener), c.second);
  }
}

struct ChildCase {
  const char* name;
  const char* parent_session;
  bool to_main_window;  // else to the second window
};

TEST_F(TargetTableWithTwoWindows, FramesAndWorkersBelongToTheWindowTheyCameFrom) {
  ASSERT_EQ(table_.adopt_child("C2", "S2"), second_);
  const ChildCase cases[] = {
      {"a frame of a window's page", "S2", false},
      {"a frame inside a frame", "C2", false},
      // Service and shared workers are attached on the browser's session, not a page's.
      {"a worker of the browser's", "", true},
      {"a child of a session already gone", "gone", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Webview expected = c.to_main_window ? first_ : second_;
    EXPECT_EQ(table_.adopt_child("child", c.parent_session), expected);
    EXPECT_EQ(table_.session_owner("child"), expected);
    EXPECT_TRUE(table_.forget_child("child"));
    EXPECT_EQ(table_.session_owner("child"), nullptr);
    EXPECT_FALSE(table_.forget_child("child"));
  }
}

TEST_F(TargetTableWithTwoWindows, AWindowsOwnSessionIsNoChildToForget) {
  EXPECT_FALSE(table_.forget_child("S1"));
  EXPECT_FALSE(table_.forget_child("never-attached"));
  EXPECT_EQ(table_.session_owner("S1"), first_);
  // Its detachment still ends the window.
  EXPECT_EQ(table_.session_detached("S1", "T1"), first_);
}

TEST_F(TargetTableWithTwoWindows, NewPagesGoToTheirOpenerOrElseTheMainWindow) {
  EXPECT_EQ(table_.opener_window("T2"), second_);
  EXPECT_EQ(table_.opener_window("T1"), first_);
  // A noopener link names no opener; an opener that is no window of ours is not trusted.
  EXPECT_EQ(table_.opener_window(""), first_);
  EXPECT_EQ(table_.opener_window("T9"), first_);
}

TEST(TargetTable, WithoutAWindowNothingIsAdoptedOrOwned) {
  TargetTable table;
  EXPECT_EQ(table.adopt_child("C1", ""), nullptr);
  EXPECT_EQ(table.session_owner("C1"), nullptr);
  EXPECT_FALSE(table.forget_child("C1"));
  EXPECT_EQ(table.opener_window(""), nullptr);
  EXPECT_FALSE(table.is_window(""));
}

TEST_F(TargetTableWithTwoWindows, WhenTheBrowserEndsEveryWindowIsHandedOverOnce) {
  ASSERT_EQ(table_.adopt_child("C1", "S1"), first_);
  auto taken = table_.take_all();
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_NE(std::find(taken.begin(), taken.end(), first_), taken.end());
  EXPECT_NE(std::find(taken.begin(), taken.end(), second_), taken.end());
  EXPECT_TRUE(table_.windows().empty());
  for (const char* session : {"S1", "S2", "C1"}) EXPECT_EQ(table_.session_owner(session), nullptr);
  EXPECT_FALSE(table_.is_window("T1"));
  EXPECT_TRUE(table_.take_all().empty());
  // Nothing left to adopt a worker that comes late.
  EXPECT_EQ(table_.adopt_child("C2", ""), nullptr);
}

TEST(TargetTable, TheAddressAPageWasCreatedWithIsHandedOutOnce) {
  TargetTable table;
  table.remember_address("P1", "https://elsewhere.example/");
  table.remember_address("P2", "");
  EXPECT_EQ(table.take_address("P1"), "https://elsewhere.example/");
  EXPECT_EQ(table.take_address("P1"), "");
  EXPECT_EQ(table.take_address("P2"), "");
  // A page that changed its address before it was attached names the newer one.
  table.remember_address("P3", "https://a.example/");
  table.remember_address("P3", "https://b.example/");
  EXPECT_EQ(table.take_address("P3"), "https://b.example/");
}

TEST(TargetTable, AddressesOfPagesNeverAttachedDoNotPileUp) {
  TargetTable table;
  // The browser's own pages are created and never attached.
  for (std::size_t i = 0; i <= TargetTable::kRemembered; ++i) {
    table.remember_address("P" + std::to_string(i), "https://a.example/" + std::to_string(i));
  }
  EXPECT_EQ(table.take_address("P0"), "");
  const auto last = std::to_string(TargetTable::kRemembered);
  EXPECT_EQ(table.take_address("P" + last), "https://a.example/" + last);
}

// A thread reading the pipe asks about the windows the loop is adding and removing, and adopts and
// forgets sessions meanwhile; run under ThreadSanitizer, a step taken outside the table's lock is
// a reported race.
TEST(TargetTable, TheReaderAndTheLoopMayChangeItAtOnce) {
  TargetTable table;
  Webview main = make_webview("main", "T0");
  table.add_window("T0", "S0", main);
  constexpr int kRounds = 2000;
  auto target_of = [](int i) { return "T" + std::to_string(i + 1); };
  auto session_of = [](int i) { return "S" + std::to_string(i + 1); };
  // Both start together, so that their steps interleave rather than follow one another.
  std::latch start(2);
  std::thread reader([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      const std::string child = "C" + std::to_string(i);
      const std::string target = target_of(i);
      // Its parent may be a window just added or just removed: the main window answers then.
      EXPECT_NE(table.adopt_child(child, session_of(i)), nullptr);
      EXPECT_NE(table.session_owner(child), nullptr);
      (void)table.is_window(target);
      (void)table.session_owner(session_of(i));
      (void)table.is_second_session(target, child, true);
      EXPECT_NE(table.opener_window(target), nullptr);
      EXPECT_EQ(table.session_detached(child, target), nullptr);
      table.remember_address(target, "https://a.example/");
      EXPECT_TRUE(table.forget_child(child));
      (void)table.take_address(target);
    }
  });
  start.arrive_and_wait();
  for (int i = 0; i < kRounds; ++i) {
    table.set_opening(true);
    table.add_window(target_of(i), session_of(i), make_webview("w", target_of(i)));
    table.set_opening(false);
    (void)table.windows();
    table.remove_window(target_of(i), session_of(i));
  }
  reader.join();
  EXPECT_EQ(table.windows(), std::vector<Webview>{main});
}

}  // namespace
}  // namespace dornavik::shell::chromium
