#!/usr/bin/env bash
# Builds the product of an earlier commit beside this one and runs the
# benchmark on both, alternately, with the plain reference:
#
#   bench/against.sh [COMMIT] [RUNS]      (default: 1e50efa, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
commit=${1:-1e50efa}
runs=${2:-3}

cmake -S . -B build >/dev/null
cmake --build build -j 2 --target shearsim shearsim_plain shearsim_bench >/dev/null

base=$(mktemp -d "${TMPDIR:-/tmp}/shearsim-base.XXXXXX")
trap 'git worktree remove --force "$base/src" >/dev/null 2>&1 || true; rm -rf "$base"' EXIT
git worktree add --detach "$base/src" "$commit" >/dev/null
cmake -S "$base/src" -B "$base/build" -DSHEARSIM_TESTS=OFF >/dev/null
cmake --build "$base/build" -j 2 --target shearsim >/dev/null
baseline=$(find "$base/build" -type f -name shearsim -perm -u+x | head -n 1)

echo "baseline: $commit ($baseline)"
build/bench/shearsim_bench "$runs" "$PWD/build/shearsim_plain" "$PWD/build/shearsim" "$baseline"
