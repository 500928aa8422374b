#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/, one after another at the lowest priority.
#
#   bash scripts/fuzz.sh [--time SECONDS] [--runs COUNT] [--fast] [TARGET...]
#
# TARGET is a file name in fuzz/ without "_fuzz.cpp" (url, semver, ...); none means all of
# them. Each target starts from its committed seeds (fuzz/corpus/<target>/) and grows a working
# corpus under build/fuzz/corpus/<target>/, kept between runs; a crash leaves its input under
# build/fuzz/artifacts/<target>/ and makes the script fail. A target stops at whichever limit
# comes first; with neither given, after 60 seconds. --fast runs the build without sanitizers
# (several times the inputs a second), then replays the whole corpus under the sanitized one.
set -euo pipefail
cd "$(dirname "$0")/.."

limit=()
targets=()
fast=0
while (($#)); do
  case "$1" in
    --time) limit+=(-max_total_time="$2"); shift 2 ;;
    --runs) limit+=(-runs="$2"); shift 2 ;;
    --fast) fast=1; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
((${#limit[@]})) || limit=(-max_total_time=60)
if ((${#targets[@]} == 0)); then
  for f in fuzz/*_fuzz.cpp; do
    f=${f##*/}
    targets+=("${f%_fuzz.cpp}")
  done
fi

bash scripts/setup.sh fuzz
presets=(fuzz)
((fast)) && presets+=(fuzz-fast)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"
done
runner=build/${presets[-1]}/fuzz

failed=()
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  artifacts=build/fuzz/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [[ -d fuzz/corpus/$t ]] && seeds=("fuzz/corpus/$t")
  log=build/fuzz/$t.log
  echo "fuzz: $t (${limit[*]}), log in $log"
  # Standard error of the target is closed: the reader reports every bad message there, which
  # would drown libFuzzer's own lines (those still come through). libFuzzer's time limit is
  # wall-clock time, and a run at the lowest priority on a busy machine can wait that long for a
  # processor: a minute keeps such waits from passing for hangs (a real one still shows).
  if nice -n 19 "$runner/${t}_fuzz" "${limit[@]}" -timeout=60 -close_fd_mask=2 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    status=clean
  else
    status=FAILED
    failed+=("$t")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  echo "fuzz: $t $status: ${runs:-?} executions, ${speed:-?} a second"
  if ((fast)) && [[ $status == clean ]]; then
    # What the fast build only ran, the sanitized build checks once.
    if ! nice -n 19 "build/fuzz/fuzz/${t}_fuzz" -runs=0 -timeout=60 -close_fd_mask=2 \
        -artifact_prefix="$artifacts/" "$corpus" >"build/fuzz/$t.replay.log" 2>&1; then
      failed+=("$t")
      echo "fuzz: $t FAILED when its corpus was replayed under the sanitizers"
    else
      echo "fuzz: $t corpus replayed under the sanitizers: clean"
    fi
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: crashes or failures in: ${failed[*]} (inputs under build/fuzz/artifacts/)" >&2
  exit 1
fi
