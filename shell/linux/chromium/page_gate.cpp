#include "shell/linux/chromium/page_gate.hpp"

#include <utility>

namespace dornavik::shell::chromium {

void PageGate::page_created(const std::string& target) {
  std::lock_guard guard(lock_);
  waiting_.try_emplace(target);
}

std::vector<std::string> PageGate::let_go(const std::string& target) {
  std::lock_guard guard(lock_);
  auto it = waiting_.find(target);
  if (it == waiting_.end()) return {};
  auto held = std::move(it->second);
  waiting_.erase(it);
  return held;
}

void PageGate::page_gone(const std::string& target) {
  std::lock_guard guard(lock_);
  waiting_.erase(target);
}

PageGate::Verdict PageGate::on_document(std::string_view frame, const std::string& request,
                                        bool ours) {
  // Frames inside a page, ours or a waiting one's, are not pages of their own: a waiting page
  // has none, as it loads nothing.
  if (ours) return Verdict::go;
  std::lock_guard guard(lock_);
  auto it = waiting_.find(frame);
  if (it == waiting_.end()) return Verdict::go;
  if (it->second.size() >= kHeldPerPage) return Verdict::fail;
  it->second.push_back(request);
  return Verdict::hold;
}

}  // namespace dornavik::shell::chromium
