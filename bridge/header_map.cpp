#include "bridge/header_map.hpp"

#include <algorithm>

#include "url/ascii.hpp"

namespace dornavik::bridge {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return url::ascii_lower(x) == url::ascii_lower(y);
         });
}

}  // namespace

void HeaderMap::append(std::string name, std::string value) {
  entries_.emplace_back(std::move(name), std::move(value));
}

void HeaderMap::set(std::string name, std::string value) {
  std::erase_if(entries_, [&](const auto& entry) { return same_name(entry.first, name); });
  entries_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string_view> HeaderMap::get(std::string_view name) const {
  for (const auto& [entry_name, value] : entries_) {
    if (same_name(entry_name, name)) return std::string_view{value};
  }
  return std::nullopt;
}

}  // namespace dornavik::bridge
