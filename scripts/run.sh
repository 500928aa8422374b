#!/usr/bin/env bash
# Runs Dornavik against the local stand-in of the service host: builds what is missing, starts
# the local service, points the service host at it through the browser's own settings, and runs
# the program. Without a display it runs under Xvfb and saves a screenshot of the window.
# Ctrl-C, or closing the window, ends everything this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

build=$root/build/default
# Configuring again is cheap and picks up folders that gained a build since the last time.
cmake --preset default >/dev/null
cmake --build "$build" --target dornavik
program=$build/src/dornavik
host=$(sed -n 's/^DORNAVIK_SERVICE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
host=${host:-dornavik.example}

work=$(mktemp -d "${TMPDIR:-/tmp}/dornavik-run.XXXXXX")
pids=()
cleanup() {
  trap - EXIT INT TERM
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    # Each child leads a process group of its own, so its helpers (the browser) go with it.
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits until `file` has a line matching `pattern`; fails after `seconds`, or at once when the
# process `pid` is gone.
wait_for_line() {
  local file=$1 pattern=$2 seconds=$3 pid=$4
  local deadline=$((SECONDS + seconds))
  until grep -q -- "$pattern" "$file" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null || ((SECONDS >= deadline)); then
      return 1
    fi
    sleep 0.2
  done
}

setsid node service/main.mjs --log >"$work/service.json" 2>"$work/service.log" &
pids+=($!)
service_pid=$!
if ! wait_for_line "$work/service.json" '"spki"' 30 "$service_pid"; then
  echo "run: the local service did not start:" >&2
  cat "$work/service.log" >&2
  exit 1
fi
port=$(node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).port))' "$work/service.json")
spki=$(node -e 'process.stdout.write(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).spki)' "$work/service.json")
echo "run: local service for $host on 127.0.0.1:$port"

# The browser's own settings, read by the host the way WebView2's loader reads its variables:
# the program itself takes no argument and no setting.
export WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="--host-resolver-rules=\"MAP $host 127.0.0.1:$port\" --ignore-certificate-errors-spki-list=$spki"

headless_display=
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  # -displayfd lets Xvfb pick a free display number and tell us which.
  exec {displayfd}<> <(:)
  setsid Xvfb -displayfd "$displayfd" -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 30 -u "$displayfd" number || { echo "run: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  exec {displayfd}>&-
  export DISPLAY=:$number
  headless_display=$DISPLAY
  echo "run: no display; running under Xvfb on $DISPLAY"
fi

setsid "$program" &
program_pid=$!
pids+=("$program_pid")

if [[ -n $headless_display ]]; then
  shots=$build/screenshots
  mkdir -p "$shots"
  shot=$shots/dornavik-$(date +%Y%m%d-%H%M%S).png
  # The page says when it has filled in what the bridge answered; a page that never does still
  # gets its picture taken.
  wait_for_line "$work/service.log" 'report app-shown' 60 "$program_pid" || true
  sleep 1
  if kill -0 "$program_pid" 2>/dev/null; then
    if import -display "$DISPLAY" -window root "$shot" 2>"$work/import.log"; then
      echo "run: screenshot of the window: $shot"
    else
      echo "run: no screenshot taken: $(cat "$work/import.log")" >&2
    fi
    echo "run: Dornavik runs under Xvfb; press Ctrl-C to end it"
  fi
fi

set +e
wait "$program_pid"
status=$?
set -e
echo "run: Dornavik ended with status $status"
exit "$status"
