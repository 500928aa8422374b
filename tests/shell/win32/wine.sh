#!/usr/bin/env bash
# Runs a Windows program of the test suite under Wine, in the suite's own prefix and display
# (both made by wine_up.sh).
#   wine.sh <state folder> <program.exe> [arguments...]
set -euo pipefail
state=$(realpath -m "$1")
shift
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe="
DISPLAY=$(cat "$state/display")
export DISPLAY
exec wine "$@"
