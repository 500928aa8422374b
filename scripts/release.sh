#!/usr/bin/env bash
# Builds the Windows release artefacts into build/windows/release/: the per-user installer and
# the MSI, signed when a key is given, their signatures verified, SHA256SUMS, and the winget
# manifest when DORNAVIK_RELEASE_BASE_URL says where the files will be served (see
# CONTRIBUTING.md, "Building the release artefacts for Windows").
#   [DORNAVIK_RELEASE_BASE_URL=https://…] scripts/release.sh [extra cmake settings, e.g.
#       -DDORNAVIK_SIGN_PKCS12=/path/to/cert.p12]
set -euo pipefail
cd "$(dirname "$0")/.."
# The one time stamped into the artefacts: the commit's, so two builds of it are the same bytes.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
cmake --preset windows "$@" >/dev/null
cmake --build --preset windows --target release
signed=$(cat build/windows/packaging/signing)
bash packaging/release_check.sh build/windows/release "$signed"
# The winget manifest names where the files will be served, which only the publisher knows.
rm -rf build/windows/release/winget
if [[ -n "${DORNAVIK_RELEASE_BASE_URL:-}" ]]; then
  { read -r version; read -r about; } <build/windows/packaging/release_facts
  python3 packaging/winget_manifest.py build/windows/release --version "$version" --about "$about"
else
  echo "release: no winget manifest: DORNAVIK_RELEASE_BASE_URL (the https address the files will be served from) is not set"
fi
find build/windows/release -type f | sort | while read -r f; do
  printf '%10d  %s  %s\n' "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -c1-16)" "$f"
done
