// Test-case names for parameterised tests, so that `ctest -N` lists words, not parameter bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dornavik::test_support {

// The case's index, then the letters and digits of `text` with anything else as "_" (cut to a
// readable length). The index keeps names unique where two texts differ only in punctuation.
inline std::string case_name(std::size_t index, std::string_view text) {
  constexpr std::size_t kLongest = 48;
  std::string name = std::to_string(index);
  if (!text.empty()) name += '_';
  for (char c : text) {
    if (name.size() >= kLongest) break;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += plain ? c : '_';
  }
  return name;
}

}  // namespace dornavik::test_support
