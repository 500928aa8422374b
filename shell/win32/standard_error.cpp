#include "shell/standard_error.hpp"

#include <windows.h>

namespace dornavik::shell {

void write_standard_error(std::string_view bytes) {
  // A windowed program has a standard error stream only when its starter gave it one.
  HANDLE error_stream = GetStdHandle(STD_ERROR_HANDLE);
  if (error_stream == nullptr || error_stream == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(bytes.size());
    if (!WriteFile(error_stream, bytes.data(), size, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace dornavik::shell
