#!/usr/bin/env bash
# Stands in for osslsigncode on PATH, with only the options that Debian 12's osslsigncode 2.5
# takes for `sign`: it refuses any other as the tool does, writes its arguments (one a line) to
# $STAND_IN_RECORD/arguments and its standard input to $STAND_IN_RECORD/stdin, then writes the
# output file, or fails with $STAND_IN_FAIL as its message.
set -euo pipefail
record=${STAND_IN_RECORD:?}
printf '%s\n' "$@" >"$record/arguments"
cat >"$record/stdin"
[[ ${1:-} == sign ]] || { echo "Unknown command: ${1:-}"; exit 1; }
shift
# osslsigncode 2.5's sign options that take a value, and those that take none.
valued=" -certs -spc -key -pkcs12 -pkcs11engine -pkcs11module -pkcs11cert -pass -readpass -ac
  -h -n -i -jp -t -ts -p -time -addUnauthenticatedBlob -in -out -st -nest -comm -ph "
flags=" -askpass -noverifypeer -nolegacy -add-msi-dse -verbose -ignore_timestamp "
in='' out='' readpass=''
while (($#)); do
  option=$1
  shift
  if [[ $valued == *" $option "* ]]; then
    (($#)) || { echo "Failed: $option needs a value"; exit 1; }
    case $option in
      -in) in=$1 ;;
      -out) out=$1 ;;
      -readpass) readpass=$1 ;;
    esac
    shift
  elif [[ $flags != *" $option "* ]]; then
    echo "Unknown option: $option"
    exit 1
  fi
done
# 2.5 opens -readpass as a file: "-" is no file to it.
if [[ -n $readpass && $readpass != /dev/stdin && ! -r $readpass ]]; then
  echo "Failed to read password from file: $readpass"
  exit 1
fi
if [[ -n ${STAND_IN_FAIL:-} ]]; then
  echo "$STAND_IN_FAIL"
  exit 1
fi
{ cat "$in"; printf 'signed'; } >"$out"
echo Succeeded
