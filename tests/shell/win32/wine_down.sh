#!/usr/bin/env bash
# Ends what wine_up.sh started.
#   wine_down.sh <state folder>
set -uo pipefail
state=$(realpath -m "$1")
if [[ -d "$state/prefix" ]]; then
  WINEPREFIX=$state/prefix wineserver -k 2>/dev/null
fi
if [[ -s "$state/xvfb.pid" ]]; then
  kill "$(cat "$state/xvfb.pid")" 2>/dev/null
  rm -f "$state/xvfb.pid"
fi
exit 0
