#!/usr/bin/env bash
# The whole test suite: set-up, a warnings-as-errors build, every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
preset=ci
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"

# The Windows program, cross-built, and its tests under Wine (the WebView2 SDK is restored
# through `dotnet` at configure time).
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
ctest --preset windows -j "$(nproc)"
