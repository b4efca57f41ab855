#!/usr/bin/env bash
# Runs every fuzz target registered in fuzz/CMakeLists.txt for SECONDS each
# (default 60), two at a time, each on a copy of its seed corpus with its
# dictionary. Fails on any crash, leak, timeout, memory exhaustion, sanitizer
# report or broken promise of a reader, and keeps the work folder with the
# input that caused it (artifacts/), which the target replays:
#     build-fuzz/fuzz/fuzz_NAME WORK/NAME/artifacts/crash-...
#
#   fuzz/run.sh [SECONDS]
#   FUZZ_BUILD   build folder (default build-fuzz), configured with clang
#   FUZZ_WORK    work folder (default: a new temporary folder, removed after
#                a clean run); the corpus copies grow there, never in the
#                repository
#   FUZZ_ARGS    further libFuzzer options, e.g. "-max_len=65536"
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]] || [ $# -gt 1 ]; then
  echo "usage: fuzz/run.sh [SECONDS]" >&2
  exit 2
fi
build=${FUZZ_BUILD:-build-fuzz}
parallel=2

# 1. The targets, built with clang in their own folder.
CC=clang CXX=clang++ cmake -S . -B "$build" -DSHEARSIM_FUZZ=ON >/dev/null
cmake --build "$build" -j 2 --target fuzzers
mapfile -t targets < "$build/fuzz/targets.txt"

# 2. The work folder.
work=${FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/shearsim-fuzz.XXXXXX")}
mkdir -p "$work"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its status goes to WORK/NAME/status, its output to log.txt.
run_target() {
  local name=$1
  local dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -R "fuzz/corpus/$name/." "$dir/corpus/"
  # shellcheck disable=SC2086  # FUZZ_ARGS holds separate options
  if "$build/fuzz/fuzz_$name" "$dir/corpus" "-dict=fuzz/$name.dict" "-max_total_time=$seconds" \
       -timeout=10 -rss_limit_mb=2048 "-artifact_prefix=$dir/artifacts/" -print_final_stats=1 \
       ${FUZZ_ARGS:-} >"$dir/log.txt" 2>&1; then
    echo 0 >"$dir/status"
  else
    echo $? >"$dir/status"
  fi
}

# 3. Every target, `parallel` at a time.
echo "fuzzing ${targets[*]}: $seconds s each, $parallel at a time, in $work"
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge $parallel ]; do wait -n || true; done
  run_target "$name" &
done
wait

# 4. The verdict of each target.
failed=0
for name in "${targets[@]}"; do
  dir=$work/$name
  status=$(cat "$dir/status" 2>/dev/null || echo "none")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -n 1)
  if [ "$status" = 0 ]; then
    echo "$name: ${runs:-?} inputs, nothing found"
  else
    failed=1
    echo "$name: FAILED (exit status $status); the end of its log:"
    tail -n 40 "$dir/log.txt"
    echo "inputs kept: $(ls "$dir/artifacts" | tr '\n' ' ')"
  fi
done

if [ $failed -ne 0 ]; then
  echo "work folder kept: $work"
  exit 1
fi
[ -n "${FUZZ_WORK:-}" ] || rm -rf "$work"
