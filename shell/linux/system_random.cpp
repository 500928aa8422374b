#include "shell/linux/system_random.hpp"

#include <sys/random.h>

namespace dornavik::shell::linux_platform {

// getrandom blocks only until the kernel's pool is first initialised, which has long happened by
// the time a desktop session starts a program.
std::ptrdiff_t read_system_random(void* buffer, std::size_t size) {
  return getrandom(buffer, size, 0);
}

}  // namespace dornavik::shell::linux_platform
