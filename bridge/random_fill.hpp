// Filling a buffer from a random source that may give fewer bytes than asked for. The source
// itself is the platform's (the shell supplies it), so this file stays free of system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>

namespace dornavik::bridge {

struct RandomError {
  int error_number;  // errno of the failed read
};

// Shaped like getrandom(2): fills up to `size` bytes, returns the count or -1 with errno set.
using RandomRead = std::function<std::ptrdiff_t(void* buffer, std::size_t size)>;

// Fills `out` completely. A read may be cut short or interrupted by a signal; both are retried
// until every byte is filled, so a caller never gets a partly random buffer.
std::expected<void, RandomError> fill_random(std::span<std::uint8_t> out, const RandomRead& read);

}  // namespace dornavik::bridge
