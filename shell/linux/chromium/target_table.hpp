// Which of the browser's targets and sessions are the shell's: the page of each window and the
// session the host drives it through, the sessions of its frames and workers, and what the host
// must remember about pages it did not attach to itself yet.
//
// The thread that reads the browser's pipe (the "reading thread": the loop's own while the loop
// runs, else one that waits for a reply; see DevtoolsPipe) learns of targets and sessions as the
// browser announces them; the event loop adds windows and opens pages. Every answer that depends on
// more than one of these facts is given under the table's one lock, so the reader never sees a
// window half added.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::shell::chromium {

class ChromiumWebview;

class TargetTable {
 public:
  using Webview = std::shared_ptr<ChromiumWebview>;

  // Addresses remembered for pages not attached yet; beyond this many the table starts afresh,
  // as pages the browser makes for itself are never attached and must not pile up.
  static constexpr std::size_t kRemembered = 64;

  // Loop: the window's page `target` is driven through `session`, from now on the only session
  // that stands for the window.
  void add_window(const std::string& target, const std::string& session, Webview webview);
  // Loop: a window that could not be prepared is forgotten with its session.
  void remove_window(std::string_view target, std::string_view session);

  // Loop: while true, a new page that waits for the host and names no opener is the one the host
  // is creating itself (the automatic attachment catches it before the creation is answered).
  void set_opening(bool opening);

  // Reading thread: the page or worker `target` was attached through `session`. True when that is
  // a second session of one of our windows (seen by the automatic attachment, or the page being
  // opened): the host drives it through its own session and lets this one go.
  // `new_page_without_opener`: a page that waits for the host and names no opener.
  bool is_second_session(std::string_view target, std::string_view session,
                         bool new_page_without_opener) const;
  // Reading thread: `target` is the page of one of our windows (a page's top-level frame has its
  // page's id).
  bool is_window(std::string_view target) const;
  // Reading thread: the window a page opened by `opener` belongs to; a page without a known opener
  // (a noopener link) still came from one of ours, and the main window answers for it. Null
  // when there is no window.
  Webview opener_window(std::string_view opener) const;

  // Reading thread: a frame or worker attached through `session` under `parent_session`. It
  // belongs to the parent's window; without one (a service or shared worker is the browser's,
  // not a page's) the main window answers for it. Returns its window, null when there is none
  // (and then nothing is kept).
  Webview adopt_child(const std::string& session, std::string_view parent_session);
  // Reading thread: forgets a frame's or worker's session; false when `session` is none of
  // theirs (a window's own session stays).
  bool forget_child(std::string_view session);
  // Reading thread: the window whose events arrive on `session`, its own or a frame's or
  // worker's; null for any other session.
  Webview session_owner(std::string_view session) const;

  // Reading thread: the page `target` is gone; returns its window, now forgotten, if it was one.
  Webview target_destroyed(std::string_view target);
  // Reading thread: `session` of `target` ended. Only the session a window is driven through
  // stands for it (a second session may come and go); returns that window, now forgotten. A
  // target the table does not know is looked up by the session.
  Webview session_detached(std::string_view session, std::string_view target);
  // Either thread: forgets every window and session (the browser ended, or the host lets it
  // go); returns the windows.
  std::vector<Webview> take_all();
  // Either thread: the windows now open.
  std::vector<Webview> windows() const;

  // Reading thread: the address a new page was created with, kept until it is attached (a page
  // the browser opens for a modified click names it only then). An empty address is not kept.
  void remember_address(const std::string& target, const std::string& address);
  // Reading thread: the address remembered for `target`, forgotten now; empty when none.
  std::string take_address(std::string_view target);

 private:
  struct Session {
    Webview webview;
    std::string window_target;  // the page of the window the session belongs to
    bool window_session;  // the session the window is driven through, not a frame's or worker's
  };
  struct Window {
    Webview webview;
    std::string session;
  };
  // The window of the lowest target id, null when there is none; with the lock held.
  Webview main_window() const;
  void erase_window(std::map<std::string, Window, std::less<>>::iterator window);

  // Asked from the reading thread, changed from both it and the event loop.
  mutable std::mutex lock_;
  std::map<std::string, Window, std::less<>> windows_;
  std::map<std::string, Session, std::less<>> sessions_;
  std::map<std::string, std::string, std::less<>> created_addresses_;
  bool opening_ = false;
};

}  // namespace dornavik::shell::chromium
