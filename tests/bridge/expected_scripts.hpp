// Script texts the page must receive, written out in full so that a test compares against the
// contract and not against the code that builds them.
#pragma once

#include <cstdint>
#include <string>

namespace dornavik::test_support {

// What the page evaluates to fetch a parked channel body and hand it to `callback`.
inline std::string fetch_script(std::uint32_t data_id, std::uint32_t callback) {
  return "window.__VELQO_INTERNALS__.invoke('plugin:__VELQO_CHANNEL__|fetch', null, { headers: { "
         "'Velqo-Channel-Id': '" +
         std::to_string(data_id) +
         "' } }).then((response) => window.__VELQO_INTERNALS__.runCallback(" +
         std::to_string(callback) + ", response)).catch(console.error)";
}

}  // namespace dornavik::test_support
