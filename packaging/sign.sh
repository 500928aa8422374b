#!/usr/bin/env bash
# Signs a Windows file in place (Authenticode, osslsigncode) when a certificate is given, and
# says so when none is: the release build runs it on the program, the installer, the
# installer's uninstaller and the MSI.
#   sign.sh <file>
# From the environment:
#   DORNAVIK_SIGN_PKCS12         the certificate and its key (a PKCS#12 file); unset: no signing
#   DORNAVIK_SIGN_PASSWORD       its password (read from standard input by osslsigncode, so that
#                                it shows in no process list)
#   DORNAVIK_SIGN_TIMESTAMP_URL  optional: an RFC 3161 time-stamping server
#   SOURCE_DATE_EPOCH            optional: the signing time, for a signature made again to be
#                                the same bytes (without a time-stamping server)
set -euo pipefail
file=$1
if [[ -z "${DORNAVIK_SIGN_PKCS12:-}" ]]; then
  echo "sign: no certificate given (DORNAVIK_SIGN_PKCS12): $(basename "$file") is not signed"
  exit 0
fi
if [[ ! -r "$DORNAVIK_SIGN_PKCS12" ]]; then
  echo "sign: cannot read the certificate $DORNAVIK_SIGN_PKCS12" >&2
  exit 1
fi
options=(-pkcs12 "$DORNAVIK_SIGN_PKCS12" -readpass - -h sha256 -n Dornavik)
if [[ -n "${DORNAVIK_SIGN_TIMESTAMP_URL:-}" ]]; then
  options+=(-ts "$DORNAVIK_SIGN_TIMESTAMP_URL")
elif [[ -n "${SOURCE_DATE_EPOCH:-}" ]]; then
  options+=(-time "$SOURCE_DATE_EPOCH")
fi
signed=$file.signed
rm -f "$signed"
printf '%s' "${DORNAVIK_SIGN_PASSWORD:-}" |
  osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
echo "sign: $(basename "$file") signed"
