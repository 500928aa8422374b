// The installer's hands for the web view runtime step, run from its private temporary folder:
//
//   runtime-setup.exe fetch <address> <file> <seconds>   downloads the runtime's installer
//   runtime-setup.exe check <file>                       accepts it only as the runtime's
//                                                        installer, signed under Microsoft's root
//
// NSIS itself can neither bound a download in time nor check an Authenticode signature, and
// a program run with the user's rights must not come from a cache or an address anyone could
// put in front of it. The exit code is the outcome (outcome.hpp); the installer goes on
// whatever it is, and only runs the file after `check` said 0.
#include <windows.h>

#include <cstdlib>
#include <string_view>

#include "download.hpp"
#include "outcome.hpp"
#include "signature.hpp"

int wmain(int argc, wchar_t** argv) {
  using namespace dornavik::runtime_setup;
  const std::wstring_view command = argc > 1 ? argv[1] : L"";
  if (command == L"fetch" && argc == 5) {
    const long seconds = std::wcstol(argv[4], nullptr, 10);
    if (seconds <= 0) return exit_code(Outcome::usage);
    return exit_code(download(argv[2], argv[3], static_cast<DWORD>(seconds) * 1000));
  }
  if (command == L"check" && argc == 3) return exit_code(check_runtime_installer(argv[2]));
  return exit_code(Outcome::usage);
}
