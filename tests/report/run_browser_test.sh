#!/bin/sh
# A browser test of the report pages as CTest runs it: installs the test's
# Node packages into the build folder (npm ci, once per lock file), then runs
# CHECK (check_report.js by default, check_pushover_report.js, which both
# take the five-story example's folder, or check_study_report.js, which
# takes the source tree). Exits 77 (skipped) when Node, npm or Chromium is
# missing.
#
#   run_browser_test.sh SHEARSIM SOURCE_DIR BUILD_DIR [CHECK]
set -eu
program=$1 source=$2 build=$3 check=${4:-check_report.js}
chromium=${SHEARSIM_CHROMIUM:-/usr/bin/chromium}
for tool in node npm; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool not found"; exit 77; }
done
[ -x "$chromium" ] || { echo "skipped: no Chromium at $chromium"; exit 77; }

mkdir -p "$build"
if ! cmp -s "$source/tests/report/package-lock.json" "$build/package-lock.json" || [ ! -d "$build/node_modules" ]; then
  cp "$source/tests/report/package.json" "$source/tests/report/package-lock.json" "$build/"
  (cd "$build" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
if [ "$check" = check_report.js ] || [ "$check" = check_pushover_report.js ]; then
  NODE_PATH="$build/node_modules" exec node "$source/tests/report/$check" \
    "$program" "$source/examples/frame5" "$build/artefacts"
fi
NODE_PATH="$build/node_modules" exec node "$source/tests/report/$check" "$program" "$source" "$build/artefacts"
