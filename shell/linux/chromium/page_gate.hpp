// Holds back the document requests of pages the browser makes on its own (a pop-up, a tab for a
// modified click) until the new-window rule has answered for them.
//
// A new page waits for the host before it runs, but the browser may already have sent its first
// document request by the time the host hears of the page: the wait holds the page's response,
// not its request. So the browser's own session pauses every document request, and this gate
// says which of them may go: those of our windows and their frames at once, those of a page not
// yet answered for only once it is let go. A denied page is closed with its requests still held.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dornavik::shell::chromium {

class PageGate {
 public:
  // Beyond this many requests held for one page, more are failed: a page waiting for the rule
  // makes one document request, so more can only be noise.
  static constexpr std::size_t kHeldPerPage = 8;

  enum class Verdict { go, hold, fail };

  // A page the browser made that is not one of our windows. Until it is let go or gone, its
  // document requests are held.
  void page_created(const std::string& target);
  // The page may load: returns the requests held for it so far, to be continued. Its later
  // requests go.
  std::vector<std::string> let_go(const std::string& target);
  void page_gone(const std::string& target);

  // A document request of the frame `frame` (a page's own frame has its page's id). `ours`: the
  // frame is the top-level frame of one of our windows.
  Verdict on_document(std::string_view frame, const std::string& request, bool ours);

 private:
  // Asked from the thread that reads the browser's pipe, answered for from the event loop.
  std::mutex lock_;
  std::map<std::string, std::vector<std::string>, std::less<>> waiting_;
};

}  // namespace dornavik::shell::chromium
