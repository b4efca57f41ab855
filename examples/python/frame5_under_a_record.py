"""The five-story example frame under a real accelerogram, from Python.

Run it after the build, with the module on the path:

    PYTHONPATH=build/python /usr/bin/python3 examples/python/frame5_under_a_record.py [RECORD]

RECORD is any record shearsim reads (a PEER .AT2 file, a classic wave.txt,
...); without it the El Centro record beside the project is used when it is
there, else the example's own synthetic record. The record is scaled to a
5%-damped spectral acceleration of 0.4 g at the building's first period.
The demands are printed; with matplotlib the envelopes over the height and
the roof displacement are plotted into frame5_envelopes.png.
"""

import pathlib
import sys

import numpy as np

import shearsim

HERE = pathlib.Path(__file__).resolve().parent
FRAME5 = HERE.parent / "frame5"
REAL_RECORD = HERE.parents[2] / "shared" / "records" / "wave" / "elcentro-ns.txt"

# %% The building and the record.
deck = shearsim.Deck.read(str(FRAME5 / "input.txt"))
if len(sys.argv) > 1:
    record = shearsim.Record.read(sys.argv[1])
elif REAL_RECORD.exists():
    record = shearsim.Record.read(str(REAL_RECORD))
else:
    record = shearsim.Record.read(str(FRAME5 / "wave.txt"))
print(f"{record.path}: {len(record)} values at {record.dt} s, PGA {record.pga:.3f} g")

# %% One analysis: Sa(T1) = 0.4 g, 3.5 m stories, 8 sub-steps, 5 s of free vibration.
result = shearsim.run(deck, record, sa=("T1", 0.4), story_heights=3.5, free_vibration=5.0)
print("periods (s):", ", ".join(f"{t:.3f}" for t in result.periods))
print(f"scale factor {result.scale:.4f}: PGA {result.pga:.3f} g, Sa(T1) {result.sa_t1:.3f} g\n")
print(result.demands_table())

# %% The demands as loss-assessment tools name them (edp.csv).
for name, value in result.demands.items():
    print(f"{name:>10}  {value:.5g}")

# %% Envelopes over the height.
stories = np.arange(1, len(deck) + 1)
peak_drift_ratio = np.max(np.abs(result.drift), axis=0) / 3.5
peak_acceleration_g = np.max(np.abs(result.acceleration), axis=0) / 9.80665

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("\n(matplotlib is not installed: no plots)")
    sys.exit(0)

figure, (drift_axes, acc_axes, roof_axes) = plt.subplots(1, 3, figsize=(13, 4.5))
drift_axes.step(np.r_[peak_drift_ratio, peak_drift_ratio[-1]], np.r_[stories - 1, len(deck)], where="post")
drift_axes.set(xlabel="peak drift ratio", ylabel="story", title="drift envelope")
acc_axes.plot(np.r_[result.pga, peak_acceleration_g], np.r_[0, stories], marker="o")
acc_axes.set(xlabel="peak floor acceleration (g)", ylabel="floor", title="acceleration envelope")
roof_axes.plot(result.time, result.displacement[:, -1])
roof_axes.set(xlabel="time (s)", ylabel="roof displacement (m)", title="roof")
figure.tight_layout()
figure.savefig("frame5_envelopes.png", dpi=120)
print("\nplots: frame5_envelopes.png")
