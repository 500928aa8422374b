#!/usr/bin/env bash
# Installs every Debian package that building and testing Dornavik needs. Idempotent, and
# silent when everything is already there. `setup.sh fuzz` adds the fuzzing toolchain.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev nlohmann-json3-dev
  clang-format
  chromium xvfb xauth imagemagick xdotool
  nodejs openssl python3
  # The Windows cross build and its tests under Wine; pefile reads the built executable.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev googletest
  wine wine64 python3-pefile
  # The release artefacts: the installer, the MSI, their signatures; the winget manifest's
  # check against winget's schemas.
  nsis msitools wixl osslsigncode python3-jsonschema python3-yaml
)
# clang 19 is the first Debian clang whose C++23 mode accepts libstdc++ 12's std::expected.
if [[ "${1:-}" == fuzz ]]; then
  packages+=(clang-19 libclang-rt-19-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js may come from outside Debian's archive on some machines; a working `node` is enough.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
missing=($(printf '%s\n' "${missing[@]}" | grep -v '^$' || true))

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
