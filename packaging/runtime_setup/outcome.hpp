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
  // No valid Authenticode signature, or a fault anywhere in its chain.
  not_trusted = 6,
  // Validly signed, but under a root that is not the publisher's own: a root an enterprise or
  // a local administrator added is trusted by the machine, not by this check.
  wrong_root = 7,
  // Signed under the publisher's root, but another of its programs.
  not_runtime_installer = 8,
};

constexpr int exit_code(Outcome outcome) {
  return static_cast<int>(outcome);
}

}  // namespace dornavik::runtime_setup
