"""The five-story example frame under a real accelerogram, from Python.

Run it after the build, with the module on the path:

    PYTHONPATH=build/python /usr/bin/python3 examples/python/frame5_under_a_record.py [RECORD] [-o FOLDER]

RECORD is any record shearsim reads (a PEER .AT2 file, a classic wave.txt,
...); without it the El Centro record beside the project is used when it is
there, else the example's own synthetic record. The record is scaled to a
5%-damped spectral acceleration of 0.4 g at the building's first period.
The demands are printed; with matplotlib the envelopes over the height and
the roof displacement are plotted into frame5_envelopes.png, in FOLDER
(created if need be) or else beside this script, and the path is printed.
"""

import argparse
import pathlib
import sys

import numpy as np

import shearsim

HERE = pathlib.Path(__file__).resolve().parent
FRAME5 = HERE.parent / "frame5"
REAL_RECORD = HERE.parents[2] / "shared" / "records" / "wave" / "elcentro-ns.txt"
STORY_HEIGHT = 3.5  # m, every story


def story_profile(values, heights):
    """A value per story drawn over the height: the points (x, y) of a line
    that holds values[j] from the floor below story j to the floor above it
    (heights[j] the height of story j, the first story first), so each story's
    value spans that story's height."""
    floors = np.r_[0.0, np.cumsum(heights)]
    return np.repeat(values, 2), np.column_stack([floors[:-1], floors[1:]]).ravel()


def main(arguments):
    parser = argparse.ArgumentParser(description="The five-story frame under a record.")
    parser.add_argument("record", nargs="?", help="a record file (default: El Centro, or the example's own)")
    parser.add_argument("-o", "--out", type=pathlib.Path, default=HERE,
                        help="folder for frame5_envelopes.png (default: beside this script)")
    options = parser.parse_args(arguments)

    # %% The building and the record.
    deck = shearsim.Deck.read(str(FRAME5 / "input.txt"))
    if options.record:
        record = shearsim.Record.read(options.record)
    elif REAL_RECORD.exists():
        record = shearsim.Record.read(str(REAL_RECORD))
    else:
        record = shearsim.Record.read(str(FRAME5 / "wave.txt"))
    print(f"{record.path}: {len(record)} values at {record.dt} s, PGA {record.pga:.3f} g")

    # %% One analysis: Sa(T1) = 0.4 g, 3.5 m stories, 5 s of free vibration.
    result = shearsim.run(deck, record, sa=("T1", 0.4), story_heights=STORY_HEIGHT, free_vibration=5.0)
    print("periods (s):", ", ".join(f"{t:.3f}" for t in result.periods))
    print(f"scale factor {result.scale:.4f}: PGA {result.pga:.3f} g, Sa(T1) {result.sa_t1:.3f} g\n")
    print(result.demands_table())

    # %% The demands as loss-assessment tools name them (edp.csv).
    for name, value in result.demands.items():
        print(f"{name:>10}  {value:.5g}")

    # %% Envelopes over the height: each story's peak drift ratio over that
    #    story's height, each floor's peak acceleration at its level (the
    #    ground's is the PGA).
    heights = np.full(len(deck), STORY_HEIGHT)
    floors = np.r_[0.0, np.cumsum(heights)]
    peak_drift_ratio = np.max(np.abs(result.drift), axis=0) / heights
    peak_acceleration_g = np.max(np.abs(result.acceleration), axis=0) / 9.80665

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("\n(matplotlib is not installed: no plots)")
        return

    figure, (drift_axes, acc_axes, roof_axes) = plt.subplots(1, 3, figsize=(13, 4.5))
    drift_axes.plot(*story_profile(peak_drift_ratio, heights))
    drift_axes.set(xlabel="peak story drift ratio", ylabel="height (m)", title="drift envelope", yticks=floors)
    acc_axes.plot(np.r_[result.pga, peak_acceleration_g], floors, marker="o")
    acc_axes.set(xlabel="peak floor acceleration (g)", ylabel="height (m)", title="acceleration envelope",
                 yticks=floors)
    roof_axes.plot(result.time, result.displacement[:, -1])
    roof_axes.set(xlabel="time (s)", ylabel="roof displacement (m)", title="roof")
    figure.tight_layout()
    options.out.mkdir(parents=True, exist_ok=True)
    picture = (options.out / "frame5_envelopes.png").resolve()
    figure.savefig(picture, dpi=120)
    print(f"\nplots: {picture}")


if __name__ == "__main__":
    main(sys.argv[1:])
