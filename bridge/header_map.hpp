// HTTP header fields as both transports carry them to the dispatcher.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dornavik::bridge {

// HTTP header map: insertion order kept, names compared without regard to ASCII case.
class HeaderMap {
 public:
  void append(std::string name, std::string value);
  // Replaces every same-named header by one with this value (at the end).
  void set(std::string name, std::string value);
  std::optional<std::string_view> get(std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace dornavik::bridge
