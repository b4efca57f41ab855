#!/bin/sh
# The report's browser test as CTest runs it: installs the test's Node
# packages into the build folder (npm ci, once per lock file), then runs
# the check script (check_report.js unless SCRIPT names another in this
# folder). Exits 77 (skipped) when Node, npm or Chromium is missing.
#
#   run_browser_test.sh SHEARSIM SOURCE_DIR BUILD_DIR [SCRIPT]
set -eu
program=$1 source=$2 build=$3 script=${4:-check_report.js}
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
NODE_PATH="$build/node_modules" exec node "$source/tests/report/$script" \
  "$program" "$source/examples/frame5" "$build/artefacts"
