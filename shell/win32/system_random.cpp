#include "shell/win32/system_random.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace dornavik::shell::win32 {

namespace {

// bcryptprimitives.dll's generator (Windows 10 and later): documented never to fail, and what
// the system's own generator functions call underneath.
using ProcessPrngFn = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFn find_process_prng() {
  // From the system folder only, so that a file planted beside the program is never loaded.
  HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Kept loaded for the life of the process: the pointer is used until then.
  return reinterpret_cast<ProcessPrngFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")));
}

}  // namespace

std::ptrdiff_t read_system_random(void* buffer, std::size_t size) {
  static const ProcessPrngFn process_prng = find_process_prng();
  auto* out = static_cast<PBYTE>(buffer);
  if (process_prng != nullptr) {
    process_prng(out, size);
    return static_cast<std::ptrdiff_t>(size);
  }
  // Wine and Windows before 10 have no ProcessPrng: the system's preferred generator is the same
  // source behind another door.
  std::size_t done = 0;
  while (done < size) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size - done, 0x10000000));
    if (!BCRYPT_SUCCESS(
            BCryptGenRandom(nullptr, out + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      errno = EIO;
      return done > 0 ? static_cast<std::ptrdiff_t>(done) : -1;
    }
    done += chunk;
  }
  return static_cast<std::ptrdiff_t>(size);
}

}  // namespace dornavik::shell::win32
