#!/usr/bin/env bash
# The release folder's last step: SHA256SUMS beside the artefacts, and each signed artefact's
# signature verified (osslsigncode verify), so that a release never leaves with a signature
# that does not hold. scripts/release.sh runs it.
#   release_check.sh <release folder> [signed]
# From the environment:
#   DORNAVIK_SIGN_VERIFY_CAFILE  optional: the trusted roots to verify against (PEM), e.g. a
#                                test build's own certificate; osslsigncode's default otherwise
set -euo pipefail
folder=$1
signed=${2:-}
cd "$folder"
shopt -s nullglob
artefacts=(*.exe *.msi)
((${#artefacts[@]})) || { echo "release: no artefacts in $folder" >&2; exit 1; }
if [[ $signed == signed ]]; then
  ca=()
  [[ -z "${DORNAVIK_SIGN_VERIFY_CAFILE:-}" ]] || ca=(-CAfile "$DORNAVIK_SIGN_VERIFY_CAFILE")
  for file in "${artefacts[@]}"; do
    if ! output=$(osslsigncode verify "${ca[@]}" -in "$file" 2>&1); then
      echo "release: the signature of $file does not hold:"$'\n'"$output" >&2
      exit 1
    fi
    echo "release: $file: signature verified"
  done
fi
sha256sum "${artefacts[@]}" >SHA256SUMS
echo "release: SHA256SUMS written"
