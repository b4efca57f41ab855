#!/usr/bin/env bash
# Runs every command the README shows with the built program (`build/shearsim
# ...`, and the Python module's `PYTHONPATH=build/python ...`), as written,
# from a fresh folder that holds only the shipped examples and the build: a
# command that names a file the checkout lacks, or that fails, fails the test.
# The Python command is left out where the module was not built.
#
#   readme_commands.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/shearsim-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
ln -s "$source_dir/examples" "$work/examples"
ln -s "$build_dir" "$work/build"

# The commands: the part of a README line from `build/shearsim` on, whether
# the line is a command of its own, an indented step, or the end of a
# build-and-run line.
mapfile -t commands < <(grep -oE '(^|&& |^ +)(build/shearsim|PYTHONPATH=build/python) [^`]*$' "$source_dir/README.md" |
                        sed -E 's/^(&& | +)//')
if [ ${#commands[@]} -eq 0 ]; then
  echo "no build/shearsim command found in the README" >&2
  exit 1
fi

failed=0
for command in "${commands[@]}"; do
  if [[ $command == PYTHONPATH=* ]] && ! compgen -G "$build_dir/python/shearsim*.so" >/dev/null; then
    echo "skipped (no Python module built): $command"
    continue
  fi
  (cd "$work" && bash -c "$command" >"$work/.out" 2>&1)
  status=$?
  if [ $status -ne 0 ]; then
    echo "FAILED (status $status): $command" >&2
    tail -5 "$work/.out" >&2
    failed=1
  else
    echo "ok: $command"
  fi
done
exit $failed
