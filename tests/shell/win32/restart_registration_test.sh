#!/usr/bin/env bash
# The shipped dornavik.exe registers for a restart after an update as its loop starts. Wine 8's
# RegisterApplicationRestart keeps nothing to read back, but names what it was given on its
# "process" trace channel: the program, started whole over the fake runtime (which then fails to
# make the environment, ending it), must have asked once, with no arguments and the flags
# RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT (11).
#   restart_registration_test.sh <wine state> <dornavik.exe> <fake WebView2Loader.dll> <work folder>
set -euo pipefail
state=$(realpath -m "$1")
work=$(realpath -m "$4")
rm -rf "$work"
mkdir -p "$work"
cp "$2" "$work/dornavik.exe"
cp "$3" "$work/WebView2Loader.dll"
export WINEPREFIX=$state/prefix WINEDEBUG=fixme+process
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe="
DISPLAY=$(cat "$state/display")
export DISPLAY
export DORNAVIK_FAKE_SCENARIO=creation-fails
DORNAVIK_FAKE_LOG="Z:${work//\//\\}\\findings.txt"
export DORNAVIK_FAKE_LOG
status=0
wine "$work/dornavik.exe" 2>"$work/trace.txt" >/dev/null || status=$?
registrations=$(grep -c 'RegisterApplicationRestart' "$work/trace.txt" || true)
expected=$(grep -cF 'fixme:process:RegisterApplicationRestart ((null),11)' "$work/trace.txt" || true)
if [[ $registrations != 1 || $expected != 1 ]]; then
  echo "expected one registration with no arguments and flags 11; the trace has:" >&2
  grep 'RegisterApplicationRestart' "$work/trace.txt" >&2 || echo "  none" >&2
  exit 1
fi
# The scenario ends the program as a failed set-up does: the registration came before it.
grep -q 'Failed to setup app' "$work/trace.txt" || { echo "the program did not reach set-up (exit $status)" >&2; exit 1; }
echo "registered once: no arguments, flags 11"
