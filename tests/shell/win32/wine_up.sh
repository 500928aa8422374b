#!/usr/bin/env bash
# Prepares Wine for the Windows tests, once a test run: a display of its own (Xvfb), a fresh
# prefix in the build folder, a browser that records what it is given, no crash dialog, and a
# wineserver that stays up so each test starts quickly.
#   wine_up.sh <state folder> <browser recorder> <program that waits>
set -euo pipefail
state=$(realpath -m "$1")
recorder=$2
waiter=$3
here=$(dirname "$0")
bash "$here/wine_down.sh" "$state" || true
mkdir -p "$state"
rm -rf "$state/prefix" "$state/opened"
: >"$state/opened"

# -displayfd: the server picks a free display and says which, so parallel runs never collide.
exec {fd}>"$state/display.tmp"
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
echo $! >"$state/xvfb.pid"
for _ in $(seq 100); do
  [[ -s "$state/display.tmp" ]] && break
  sleep 0.1
done
exec {fd}>&-
echo ":$(tr -d '\n' <"$state/display.tmp")" >"$state/display"

export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe="
DISPLAY=$(cat "$state/display")
export DISPLAY
wineboot -i >/dev/null 2>&1
# Web addresses go to the browsers this value lists; ours writes each address to a file.
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$recorder" /f >/dev/null 2>&1
# A fail-fast end must end the process, not wait in the debugger's dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
# The server and Wine's own services outlive every test; started here, with no stream of the
# test runner's, they hold none of its pipes open (CTest waits for those to close). The script
# returns only once they run: a test started before would start them itself, with its own
# output, and CTest would wait for that to close until the test's time ran out.
wineserver -p </dev/null >/dev/null 2>&1
rm -f "$state/ready"
wine "$waiter" wait "Z:${state//\//\\}\\ready" </dev/null >/dev/null 2>&1 &
for _ in $(seq 600); do
  [[ -e $state/ready ]] && break
  sleep 0.1
done
if [[ ! -e $state/ready ]]; then
  echo "wine_up: Wine's services did not come up within a minute" >&2
  exit 1
fi
