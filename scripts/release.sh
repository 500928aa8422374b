#!/usr/bin/env bash
# Builds the Windows release artefacts into build/windows/release/: the per-user installer and
# the MSI, signed when a key is given, their signatures verified, and SHA256SUMS (see README,
# "Release artefacts").
#   scripts/release.sh [extra cmake settings, e.g. -DDORNAVIK_SIGN_PKCS12=/path/to/cert.p12]
set -euo pipefail
cd "$(dirname "$0")/.."
# The one time stamped into the artefacts: the commit's, so two builds of it are the same bytes.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
cmake --preset windows "$@" >/dev/null
cmake --build --preset windows --target release
signed=$(cat build/windows/packaging/signing)
bash packaging/release_check.sh build/windows/release "$signed"
for f in build/windows/release/*; do
  printf '%10d  %s  %s\n' "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -c1-16)" "$f"
done
