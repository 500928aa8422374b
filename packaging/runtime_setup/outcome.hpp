#pragma once

// What the runtime step's helper tells the installer, as its exit code. The installer's script
// (packaging/dornavik.nsi) names the same numbers in its log lines.
namespace dornavik::runtime_setup {

enum class Outcome : int {
  ok = 0,
  usage = 2,
  address_not_https = 3,
  download_failed = 4,
  download_timed_out = 5,
  not_trusted = 6,
  wrong_signer = 7,
};

constexpr int exit_code(Outcome outcome) {
  return static_cast<int>(outcome);
}

}  // namespace dornavik::runtime_setup
