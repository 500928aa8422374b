/*
 * Loops over a supplied read function until the whole buffer is filled or a read fails.
 */
#include "bridge/random_fill.hpp"

#include <cerrno>

namespace dornavik::bridge {

std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out, const RandomRead& read) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Cleared first, so a stale EINTR cannot turn a failed read into a retry.
    errno = 0;
    const std::ptrdiff_t got = read(out.data() + filled, out.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(RandomError{errno});
    }
    if (got == 0)
      return std::unexpected(RandomError{EIO});  // a source that gives nothing never will
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace dornavik::bridge
