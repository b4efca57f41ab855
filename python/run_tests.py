"""Runs the module's tests with pytest, as ctest runs them:

    run_tests.py TESTS_FOLDER

Exits 77, which ctest reports as skipped, when pytest or numpy is missing,
saying which Debian packages to install; otherwise with pytest's status."""

import importlib.util
import sys

PACKAGES = {"pytest": "python3-pytest", "numpy": "python3-numpy"}

missing = [package for module, package in PACKAGES.items() if importlib.util.find_spec(module) is None]
if missing:
    print(f"skipped: the Python module's tests need {' and '.join(m for m in PACKAGES if PACKAGES[m] in missing)}"
          f" for {sys.executable}: apt-get install {' '.join(missing)}")
    sys.exit(77)

import pytest  # noqa: E402

# -rs names the reason of every skip (pandas missing, the program not built).
sys.exit(pytest.main(["-q", "-rs", "-p", "no:cacheprovider", *sys.argv[1:]]))
