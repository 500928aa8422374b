// The operating system's cryptographic random source, shaped as the bridge's RandomRead wants it.
#pragma once

#include <cstddef>

namespace dornavik::shell::linux_platform {

// Fills up to `size` bytes; returns the count, or -1 with errno set.
std::ptrdiff_t read_system_random(void* buffer, std::size_t size);

}  // namespace dornavik::shell::linux_platform
