#!/usr/bin/env bash
# The whole test suite: set-up, a warnings-as-errors build, every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
preset=ci
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"

# The C++ tests once more under AddressSanitizer with UndefinedBehaviorSanitizer, then under
# ThreadSanitizer (the test presets leave out the labels js and e2e). The bridge-script suites
# run JavaScript in Chromium and print_scripts, nothing else of ours; the end-to-end suites
# would run an instrumented program behind an uninstrumented browser, doubling the slowest part
# of the run for code the shell's own tests already drive over a real browser.
for preset in asan tsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
  ctest --preset "$preset" -j "$(nproc)"
done

# The fuzz targets, built with their sanitizers and run once over their committed seeds: a change
# that breaks a target's build or trips it on a seed shows here, not at the next fuzzing run.
bash scripts/fuzz.sh --runs 0

# The Windows program, cross-built, and its tests under Wine (the WebView2 SDK is restored
# through `dotnet` at configure time).
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows -j "$(nproc)"
