#!/usr/bin/env python3
"""Writes the three synthetic records of this example (run from this folder).

Each is a few sine waves under an envelope that rises for 1 s and decays,
10 s at 0.01 s, in three of the formats shearsim reads.
"""
import math


def motion(periods, amplitudes, phase, seconds=10.0, dt=0.01):
    values = []
    for k in range(1, int(round(seconds / dt)) + 1):
        t = k * dt
        envelope = min(t, 1.0) * math.exp(-0.35 * max(t - 1.0, 0.0))
        values.append(envelope * sum(a * math.sin(2 * math.pi * t / p + phase * i)
                                     for i, (p, a) in enumerate(zip(periods, amplitudes))))
    return dt, values


# 1. The classic record: the interval, then cm/s^2.
dt, a = motion([0.35, 0.8, 1.6], [180.0, 120.0, 60.0], 0.7)
with open("records/synthetic-a.txt", "w") as f:
    f.write(f"{dt}\n" + "".join(f"{v:.4f}\n" for v in a))

# 2. A PEER-style .AT2 file in g, five values to a line.
dt, b = motion([0.25, 0.55, 1.2], [0.20, 0.15, 0.08], 1.9)
with open("records/synthetic-b.AT2", "w") as f:
    f.write("PEER STRONG MOTION DATABASE RECORD\nSYNTHETIC B, example of shearsim\n"
            "ACCELERATION TIME SERIES IN UNITS OF G\n"
            f"NPTS= {len(b):6d}, DT= {dt:.4f} SEC\n")
    for i in range(0, len(b), 5):
        f.write("".join(f"{v:15.7E}" for v in b[i:i + 5]) + "\n")

# 3. A two-column table, time and acceleration in g (the plan gives the units).
dt, c = motion([0.45, 1.0], [0.25, 0.12], 0.3)
with open("records/synthetic-c.csv", "w") as f:
    f.write("time_s,acc_g\n" + "".join(f"{(k + 1) * dt:.2f},{v:.6f}\n" for k, v in enumerate(c)))
