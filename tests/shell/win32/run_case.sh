#!/usr/bin/env bash
# Runs one case of a test program of the suite under Wine (wine.sh), as CTest's emulator, and
# makes a case that fails before its program wrote a line explain itself: a program that ends
# before its first line never reached its own code, and CTest alone shows nothing of it. The
# note says with what exit code the program ended and after how long, what Wine wrote, and what
# was found of the Wine server and the display the case runs on. Nothing is retried.
#   run_case.sh <state folder> <program.exe> [arguments...]
set -uo pipefail
here=$(dirname "$0")
state=$(realpath -m "$1")
program=$2

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
started=$(date +%s%N)
# Both streams pass through as they come; a copy of each is kept to see whether anything came.
exec {err_copy}> >(tee "$err" >&2)
err_tee=$!
bash "$here/wine.sh" "$@" 2>&"$err_copy" | tee "$out"
code=${PIPESTATUS[0]}
exec {err_copy}>&-
wait "$err_tee" 2>/dev/null
elapsed=$((($(date +%s%N) - started) / 1000000))

if [[ $code -ne 0 && ! -s $out ]]; then
  {
    echo "run_case: $(basename "$program") ended with exit code $code after $elapsed ms before" \
         "writing a line: it failed to start, not in a test."
    case $code in
      53) echo "run_case: 53 is the low byte of 0xc0000135, a DLL not found by the loader." ;;
      66) echo "run_case: 66 is the low byte of 0xc0000142, a DLL that failed to initialise." ;;
      5) echo "run_case: 5 is the low byte of 0xc0000005, an access violation." ;;
      1 | 2) echo "run_case: 1 or 2 with nothing written may be Wine's loader passing on the exit" \
                  "code of a Wine server it had to start, or an early fault of Wine's own start-up." ;;
    esac
    if ((code > 128)); then
      echo "run_case: the process was ended by signal $((code - 128))" \
           "($(kill -l $((code - 128)) 2>/dev/null))."
    fi
    if [[ -s $err ]]; then
      echo "run_case: what Wine wrote:"
      sed 's/^/  /' "$err"
    else
      echo "run_case: Wine wrote nothing."
    fi
    # The server of the prefix: where its socket is, and who holds its lock.
    prefix=$state/prefix
    server_dir=""
    if [[ -r $prefix/wineserver ]]; then
      server_dir=$(ls -d "/tmp/$(cat "$prefix/wineserver")"/server-* 2>/dev/null | head -1)
    fi
    if [[ -n $server_dir ]]; then
      holder=$(fuser "$server_dir/lock" 2>/dev/null | xargs)
      socket=$([[ -S $server_dir/socket ]] && echo "present" || echo "missing")
      echo "run_case: Wine server folder $server_dir: socket $socket, lock held by" \
           "${holder:-no process}"
    else
      echo "run_case: no Wine server folder found for the prefix $prefix"
    fi
    display=$(cat "$state/display" 2>/dev/null)
    xvfb=$(cat "$state/xvfb.pid" 2>/dev/null)
    if [[ -n $xvfb ]] && kill -0 "$xvfb" 2>/dev/null; then
      echo "run_case: display $display: its Xvfb ($xvfb) runs"
    else
      echo "run_case: display $display: its Xvfb (${xvfb:-no pid}) does not run"
    fi
  } >&2
fi
# A program ended by a signal is reported as such, as it would be without this script.
if ((code > 128 && code < 160)); then
  trap - EXIT
  rm -f "$out" "$err"
  sig=$((code - 128))
  trap - "$sig" 2>/dev/null
  ulimit -c 0
  kill -s "$sig" $$
fi
exit "$code"
