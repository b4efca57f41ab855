#!/usr/bin/env python3
"""Writes the ten short records of the collapse study (run from this folder).

Each is a sum of sine waves at periods spread around a dominant one, under
an envelope that rises for 0.8 s and decays, 8 s at 0.01 s, in cm/s^2 (the
classic record: the interval, then one value a line). The dominant periods
run from 0.3 s to 1.6 s, so the records differ in frequency content. The
phases come from a fixed seed: the files are the same at every run.
"""
import math
import random

DT = 0.01
SECONDS = 8.0
DOMINANT = [0.3, 0.4, 0.5, 0.6, 0.75, 0.9, 1.05, 1.2, 1.4, 1.6]

rng = random.Random(20261217)
for number, dominant in enumerate(DOMINANT, start=1):
    # Seven components from half to twice the dominant period, strongest at it.
    periods = [dominant * 2 ** (k / 3) for k in range(-3, 4)]
    amplitudes = [math.exp(-0.5 * (k / 1.5) ** 2) for k in range(-3, 4)]
    phases = [rng.uniform(0, 2 * math.pi) for _ in periods]
    values = []
    for i in range(1, int(round(SECONDS / DT)) + 1):
        t = i * DT
        envelope = min(t / 0.8, 1.0) * math.exp(-0.45 * max(t - 0.8, 0.0))
        values.append(envelope * sum(a * math.sin(2 * math.pi * t / p + f)
                                     for p, a, f in zip(periods, amplitudes, phases)))
    peak = max(abs(v) for v in values)
    # Every record scaled to a peak of 300 cm/s^2; the study scales them again.
    with open(f"collapse-records/record-{number:02d}.txt", "w") as out:
        out.write(f"{DT}\n" + "".join(f"{300.0 * v / peak:.3f}\n" for v in values))
