"""`shearsim spectrum` against the dense reference of spectrum_reference.py.

Every row's Sd, PSv, PSa and peak absolute acceleration must agree with the
peaks of the densely sampled exact response to 0.05 %, at log-spaced
periods from 0.01 s to 5 s and for several damping ratios, on synthetic
records made here (always) and on the real records beside the project
(skipped when they are absent). The reference itself is checked against an
integration of the equation of motion by the classic Runge-Kutta method
with steps far below the period.

SHEARSIM_BINARY names the program (ctest sets it); otherwise the build
folder of this tree is tried.
"""

from __future__ import annotations

import csv
import math
import os
import pathlib
import subprocess
import sys

import pytest

np = pytest.importorskip("numpy")

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import spectrum_reference as ref  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
WAVES = REPO.parent / "shared" / "records" / "wave"

TOLERANCE = 5e-4
DAMPINGS = (0.0, 0.02, 0.05, 0.1)


def binary() -> pathlib.Path:
    named = os.environ.get("SHEARSIM_BINARY")
    path = pathlib.Path(named) if named else REPO / "build" / "shearsim"
    if not path.exists():
        pytest.skip(f"no program at {path}")
    return path


def program_spectrum(record: pathlib.Path, periods, dampings):
    """The rows of `shearsim spectrum`, keyed by (period index, damping)."""
    text = subprocess.run(
        [str(binary()), "spectrum", str(record), "--periods", ",".join(repr(t) for t in periods),
         "--damping", ",".join(repr(z) for z in dampings)],
        capture_output=True, text=True, check=True).stdout
    rows = {}
    for row in csv.DictReader(text.splitlines()):
        period = float(row["period_s"])
        index = min(range(len(periods)), key=lambda k: abs(periods[k] - period))
        rows[(index, float(row["damping"]))] = {name: float(row[name]) for name in
                                                ("sd_m", "psv_m_s", "psa_g", "peak_abs_acc_g")}
    return rows


def compare(record: pathlib.Path, periods, dampings=DAMPINGS):
    """Every quantity of every row against the reference; the failures as
    one message."""
    interval, values = ref.read_wave(record)
    expected = ref.peaks(interval, values, periods, dampings)
    rows = program_spectrum(record, periods, dampings)
    assert len(rows) == len(periods) * len(dampings)
    failures = []
    for index, period in enumerate(periods):
        w = 2.0 * math.pi / period
        for z in dampings:
            sd_cm, acc = expected[(period, z)]
            row = rows[(index, z)]
            wanted = {"sd_m": sd_cm / 100.0, "psv_m_s": w * sd_cm / 100.0,
                      "psa_g": w * w * sd_cm / ref.GRAVITY, "peak_abs_acc_g": acc / ref.GRAVITY}
            for name, value in wanted.items():
                error = row[name] / value - 1.0
                if not abs(error) <= TOLERANCE:
                    failures.append(f"T {period:.4g} s, damping {z}: {name} {row[name]:.6g} against "
                                    f"{value:.6g} ({100 * error:+.3f} %)")
    assert not failures, f"{record.name} (dt {interval} s), {len(failures)} values off:\n" + "\n".join(failures[:20])


def synthetic(count: int, interval: float, seed: int) -> np.ndarray:
    """`count` values in cm/s^2: a few sines under a rise-and-decay
    envelope, with a little noise so that the record has sharp corners at
    its points, as digitised records do."""
    rng = np.random.default_rng(seed)
    t = np.arange(1, count + 1) * interval
    total = count * interval
    envelope = np.clip(t / (0.1 * total), 0.0, 1.0) ** 2 * np.exp(-np.maximum(t - 0.3 * total, 0.0) / (0.2 * total))
    waves = sum(a * np.sin(2.0 * math.pi * f * t + phase)
                for f, a, phase in ((0.7, 1.0, 0.2), (1.9, 0.8, 1.1), (4.3, 0.6, 2.5), (9.1, 0.4, 0.7),
                                    (17.0, 0.3, 4.0)))
    values = envelope * (waves + 0.3 * rng.standard_normal(count))
    return 350.0 * values / np.max(np.abs(values))


# (name, interval s, points, seed): a coarse record, whose shortest periods
# are below its interval, and a finer one.
SYNTHETIC = (("coarse", 0.025, 1200, 1), ("fine", 0.005, 4000, 2))


@pytest.mark.parametrize("name,interval,count,seed", SYNTHETIC, ids=[case[0] for case in SYNTHETIC])
def test_synthetic_record_against_the_reference(tmp_path, name, interval, count, seed):
    record = tmp_path / f"{name}.txt"
    ref.write_wave(record, interval, synthetic(count, interval, seed))
    compare(record, ref.log_periods(0.01, 5.0, 40))


REAL = sorted(path.stem for path in WAVES.glob("*.txt")) if WAVES.is_dir() else []


@pytest.mark.skipif(not REAL, reason=f"no records at {WAVES}")
@pytest.mark.parametrize("name", REAL)
def test_real_record_against_the_reference(name):
    compare(WAVES / f"{name}.txt", ref.log_periods(0.01, 5.0, 24))


def runge_kutta_peaks(interval, values, period, z, steps_per_interval):
    """Peaks of |u| and |w^2 u + 2 z w u'| over the classic Runge-Kutta
    solution, `steps_per_interval` steps in each interval of the record."""
    w = 2.0 * math.pi / period
    p = np.concatenate(([0.0], -np.asarray(values, float)))
    h = interval / steps_per_interval
    u = v = 0.0
    peak_u = peak_acc = 0.0
    for k in range(len(p) - 1):
        slope = (p[k + 1] - p[k]) / interval

        def accel(t, u, v):
            return p[k] + slope * t - 2.0 * z * w * v - w * w * u

        for j in range(steps_per_interval):
            t = j * h
            k1u, k1v = v, accel(t, u, v)
            k2u, k2v = v + h / 2 * k1v, accel(t + h / 2, u + h / 2 * k1u, v + h / 2 * k1v)
            k3u, k3v = v + h / 2 * k2v, accel(t + h / 2, u + h / 2 * k2u, v + h / 2 * k2v)
            k4u, k4v = v + h * k3v, accel(t + h, u + h * k3u, v + h * k3v)
            u += h / 6 * (k1u + 2 * k2u + 2 * k3u + k4u)
            v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v)
            peak_u = max(peak_u, abs(u))
            peak_acc = max(peak_acc, abs(w * w * u + 2.0 * z * w * v))
    return peak_u, peak_acc


def test_reference_against_runge_kutta():
    interval = 0.02
    values = synthetic(60, interval, 3)
    periods = (0.013, 0.05, 0.4)
    expected = ref.peaks(interval, values, periods, (0.0, 0.05))
    for period in periods:
        for z in (0.0, 0.05):
            steps = max(50, math.ceil(interval / period * 800))
            peak_u, peak_acc = runge_kutta_peaks(interval, values, period, z, steps)
            sd, acc = expected[(period, z)]
            assert sd == pytest.approx(peak_u, rel=1e-4), (period, z)
            assert acc == pytest.approx(peak_acc, rel=1e-4), (period, z)
