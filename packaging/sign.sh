#!/usr/bin/env bash
# Signs a Windows file in place (Authenticode, osslsigncode 2.5 or later) when a key is given,
# and says so when none is: the release build runs it on the program, the runtime step's
# helper, the installer, the installer's uninstaller and the MSI.
#   sign.sh <file>
# From the environment, a key, one of:
#   DORNAVIK_SIGN_PKCS12         a PKCS#12 file: the certificate and its key
#   DORNAVIK_SIGN_PKCS11_MODULE  a token's or HSM's PKCS#11 module, with
#   DORNAVIK_SIGN_PKCS11_KEY       the key's PKCS#11 URI or id,
#   DORNAVIK_SIGN_CERTS            the certificate chain (PEM) of that key and, optionally,
#   DORNAVIK_SIGN_PKCS11_ENGINE    the OpenSSL engine that reaches the module
# and:
#   DORNAVIK_SIGN_PASSWORD       the PKCS#12 password or the token's PIN (handed to osslsigncode
#                                on its standard input, so that it shows in no process list)
#   DORNAVIK_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server: required, as a signature
#                                without a time stamp dies with its certificate, unless
#   DORNAVIK_SIGN_TEST_BUILD=1   marks a test build: then the signing time is
#   SOURCE_DATE_EPOCH            (optional), so that a signature made again is the same bytes
set -euo pipefail
file=$1
fail() {
  echo "sign: $*" >&2
  exit 1
}

if [[ -n "${DORNAVIK_SIGN_PKCS12:-}" ]]; then
  [[ -r "$DORNAVIK_SIGN_PKCS12" ]] || fail "cannot read the certificate $DORNAVIK_SIGN_PKCS12"
  key=(-pkcs12 "$DORNAVIK_SIGN_PKCS12")
elif [[ -n "${DORNAVIK_SIGN_PKCS11_MODULE:-}" ]]; then
  [[ -n "${DORNAVIK_SIGN_PKCS11_KEY:-}" ]] || fail "DORNAVIK_SIGN_PKCS11_KEY names no key"
  [[ -r "${DORNAVIK_SIGN_CERTS:-}" ]] ||
    fail "cannot read the key's certificates DORNAVIK_SIGN_CERTS (${DORNAVIK_SIGN_CERTS:-unset})"
  key=()
  if [[ -n "${DORNAVIK_SIGN_PKCS11_ENGINE:-}" ]]; then
    key+=(-pkcs11engine "$DORNAVIK_SIGN_PKCS11_ENGINE")
  fi
  key+=(-pkcs11module "$DORNAVIK_SIGN_PKCS11_MODULE" -certs "$DORNAVIK_SIGN_CERTS"
    -key "$DORNAVIK_SIGN_PKCS11_KEY")
else
  echo "sign: no key given (DORNAVIK_SIGN_PKCS12 or DORNAVIK_SIGN_PKCS11_MODULE):" \
    "$(basename "$file") is not signed"
  exit 0
fi

if [[ -n "${DORNAVIK_SIGN_TIMESTAMP_URL:-}" ]]; then
  when=(-ts "$DORNAVIK_SIGN_TIMESTAMP_URL")
elif [[ "${DORNAVIK_SIGN_TEST_BUILD:-}" == 1 ]]; then
  when=()
  [[ -z "${SOURCE_DATE_EPOCH:-}" ]] || when=(-time "$SOURCE_DATE_EPOCH")
else
  fail "no time-stamping server (DORNAVIK_SIGN_TIMESTAMP_URL): a signature without a time" \
    "stamp ends with its certificate; set DORNAVIK_SIGN_TEST_BUILD=1 for a test build"
fi

# -readpass takes a file in osslsigncode 2.5 ("-" for standard input only from 2.9 on).
options=("${key[@]}" -readpass /dev/stdin -h sha256 -n Dornavik "${when[@]}")
signed=$file.signed
rm -f "$signed"
if ! output=$(printf '%s' "${DORNAVIK_SIGN_PASSWORD:-}" |
  osslsigncode sign "${options[@]}" -in "$file" -out "$signed" 2>&1); then
  rm -f "$signed"
  fail "osslsigncode could not sign $(basename "$file"):"$'\n'"$output"
fi
mv -f "$signed" "$file"
echo "sign: $(basename "$file") signed"
