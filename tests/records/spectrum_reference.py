"""Reference elastic spectra for the tests of `shearsim spectrum`.

A plain numpy program, written apart from the program's own code, that finds
the peaks of a linear oscillator of unit mass,

    u'' + 2 z w u' + w^2 u = p(t),   p = -(ground acceleration),

by sampling its exact response very densely. The ground acceleration is
linear between the record's points; the oscillator is at rest at time 0,
when p = 0, and the record's k-th value (k = 1, 2, ...) is p at time k dt.

The response is carried by the matrix exponential of the augmented system
x = (u, u', p, p'), x' = F x, whose p' is constant within an interval: the
state at the record's points comes from exp(F dt), and inside an interval
from exp(F j dt / K), j = 1 .. K-1, with K at least 200 and at least
400 dt / T, so that the samples are at most T / 400 apart (a sampled crest
is then short of the true one by at most about 3e-5 of it). Only the
intervals whose response might exceed the peak over the points are sampled:
by the equation of motion r = sqrt(u'^2 + w^2 u^2) grows by at most |p|
per unit of time, so within an interval w |u| <= r0 + dt max|p| and the
absolute acceleration, |w^2 u + 2 z w u'|, is at most w sqrt(1 + 4 z^2)
times that.
"""

from __future__ import annotations

import math
import pathlib
from typing import List, Sequence, Tuple

import numpy as np

GRAVITY = 980.665  # cm/s^2


def read_wave(path: pathlib.Path) -> Tuple[float, np.ndarray]:
    """The interval (s) and values (cm/s^2) of a wave.txt record: the
    interval on the first line, then one value a line (the first number of
    the line)."""
    lines = [line.split() for line in pathlib.Path(path).read_text().splitlines()]
    lines = [words for words in lines if words]
    return float(lines[0][0]), np.array([float(words[0]) for words in lines[1:]])


def write_wave(path: pathlib.Path, interval: float, values: Sequence[float]) -> None:
    text = repr(float(interval)) + "\n" + "".join(repr(float(v)) + "\n" for v in values)
    pathlib.Path(path).write_text(text)


def expm(a: np.ndarray) -> np.ndarray:
    """exp of each square matrix of the stack `a` (..., n, n): the Taylor
    series of a / 2^s to 30 terms, then squared s times."""
    norm = np.max(np.sum(np.abs(a), axis=-1), axis=-1)
    squarings = np.maximum(0, np.ceil(np.log2(np.maximum(norm, 1e-300) / 0.25))).astype(int)
    scaled = a / (2.0 ** squarings)[..., None, None]
    eye = np.broadcast_to(np.eye(a.shape[-1]), a.shape)
    result = eye.copy()
    term = eye.copy()
    for k in range(1, 31):
        term = term @ scaled / k
        result = result + term
    for index in np.ndindex(*a.shape[:-2]):
        for _ in range(int(squarings[index])):
            result[index] = result[index] @ result[index]
    return result


def system(w: float, z: float) -> np.ndarray:
    return np.array([[0.0, 1.0, 0.0, 0.0],
                     [-w * w, -2.0 * z * w, 1.0, 0.0],
                     [0.0, 0.0, 0.0, 1.0],
                     [0.0, 0.0, 0.0, 0.0]])


def states_at_points(interval: float, values: np.ndarray, oscillators: Sequence[Tuple[float, float]]):
    """u and u' at times 0, dt, .., N dt for each (w, z): arrays (N + 1, n)."""
    p = np.concatenate(([0.0], -np.asarray(values, float)))
    slope = np.diff(p) / interval
    phi = expm(np.stack([system(w, z) * interval for w, z in oscillators]))
    f = [[phi[:, row, col].copy() for col in range(4)] for row in range(2)]
    n = len(oscillators)
    u = np.zeros(n)
    v = np.zeros(n)
    us = np.zeros((len(p), n))
    vs = np.zeros((len(p), n))
    for k in range(len(p) - 1):
        pk, sk = p[k], slope[k]
        u, v = (f[0][0] * u + f[0][1] * v + f[0][2] * pk + f[0][3] * sk,
                f[1][0] * u + f[1][1] * v + f[1][2] * pk + f[1][3] * sk)
        us[k + 1] = u
        vs[k + 1] = v
    return p, slope, us, vs


def peaks(interval: float, values: np.ndarray, periods: Sequence[float], dampings: Sequence[float]):
    """{(period, damping): (Sd cm, peak absolute acceleration cm/s^2)}, the
    peaks over the densely sampled response from time 0 to N dt."""
    oscillators = [(2.0 * math.pi / t, z) for t in periods for z in dampings]
    p, slope, us, vs = states_at_points(interval, values, oscillators)
    load = np.maximum(np.abs(p[:-1]), np.abs(p[1:]))
    result = {}
    for column, (w, z) in enumerate(oscillators):
        u = us[:, column]
        v = vs[:, column]
        acc = w * w * u + 2.0 * z * w * v
        peak_u = np.max(np.abs(u))
        peak_acc = np.max(np.abs(acc))

        # 1. The intervals whose response might exceed the peaks at the points.
        r = np.sqrt(v[:-1] ** 2 + (w * u[:-1]) ** 2) + interval * load
        look = np.nonzero((r / w > peak_u) | (w * math.sqrt(1.0 + 4.0 * z * z) * r > peak_acc))[0]

        # 2. Those intervals sampled at K - 1 inner instants.
        period = 2.0 * math.pi / w
        count = max(200, math.ceil(400.0 * interval / period))
        step = expm((system(w, z) * (interval / count))[None])[0]
        for chunk in range(0, len(look), 4000):
            k = look[chunk:chunk + 4000]
            x = np.stack([u[k], v[k], p[k], slope[k]])
            for _ in range(1, count):
                x = step @ x
                peak_u = max(peak_u, np.max(np.abs(x[0])))
                peak_acc = max(peak_acc, np.max(np.abs(w * w * x[0] + 2.0 * z * w * x[1])))
        result[(periods[column // len(dampings)], z)] = (peak_u, peak_acc)
    return result


def log_periods(first: float, last: float, count: int) -> List[float]:
    return [first * (last / first) ** (k / (count - 1)) for k in range(count)]
