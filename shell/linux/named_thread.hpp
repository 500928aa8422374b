// A one-off thread with a name and a stack size of our choosing, joined before returning.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace dornavik::shell::linux_platform {

// Runs `work` on a new thread named `name` (cut to what the system keeps; Linux keeps 15 bytes)
// with a stack of `stack_size` bytes, and waits for it to finish. The error is the system's
// description of why the thread could not be started; `work` has not run then.
std::expected<void, std::string> run_on_named_thread(std::string_view name, std::size_t stack_size,
                                                     std::function<void()> work);

}  // namespace dornavik::shell::linux_platform
