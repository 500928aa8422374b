#include "shell/linux/chromium/target_table.hpp"

#include <utility>

namespace dornavik::shell::chromium {

void TargetTable::add_window(const std::string& target, const std::string& session,
                             Webview webview) {
  std::lock_guard guard(lock_);
  sessions_[session] = Session{webview, target, true};
  windows_[target] = Window{std::move(webview), session};
}

void TargetTable::remove_window(std::string_view target, std::string_view session) {
  std::lock_guard guard(lock_);
  if (auto window = windows_.find(target); window != windows_.end()) windows_.erase(window);
  if (auto own = sessions_.find(session); own != sessions_.end()) sessions_.erase(own);
}

void TargetTable::set_opening(bool opening) {
  std::lock_guard guard(lock_);
  opening_ = opening;
}

bool TargetTable::is_second_session(std::string_view target, std::string_view session,
                                    bool new_page_without_opener) const {
  std::lock_guard guard(lock_);
  auto window = windows_.find(target);
  if (window != windows_.end() && window->second.session != session) return true;
  // The automatic attachment of the page being opened comes on the pipe before the answer to its
  // creation, and the reader takes them in order: the loop cannot have cleared the flag yet.
  return new_page_without_opener && opening_;
}

bool TargetTable::is_window(std::string_view target) const {
  std::lock_guard guard(lock_);
  return windows_.contains(target);
}

TargetTable::Webview TargetTable::opener_window(std::string_view opener) const {
  std::lock_guard guard(lock_);
  if (auto window = windows_.find(opener); window != windows_.end()) return window->second.webview;
  return main_window();
}

TargetTable::Webview TargetTable::adopt_child(const std::string& session,
                                              std::string_view parent_session) {
  std::lock_guard guard(lock_);
  Session child;
  if (auto parent = sessions_.find(parent_session); parent != sessions_.end()) {
    child = Session{parent->second.webview, parent->second.window_target, false};
  } else if (!windows_.empty()) {
    child = Session{windows_.begin()->second.webview, windows_.begin()->first, false};
  } else {
    return nullptr;
  }
  Webview owner = child.webview;
  sessions_[session] = std::move(child);
  return owner;
}

bool TargetTable::forget_child(std::string_view session) {
  std::lock_guard guard(lock_);
  auto it = sessions_.find(session);
  if (it == sessions_.end() || it->second.window_session) return false;
  sessions_.erase(it);
  return true;
}

TargetTable::Webview TargetTable::session_owner(std::string_view session) const {
  std::lock_guard guard(lock_);
  auto it = sessions_.find(session);
  return it == sessions_.end() ? nullptr : it->second.webview;
}

TargetTable::Webview TargetTable::target_destroyed(std::string_view target) {
  std::lock_guard guard(lock_);
  auto window = windows_.find(target);
  if (window == windows_.end()) return nullptr;
  Webview gone = window->second.webview;
  erase_window(window);
  return gone;
}

TargetTable::Webview TargetTable::session_detached(std::string_view session,
                                                   std::string_view target) {
  std::lock_guard guard(lock_);
  auto window = windows_.find(target);
  if (window == windows_.end()) {
    auto known = sessions_.find(session);
    if (known != sessions_.end()) window = windows_.find(known->second.window_target);
  }
  if (window == windows_.end() || window->second.session != session) return nullptr;
  Webview gone = window->second.webview;
  erase_window(window);
  return gone;
}

std::vector<TargetTable::Webview> TargetTable::take_all() {
  std::map<std::string, Window, std::less<>> all;
  std::map<std::string, Session, std::less<>> sessions;
  {
    std::lock_guard guard(lock_);
    all.swap(windows_);
    sessions.swap(sessions_);
  }
  std::vector<Webview> taken;
  taken.reserve(all.size());
  for (auto& [target, window] : all) taken.push_back(std::move(window.webview));
  return taken;
}

std::vector<TargetTable::Webview> TargetTable::windows() const {
  std::lock_guard guard(lock_);
  std::vector<Webview> open;
  open.reserve(windows_.size());
  for (const auto& [target, window] : windows_) open.push_back(window.webview);
  return open;
}

void TargetTable::remember_address(const std::string& target, const std::string& address) {
  if (address.empty()) return;
  std::lock_guard guard(lock_);
  if (created_addresses_.size() >= kRemembered) created_addresses_.clear();
  created_addresses_[target] = address;
}

std::string TargetTable::take_address(std::string_view target) {
  std::lock_guard guard(lock_);
  auto it = created_addresses_.find(target);
  if (it == created_addresses_.end()) return {};
  std::string address = std::move(it->second);
  created_addresses_.erase(it);
  return address;
}

TargetTable::Webview TargetTable::main_window() const {
  // Service and shared workers, and pages opened with no opener, are the browser's rather than a
  // page's; any window answers for them, and the lowest target id keeps it the same one.
  return windows_.empty() ? nullptr : windows_.begin()->second.webview;
}

void TargetTable::erase_window(std::map<std::string, Window, std::less<>>::iterator window) {
  if (auto own = sessions_.find(window->second.session); own != sessions_.end()) {
    sessions_.erase(own);
  }
  windows_.erase(window);
}

}  // namespace dornavik::shell::chromium
