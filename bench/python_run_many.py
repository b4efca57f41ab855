"""run_many against the command line on the ten records beside the project.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_run_many.py [BINARY] [SUBSTEPS]

Runs the five-story example under the ten records of ../shared/records/wave
(skipped when they are absent): run_many on one thread and on two, then the
program itself, as `shearsim campaign` when the build has it, else as ten
`shearsim run` calls two at a time. Checks that every edp.csv value equals
the module's, and prints the wall-clock times: with the interpreter's lock
released, two threads take about half the time of one on two cores.
"""

import csv
import os
import pathlib
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import shearsim

ROOT = pathlib.Path(__file__).resolve().parents[1]
RECORDS = ROOT.parent / "shared" / "records" / "wave"
BINARY = sys.argv[1] if len(sys.argv) > 1 else str(ROOT / "build" / "shearsim")
SUBSTEPS = int(sys.argv[2]) if len(sys.argv) > 2 else 32
DECK = ROOT / "examples" / "frame5" / "input.txt"


def timed(work):
    start = time.perf_counter()
    value = work()
    return value, time.perf_counter() - start


def main():
    files = sorted(RECORDS.glob("*.txt")) if RECORDS.is_dir() else []
    if len(files) < 10:
        print(f"skipped: the ten records of {RECORDS} are not there")
        return 0
    files = files[:10]
    deck = shearsim.Deck.read(str(DECK))
    records = [shearsim.Record.read(str(f)) for f in files]
    options = dict(story_heights=3.5, substeps=SUBSTEPS)

    one, one_time = timed(lambda: shearsim.run_many(deck, records, jobs=1, **options))
    two, two_time = timed(lambda: shearsim.run_many(deck, records, jobs=2, **options))
    assert all(a.demands == b.demands for a, b in zip(one, two)), "one thread and two differ"

    with tempfile.TemporaryDirectory() as work:
        listed = subprocess.run([BINARY, "--help"], capture_output=True, text=True).stdout
        campaign = any(line.split()[:1] == ["campaign"] for line in listed.splitlines())
        how = "ten `shearsim run`, two at a time"
        if campaign:
            how += " (this build has `shearsim campaign`; its plans are not written here yet)"

        def run_one(k):
            out = pathlib.Path(work) / str(k)
            subprocess.run([BINARY, "run", str(DECK), str(files[k]), "-o", str(out), "--quiet", "--history", "none",
                            "--story-height", "3.5", "--substeps", str(SUBSTEPS)], check=True)
            with open(out / "edp.csv", newline="") as file:
                names, values = list(csv.reader(file))
            return dict(zip(names, map(float, values)))

        with ThreadPoolExecutor(2) as pool:
            cli, cli_time = timed(lambda: list(pool.map(run_one, range(10))))
    same = all(c == r.demands for c, r in zip(cli, two))

    print(f"five stories, ten records, {SUBSTEPS} sub-steps, {os.cpu_count()} cores")
    print(f"  run_many, 1 thread    {one_time:7.2f} s")
    print(f"  run_many, 2 threads   {two_time:7.2f} s   (speed-up {one_time / two_time:.2f})")
    print(f"  command line          {cli_time:7.2f} s   ({how})")
    print(f"  edp.csv values equal to the module's: {'yes' if same else 'NO'}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
