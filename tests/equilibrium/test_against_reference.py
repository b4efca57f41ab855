"""The equilibrium integrator of `shearsim run` against the reference solver
of this folder, plus checks of the reference solver on its own.

The end-to-end table runs the real program in a temporary folder on a deck
and a synthetic record written here, with the same number of sub-steps as
the reference solver, which follows the program's scheme of steps split at
events (`simulate(..., resolve_events=True)`), and compares every story's
peak drift and peak shear (0.1 %), residual drift (0.1 % of the peak drift)
and the drift and shear rows of history.csv (0.1 % of the story's peak). The
program's classic integrator is checked against the reference too: equal
while elastic, and tending to the same response with fine sub-steps.

The reference solver's own checks: the closed form of linear Newmark on an
elastic SDOF, exact free vibration, spring paths against hand values and
against the point-wise tangent rules stepped finely, the knees and start
tangents against the paths, equilibrium at every computed point with the
damping worked out again here, and the split scheme against the plain one.

SHEARSIM_BINARY names the program (ctest sets it); otherwise the build
folder of this tree is tried. The comparison is skipped, with the reason,
when the program is missing or its `run` does not offer --integrator.
"""

from __future__ import annotations

import csv
import functools
import json
import math
import os
import pathlib
import subprocess
import sys
from dataclasses import dataclass
from typing import Optional, Tuple

import pytest

np = pytest.importorskip("numpy")

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import reference_solver as ref  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]


# ---------------------------------------------------------------------------
# Synthetic records and buildings
# ---------------------------------------------------------------------------

# (frequency Hz, amplitude, phase): a handful of sines, fixed so that every
# run sees the same record
WAVES = ((0.9, 1.0, 0.3), (1.45, 0.8, 1.9), (2.3, 0.6, 4.0), (3.7, 0.35, 2.6), (0.55, 0.5, 5.1))


def synthetic_record(count: int, interval: float, pga: float, shift: float = 0.0) -> np.ndarray:
    """`count` values in cm/s^2 at `interval`: the sines above under an
    envelope (quick rise, strong part, decay, then a quiet tail of a tenth
    of the record so that the residual drift is that of a decaying motion);
    scaled to the peak `pga`."""
    t = np.arange(1, count + 1) * interval
    total = count * interval
    strong_end = 0.9 * total
    env = np.clip(t / (0.15 * total), 0.0, 1.0) ** 2
    env = env * np.where(t > 0.5 * total, np.exp(-((t - 0.5 * total) / (0.2 * total)) ** 2), 1.0)
    env = np.where(t > strong_end, 0.0, env)
    s = sum(a * np.sin(2 * math.pi * f * (t + shift) + p) for f, a, p in WAVES)
    s = s * env
    return pga * s / np.max(np.abs(s))


def lowest_period(masses, k) -> float:
    return 2 * math.pi / ref.lowest_circular_frequency(ref.chain_matrix(np.asarray(k, float)), np.asarray(masses, float))


def building(kinds: str, n: int, period: float, h: Optional[float] = 0.05, matrix: bool = False) -> ref.Deck:
    """n-story deck with the springs named in `kinds` ('b', 's', 't', any
    mix) in every story; story stiffness falls off upward and is scaled so
    that the initial structure has the lowest period `period`."""
    masses = [40.0 - 4.0 * j for j in range(n)]
    shape = [1.0 - 0.12 * j for j in range(n)]
    # upper stories yield at smaller drifts, so that they too leave the first branch
    dshape = [1.0 - 0.2 * j for j in range(n)]
    # share of the initial stiffness per spring kind
    share = {"b": 0.5, "s": 0.25, "t": 0.35}
    total = sum(share[c] for c in kinds)
    scale = (lowest_period(masses, [total * s for s in shape]) / period) ** 2
    stories = []
    for j in range(n):
        k, f = scale * shape[j], dshape[j]
        st = ref.StoryParams()
        if "b" in kinds:
            kb = share["b"] * k
            st.bilinear = (kb, 0.08 * kb, 0.010 * f)
        if "s" in kinds:
            ks = share["s"] * k
            st.slip = (ks, 0.04 * ks, 0.006 * f)
        if "t" in kinds:
            kt = share["t"] * k
            st.trilinear = (kt, 0.4 * kt, 0.03 * kt, 0.003 * f, 0.012 * f)
        stories.append(st)
    deck = ref.Deck(masses=masses, stories=stories, h=h, title=f"{n}-story {kinds} frame")
    if matrix:
        # a full damping matrix: mass- and stiffness-proportional parts plus a
        # small coupling of every floor with every other one
        K0 = ref.chain_matrix(np.array([st.initial_stiffness() for st in stories]))
        w = 2 * math.pi / period
        C = 0.02 * w * np.diag(masses) + (0.04 / w) * K0 + 0.002 * w * np.mean(masses) * np.ones((n, n))
        deck.c_matrix = C
        deck.h = None
    return deck


def yield_drift(st: ref.StoryParams) -> float:
    """Largest yield drift of the story's springs (ductility is measured
    against it so that every spring of the story has yielded)."""
    return max(p[-1] for p in (st.bilinear, st.slip, st.trilinear) if p is not None)


def first_break(st: ref.StoryParams) -> float:
    """Smallest drift at which one of the story's springs leaves its first branch."""
    out = []
    if st.bilinear:
        out.append(st.bilinear[2])
    if st.slip:
        out.append(st.slip[2])
    if st.trilinear:
        out.append(st.trilinear[3])
    return min(out)


# ---------------------------------------------------------------------------
# The table of end-to-end cases
# ---------------------------------------------------------------------------


@dataclass(frozen=True)
class Case:
    kinds: str  # springs per story
    n: int  # stories
    matrix: bool  # damping matrix in the deck (else the ratio)
    pga: float  # cm/s^2
    substeps: int
    count: int = 800  # record values
    interval: float = 0.01
    period: float = 0.5
    damping: Optional[str] = None  # --damping
    beta: Optional[float] = None  # --beta
    yielding: bool = True

    def deck(self) -> ref.Deck:
        return building(self.kinds, self.n, self.period, matrix=self.matrix)

    def record(self) -> np.ndarray:
        return synthetic_record(self.count, self.interval, self.pga, shift=0.1 * self.n)

    def expected_form(self) -> str:
        if self.damping:
            return self.damping.split(":")[0]
        return "matrix" if self.matrix else "ratio"


CASES = {
    "elastic-2-matrix": Case("bst", 2, True, 30.0, 2, yielding=False),
    "elastic-1-ratio": Case("bst", 1, False, 25.0, 1, count=600, interval=0.02, yielding=False),
    "bilinear-1-ratio": Case("b", 1, False, 250.0, 4),
    "bilinear-3-matrix": Case("b", 3, True, 300.0, 2, count=700),
    "slip-1-ratio": Case("s", 1, False, 150.0, 4, period=0.4),
    "slip-2-matrix": Case("s", 2, True, 200.0, 3, count=600, interval=0.02),
    "trilinear-1-matrix": Case("t", 1, True, 200.0, 4),
    "trilinear-2-ratio": Case("t", 2, False, 280.0, 2, count=1000),
    "mixed-4-ratio": Case("bst", 4, False, 300.0, 2, count=600, period=0.6),
    "mixed-3-matrix": Case("bst", 3, True, 300.0, 2, count=700, interval=0.02),
    "mixed-2-initial": Case("bst", 2, False, 300.0, 3, damping="initial"),
    "mixed-2-tangent": Case("bst", 2, False, 300.0, 3, damping="tangent"),
    "mixed-2-rayleigh": Case("bst", 2, False, 300.0, 3, damping="rayleigh:0.5,0.1"),
    "mixed-2-beta-quarter": Case("bst", 2, False, 300.0, 3, beta=0.25),
}


@functools.lru_cache(maxsize=None)
def reference(name: str) -> ref.Response:
    c = CASES[name]
    kwargs = {"substeps": c.substeps, "damping": c.damping, "resolve_events": True}
    if c.beta is not None:
        kwargs["beta"] = c.beta
    return ref.simulate(c.deck(), c.interval, c.record(), **kwargs)


# ---------------------------------------------------------------------------
# The program
# ---------------------------------------------------------------------------


def binary_path() -> str:
    return os.environ.get("SHEARSIM_BINARY") or str(REPO / "build" / "shearsim")


@functools.lru_cache(maxsize=None)
def run_help() -> Optional[str]:
    """`shearsim run --help`, or None when the program cannot be run."""
    path = binary_path()
    if not os.access(path, os.X_OK):
        return None
    try:
        done = subprocess.run([path, "run", "--help"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return None
    return done.stdout + done.stderr


def program() -> Tuple[Optional[str], str]:
    """(path of the program, "") or (None, why the equilibrium integrator
    cannot be compared)."""
    path = binary_path()
    text = run_help()
    if text is None:
        return None, f"no runnable shearsim program at {path}"
    if "--integrator" not in text:
        return None, f"{path} run does not offer --integrator yet"
    return path, ""


def run_program(path: str, deck: ref.Deck, interval: float, values, folder: pathlib.Path,
                extra=()) -> Tuple[dict, dict]:
    """Run the program in `folder` on the deck and record written there;
    returns (summary.json, history columns by header)."""
    deck_path = folder / "input.txt"
    record_path = folder / "wave.txt"
    ref.write_deck(deck, deck_path)
    ref.write_record(record_path, interval, values)
    out = folder / "out"
    cmd = [path, "run", str(deck_path), str(record_path), "-o", str(out), "--quiet", "--history", "csv", *extra]
    done = subprocess.run(cmd, cwd=folder, capture_output=True, text=True)
    assert done.returncode == 0, f"{' '.join(cmd)}\nexit {done.returncode}\n{done.stderr}"
    with open(out / "history.csv", newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], np.array([[float(v) for v in r] for r in rows[1:]])
    # one row per record point, the point at rest included
    assert body.shape[0] == len(values) + 1, f"history.csv has {body.shape[0]} rows for {len(values)} record values"
    history = {name.strip(): body[:, i] for i, name in enumerate(header)}
    return json.loads((out / "summary.json").read_text()), history


def story_column(history: dict, j: int, what: str) -> np.ndarray:
    """The history column of story j's drift or shear ('story 1 drift (m)')."""
    for name, col in history.items():
        if name.startswith(f"story {j} {what}"):
            return col
    raise AssertionError(f"no 'story {j} {what}' column in history.csv: {list(history)}")


def compare_histories(history: dict, res: ref.Response, interval: float, rtol: float, note: str = ""):
    """The record-point rows of history.csv against the reference, every story,
    within rtol of the story's peak (the file keeps 7 significant digits)."""
    at_records = res.record_rows
    time = history[next(iter(history))]
    np.testing.assert_allclose(time, np.arange(len(time)) * interval, rtol=1e-6, atol=1e-9)
    for j in range(res.drift.shape[1]):
        for what, want in (("drift", res.drift[at_records, j]), ("shear", res.shear[at_records, j])):
            got = story_column(history, j + 1, what)
            tol = rtol * np.max(np.abs(want))
            worst = np.argmax(np.abs(got - want))
            assert np.max(np.abs(got - want)) <= tol, \
                f"story {j + 1} {what} at t = {time[worst]}: program {got[worst]}, reference {want[worst]}{note}"


# ---------------------------------------------------------------------------
# End-to-end comparison
# ---------------------------------------------------------------------------


@pytest.mark.parametrize("name", list(CASES))
def test_program_matches_reference(name, tmp_path):
    path, why = program()
    if path is None:
        pytest.skip(why)
    case = CASES[name]
    extra = ["--integrator", "equilibrium", "--substeps", str(case.substeps)]
    if case.damping:
        extra += ["--damping", case.damping]
    if case.beta is not None:
        extra += ["--beta", repr(case.beta)]
    summary, history = run_program(path, case.deck(), case.interval, case.record(), tmp_path, extra)
    res = reference(name)

    integ = summary["integrator"]
    assert integ["name"] == "equilibrium"
    assert integ["substeps"] == case.substeps
    assert integ["beta"] == pytest.approx(res.beta, rel=1e-12)
    assert integ["gamma"] == pytest.approx(0.5, rel=1e-12)
    assert integ["time_step"] == pytest.approx(case.interval / case.substeps, rel=1e-12)
    assert integ["damping"]["form"] == case.expected_form()

    stories = summary["demands"]["stories"]
    assert len(stories) == case.n
    got_drift = np.array([s["peak_drift"] for s in stories])
    got_shear = np.array([s["peak_shear"] for s in stories])
    got_resid = np.array([s["residual_drift"] for s in stories])
    want_drift, want_shear, want_resid = res.peak_drift, res.peak_shear, res.residual_drift
    splits = integ.get("event_splits", 0)
    note = f"\nevent splits: program {splits}, reference {res.event_splits}"
    report = note + (f"\npeak drift  program {got_drift}\n            reference {want_drift}"
                     f"\npeak shear  program {got_shear}\n            reference {want_shear}"
                     f"\nresidual    program {got_resid}\n            reference {want_resid}")
    np.testing.assert_allclose(got_drift, want_drift, rtol=1e-3, atol=0, err_msg="peak drift" + report)
    np.testing.assert_allclose(got_shear, want_shear, rtol=1e-3, atol=0, err_msg="peak shear" + report)
    assert np.all(np.abs(got_resid - want_resid) <= 1e-3 * want_drift), "residual drift" + report
    compare_histories(history, res, case.interval, rtol=1e-3, note=note)
    # both cut their steps at the same events, but for the odd one at the edge of a tolerance
    assert abs(splits - res.event_splits) <= max(2, 0.05 * res.event_splits), note


# Buildings with a mode far shorter than any step: a four-story frame on a
# nearly rigid podium (1e13 kN/m under 200 t, a period of 2.8e-5 s), and a
# 1-gram appendage on 1e4 kN/m (7e-5 s) on the five-story example. Beta 1/6
# at these steps diverges; given the sub-steps and no --beta, the program
# takes beta 1/4, and its response is the reference solver's at beta 1/4 and
# the same steps, floor accelerations included.
def podium_deck() -> ref.Deck:
    frame = [ref.StoryParams(bilinear=(k, 0.1 * k, 0.012)) for k in (90000.0, 80000.0, 70000.0)]
    return ref.Deck(masses=[200.0, 60.0, 60.0, 50.0], stories=[ref.StoryParams(bilinear=(1e13, 1e13, 1e3))] + frame,
                    title="four-story frame on a rigid podium")


def appendage_deck() -> ref.Deck:
    deck = ref.read_deck(REPO / "examples" / "frame5" / "input.txt")
    deck.masses.append(1.24e-6)
    deck.stories.append(ref.StoryParams(bilinear=(1e4, 1e4, 1e3)))
    return deck


def first_period(deck: ref.Deck) -> float:
    return lowest_period(deck.masses, [st.initial_stiffness() for st in deck.stories])


@pytest.mark.parametrize("make_deck,damping,substeps", [
    (podium_deck, lambda deck: "initial", 8),
    (appendage_deck, lambda deck: f"rayleigh:{first_period(deck)!r},0.1", 4),
], ids=["podium", "appendage"])
def test_stiff_mode_runs_at_average_acceleration_as_the_reference(make_deck, damping, substeps, tmp_path):
    path, why = program()
    if path is None:
        pytest.skip(why)
    deck, interval = make_deck(), 0.01
    form = damping(deck)
    record = synthetic_record(600, interval, 350.0)
    summary, history = run_program(path, deck, interval, record, tmp_path,
                                   ["--damping", form, "--substeps", str(substeps)])
    integ = summary["integrator"]
    assert integ["beta"] == 0.25 and integ["beta_asked"] == pytest.approx(1.0 / 6.0, rel=1e-15)
    assert f"--substeps {substeps} makes them" in integ["beta_change"]
    assert any("ran with beta 1/4" in w for w in summary["warnings"])
    assert not any("energy balance" in w for w in summary["warnings"])

    res = ref.simulate(deck, interval, record, substeps=substeps, beta=0.25, damping=form, resolve_events=True)
    stories, floors = summary["demands"]["stories"], summary["demands"]["floors"]
    np.testing.assert_allclose([s["peak_drift"] for s in stories], res.peak_drift, rtol=1e-3)
    np.testing.assert_allclose([s["peak_shear"] for s in stories], res.peak_shear, rtol=1e-3)
    absolute = np.max(np.abs(res.a + res.ground[:, None]), axis=0)
    np.testing.assert_allclose([f["peak_acceleration"] for f in floors], absolute, rtol=1e-3)
    compare_histories(history, res, interval, rtol=1e-3)
    # the podium's floor moves with the ground; the appendage with the roof
    stiff = 0 if make_deck is podium_deck else deck.n - 1
    follows = np.max(np.abs(res.ground)) if stiff == 0 else absolute[stiff - 1]
    assert floors[stiff]["peak_acceleration"] == pytest.approx(follows, rel=1e-4)


@pytest.mark.parametrize("name", list(CASES))
def test_case_exercises_its_springs(name):
    """Yielding cases reach a ductility above 2 in some story and take every
    story beyond its first break; elastic cases stay in the first branch of
    every spring."""
    case = CASES[name]
    deck = case.deck()
    res = reference(name)
    peak = res.peak_drift
    if case.yielding:
        mu = peak / np.array([yield_drift(st) for st in deck.stories])
        assert mu.max() > 2.0, f"ductility {mu}"
        beyond = peak / np.array([first_break(st) for st in deck.stories])
        assert beyond.min() > 1.2, f"peak drift over first break {beyond}"
    else:
        breaks = np.array([first_break(st) for st in deck.stories])
        assert np.all(peak < breaks), f"peak drift {peak} against first breaks {breaks}"
        assert peak.max() > 0.3 * breaks.min(), "the elastic case should still move"


# The program's original integrator (beta 0.16667; `--integrator classic`
# where the option exists, else the only one) is the linear-acceleration
# method itself while every spring stays in its first branch, and with
# yielding springs it tends, as its sub-steps shrink, to the response that
# the reference solver converges to.
CLASSIC_BETA = 0.16667


@pytest.mark.parametrize("name,ref_substeps,program_substeps,rtol", [
    ("elastic-2-matrix", None, None, 1e-9),
    ("elastic-1-ratio", None, None, 1e-9),
    ("slip-1-ratio", 20, 3000, 3e-3),
    ("mixed-3-matrix", 10, 1000, 3e-3),
])
def test_classic_integrator_agrees_with_reference(name, ref_substeps, program_substeps, rtol, tmp_path):
    text = run_help()
    if text is None:
        pytest.skip(f"no runnable shearsim program at {binary_path()}")
    case = CASES[name]
    ref_substeps = ref_substeps or case.substeps
    program_substeps = program_substeps or case.substeps
    extra = ["--substeps", str(program_substeps)]
    if "--integrator" in text:
        extra += ["--integrator", "classic"]
    summary, _ = run_program(binary_path(), case.deck(), case.interval, case.record(), tmp_path, extra)
    res = ref.simulate(case.deck(), case.interval, case.record(), substeps=ref_substeps, beta=CLASSIC_BETA)
    stories = summary["demands"]["stories"]
    np.testing.assert_allclose([s["peak_drift"] for s in stories], res.peak_drift, rtol=rtol)
    np.testing.assert_allclose([s["peak_shear"] for s in stories], res.peak_shear, rtol=rtol)
    resid = np.array([s["residual_drift"] for s in stories])
    assert np.all(np.abs(resid - res.residual_drift) <= 10 * rtol * res.peak_drift)


@pytest.mark.parametrize("name", ["bilinear-1-ratio", "slip-1-ratio", "trilinear-2-ratio", "mixed-4-ratio",
                                  "mixed-2-initial", "mixed-2-tangent", "mixed-2-rayleigh", "mixed-2-beta-quarter"])
def test_every_point_is_in_equilibrium(name):
    """Every computed point, cut points included, satisfies
    M a + F_d + F_s + M 1 ag = 0, with the damping force summed up here from
    the velocity increments and a damping matrix worked out here again from
    the springs walked along the computed drifts: where it follows the
    tangents, each story's is that of the branches its springs start on
    from the point before, in the direction of the story's relative
    velocity there (of its last drift path where that is zero).

    The residual may be 1e-9 of the force scale, or what a few units in the
    last place of the displacements make through the inertia of a short
    step, M / (beta h^2), whichever is larger."""
    case = CASES[name]
    deck = case.deck()
    res = reference(name)
    m = np.asarray(deck.masses)
    K0 = ref.chain_matrix(np.array([st.initial_stiffness() for st in deck.stories]))
    form = case.expected_form()

    def c_matrix(kt):
        if form == "matrix":
            return deck.c_matrix
        if form == "initial":
            return 2 * deck.h / ref.lowest_circular_frequency(K0, m) * K0
        if form == "rayleigh":
            ta, tb = (float(v) for v in case.damping.split(":")[1].split(","))
            wa, wb = 2 * math.pi / ta, 2 * math.pi / tb
            return 2 * deck.h * wa * wb / (wa + wb) * np.diag(m) + 2 * deck.h / (wa + wb) * K0
        Kt = ref.chain_matrix(kt)
        w1 = ref.lowest_circular_frequency(Kt if form == "ratio" else K0, m)
        return 2 * deck.h / w1 * Kt

    def rel(z):
        return np.diff(np.concatenate([[0.0], z]))

    springs = [st.springs() for st in deck.stories]
    states = [[sp.initial() for sp in row] for row in springs]
    last = np.zeros(case.n)  # direction of each story's last drift path
    fd = np.zeros(case.n)
    restoring = res.shear - np.concatenate([res.shear[:, 1:], np.zeros((len(res.time), 1))], axis=1)
    scale = np.max(np.abs(m * res.ground[:, None])) + np.max(np.abs(res.shear))
    last_place = np.finfo(float).eps * np.max(np.abs(res.x)) * np.max(m) / res.beta
    worst, unloading = 0.0, 0
    for i in range(len(res.time)):
        if i:
            kt = np.array([sum(st.tangent for st in row) for row in states])
            if form in ("ratio", "tangent"):
                vr = rel(res.v[i - 1])
                way = np.where(vr != 0, np.sign(vr), last)
                for j in np.flatnonzero(way):
                    start = sum(sp.start_tangent(st, way[j] > 0) for sp, st in zip(springs[j], states[j]))
                    unloading += way[j] != last[j] and start != kt[j]
                    kt[j] = start
            fd = fd + c_matrix(kt) @ (res.v[i] - res.v[i - 1])
            moved = res.drift[i] != res.drift[i - 1]
            last = np.where(moved, np.sign(res.drift[i] - res.drift[i - 1]), last)
            states = [[sp.walk(st, float(res.drift[i, j])) for sp, st in zip(springs[j], states[j])]
                      for j in range(case.n)]
            np.testing.assert_allclose([sum(sp.force(st) for sp, st in zip(springs[j], states[j]))
                                        for j in range(case.n)], res.shear[i], rtol=1e-12, atol=1e-12 * scale)
        r = m * res.a[i] + fd + restoring[i] + m * res.ground[i]
        h = res.time[i] - res.time[i - 1] if i else res.time_step
        worst = max(worst, np.max(np.abs(r)) / max(1e-9 * scale, 8 * last_place / (h * h)))
    assert worst < 1.0
    if form in ("ratio", "tangent"):
        assert unloading > 0, "no story ever started back on another branch: the case does not reach the rule"
    # drifts are the floor displacements' differences
    np.testing.assert_allclose(res.drift, np.diff(np.concatenate([np.zeros((len(res.time), 1)), res.x], axis=1)),
                               rtol=0, atol=1e-15)


@pytest.mark.parametrize("kinds,damping", [("b", None), ("t", None), ("bst", "tangent"), ("s", "initial")])
def test_split_steps_tend_to_the_plain_scheme(kinds, damping):
    """Cutting steps at events is another way to the same response: four
    sub-steps with cuts agree with 48 plain ones to a few 1e-3. The
    sub-step points are the regular grid, the cut points fall strictly
    between them, and each cut point is just past an event of its step: a
    spring's knee within 1e-6 of the story's drift path behind it, or a
    story whose relative velocity has just changed sign."""
    deck = building(kinds, 1, 0.5)
    interval = 0.02
    rec = synthetic_record(160, interval, 150.0)
    split = ref.simulate(deck, interval, rec, substeps=4, damping=damping, resolve_events=True)
    fine = ref.simulate(deck, interval, rec, substeps=48, damping=damping)
    assert split.event_splits >= 4
    np.testing.assert_allclose(split.peak_drift, fine.peak_drift, rtol=5e-3)
    np.testing.assert_allclose(split.peak_shear, fine.peak_shear, rtol=5e-3)
    assert np.all(np.abs(split.residual_drift - fine.residual_drift) <= 0.03 * fine.peak_drift)
    # the sub-step points: every interval / 4 from the start, the record points among them
    rows = split.substep_rows
    np.testing.assert_allclose(split.time[rows], np.arange(len(rows)) * interval / 4, rtol=0, atol=1e-12)
    np.testing.assert_array_equal(split.record_rows, rows[::4])
    # the cut points: strictly inside their sub-step, each just past an event
    assert np.sum(np.diff(rows) - 1) == split.event_splits
    cuts = np.setdiff1d(np.arange(len(split.time)), rows)
    grid = split.time[cuts] / (interval / 4)
    assert np.all(np.abs(grid - np.round(grid)) > 1e-9)
    springs = deck.stories[0].springs()
    states = [sp.initial() for sp in springs]
    for i in range(1, len(split.time)):
        before = states
        d0, d1 = float(split.drift[i - 1, 0]), float(split.drift[i, 0])
        states = [sp.walk(st, d1) for sp, st in zip(springs, states)]
        if i in cuts:
            knees = [sp.knees(st, d1) for sp, st in zip(springs, before)]
            just_past = any(ks and abs(d1 - ks[-1]) <= 1e-6 * abs(d1 - d0) for ks in knees)
            turned = split.v[i - 1, 0] * split.v[i, 0] <= 0 and abs(split.v[i, 0]) <= 1e-6 * abs(split.v[i - 1, 0])
            assert just_past or turned, f"cut point at t = {split.time[i]} is at no event"
    # peaks are over every computed point: a cut at a turn may hold one
    np.testing.assert_array_equal(split.peak_drift, np.max(np.abs(split.drift), axis=0))
    assert np.all(split.peak_drift >= np.max(np.abs(split.drift[rows]), axis=0))


def test_deck_and_record_files_round_trip(tmp_path):
    """What the tests write is read back as written, in both damping forms."""
    for case in (CASES["mixed-3-matrix"], CASES["trilinear-2-ratio"]):
        deck = case.deck()
        ref.write_deck(deck, tmp_path / "input.txt")
        back = ref.read_deck(tmp_path / "input.txt")
        assert back.masses == deck.masses and back.stories == deck.stories
        if deck.c_matrix is None:
            assert back.c_matrix is None and back.h == deck.h
        else:
            np.testing.assert_array_equal(back.c_matrix, deck.c_matrix)
        ref.write_record(tmp_path / "wave.txt", case.interval, case.record())
        interval, values = ref.read_record(tmp_path / "wave.txt")
        assert interval == case.interval
        np.testing.assert_array_equal(values, case.record())


def sdof(k: float, c: float, m: float = 20.0) -> ref.Deck:
    st = ref.StoryParams(bilinear=(k, 0.1 * k, 1e6))  # never leaves the first branch
    return ref.Deck(masses=[m], stories=[st], c_matrix=np.array([[c]]), h=None)


@pytest.mark.parametrize("beta,substeps", [(1.0 / 6.0, 1), (1.0 / 6.0, 3), (0.25, 2)])
def test_elastic_sdof_follows_the_newmark_recurrence(beta, substeps):
    """A linear SDOF steps as the Newmark amplification matrix says:
    [x v a](i+1) = A [x v a](i) + L ag(i+1), with gamma 1/2."""
    m, k, c, interval = 20.0, 3000.0, 25.0, 0.02
    rec = synthetic_record(300, interval, 250.0)
    res = ref.simulate(sdof(k, c, m), interval, rec, substeps=substeps, beta=beta)
    h, g = interval / substeps, 0.5
    # x1 = x0 + h v0 + h^2 ((1/2 - beta) a0 + beta a1); v1 = v0 + h ((1 - g) a0 + g a1)
    # m a1 + c v1 + k x1 = -m ag1  ->  a1 = (-m ag1 - c (v0 + h (1-g) a0) - k (x0 + h v0 + h^2 (1/2-beta) a0)) / D
    D = m + c * g * h + k * beta * h * h
    pa = np.array([-k, -(c + k * h), -(c * h * (1 - g) + k * h * h * (0.5 - beta))]) / D
    A = np.zeros((3, 3))
    A[2] = pa
    A[0] = np.array([1.0, h, h * h * (0.5 - beta)]) + beta * h * h * pa
    A[1] = np.array([0.0, 1.0, h * (1 - g)]) + g * h * pa
    L = np.array([beta * h * h, g * h, 1.0]) * (-m / D)
    s = np.zeros(3)
    want = [s]
    for ag in res.ground[1:]:
        s = A @ s + L * ag
        want.append(s)
    want = np.array(want)
    for col, got in enumerate((res.x[:, 0], res.v[:, 0], res.a[:, 0])):
        scale = np.max(np.abs(want[:, col]))
        np.testing.assert_allclose(got, want[:, col], rtol=0, atol=1e-9 * scale)
    assert np.allclose(res.shear[:, 0], k * res.x[:, 0], rtol=0, atol=1e-9 * np.max(np.abs(res.shear)))


def test_undamped_free_vibration_is_the_exact_one():
    """After a short pulse the undamped SDOF swings as x = X cos(w t) + V/w sin(w t)
    from the state at the end of the pulse; with 200 steps a period the
    linear-acceleration method keeps phase and amplitude to a few 1e-4."""
    m, k = 20.0, 3000.0
    w = math.sqrt(k / m)
    period = 2 * math.pi / w
    h = period / 200
    pulse = [150.0, 300.0, 150.0]
    rec = np.array(pulse + [0.0] * 800)
    res = ref.simulate(sdof(k, 0.0, m), h, rec)
    start = len(pulse) + 1  # ground is back at rest from this point on
    x0, v0 = res.x[start, 0], res.v[start, 0]
    t = res.time[start:] - res.time[start]
    exact = x0 * np.cos(w * t) + v0 / w * np.sin(w * t)
    amp = math.hypot(x0, v0 / w)
    assert np.max(np.abs(res.x[start:, 0] - exact)) < 3e-3 * amp
    # the discrete period is the closed form of the method: cos(W h) = 1 - (w h)^2 / 2 / (1 + (w h)^2 / 6)
    wh = w * h
    big_w = math.acos(1 - wh * wh / 2 / (1 + wh * wh / 6)) / h
    exact_discrete = x0 * np.cos(big_w * t) + (v0 / w) * np.sin(big_w * t)
    assert np.max(np.abs(res.x[start:, 0] - exact_discrete)) < 1e-4 * amp


# Spring paths on cyclic drift histories against hand values.
# bilinear k1 10, k2 1, dy 0.8:
#   0.5: 10*0.5;  1.0: 8 + 1*0.2 (band centre 0.2);  0.9: 8.2 - 1;
#   -0.7: elastic to -0.6 (7.2 - 15 = -7.8), dragged 0.1 -> -7.9 (centre 0.1);
#   -2.0: dragged 1.3 -> -9.2 (centre -1.2);  0.0: elastic to -0.4 (+16 -> 6.8), dragged 0.4 -> 7.2
# slip k1 10, k2 0.5, dy 0.7 (extremes +-0.7):
#   0.3: 3;  0.7: 7;  1.2: 7 + 0.5*0.5 (extreme 1.2);  0.6: 0.5*0.5 + 10*0.1;  0.4: 0.5*0.4;  0: 0;
#   -0.3: -3;  -1.0: -7 - 0.5*0.3 (extreme -1.0);  -0.2: -0.5*0.2;  -0.35: -(0.5*0.3 + 10*0.05)
# degrading trilinear k1 20, k2 5, k3 0.5, dc 0.3, dy 1.0 (fy 9.5):
#   0.2: 4;  0.5: 6 + 5*0.2;  1.5: 9.5 + 0.5*0.5 = 9.75 (rk 0.81053, dw 0.375, centre 1.125);
#   1.0: 9.75 - 20 rk 0.5;  0.5: elastic to 0.75 (20 rk 0.25), then 5 rk over 0.25;
#   -1.2: dragged to -1.0 where it meets fmin = -9.5, then 0.5*0.2 -> -9.6 (rk 0.75439, dw 0.405, centre -0.795);
#   -0.4: -9.6 + 20 rk' 0.8
RK1 = (2.0 / 2.5) / (2 * 9.5 / 19.25)
RK2 = (2.0 / 2.7) / (2 * 9.5 / 19.35)
SPRING_PATHS = {
    "bilinear": (ref.Bilinear(10.0, 1.0, 0.8), [0.5, 1.0, 0.9, -0.7, -2.0, 0.0],
                 [5.0, 8.2, 7.2, -7.9, -9.2, 7.2], [10, 1, 10, 1, 1, 1]),
    "slip": (ref.Slip(10.0, 0.5, 0.7), [0.3, 0.7, 1.2, 0.6, 0.4, 0.0, -0.3, -1.0, -0.2, -0.35],
             [3.0, 7.0, 7.25, 1.25, 0.2, 0.0, -3.0, -7.15, -0.1, -0.65], [10, 10, 0.5, 10, 0.5, 0.5, 10, 0.5, 0.5, 10]),
    "trilinear": (ref.DegradingTrilinear(20.0, 5.0, 0.5, 0.3, 1.0), [0.2, 0.5, 1.5, 1.0, 0.5, -1.2, -0.4],
                  [4.0, 7.0, 9.75, 9.75 - 10 * RK1, 9.75 - 15 * RK1 - 1.25 * RK1, -9.6, -9.6 + 16 * RK2],
                  [20, 5, 0.5, 20 * RK1, 5 * RK1, 0.5, 20 * RK2]),
}


@pytest.mark.parametrize("name", list(SPRING_PATHS))
def test_spring_path_hand_values(name):
    spring, drifts, forces, tangents = SPRING_PATHS[name]
    q, t = ref.force_path(spring, drifts)
    np.testing.assert_allclose(q, forces, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(t, tangents, rtol=1e-12, atol=1e-12)


# --- the rules as point-wise tangents, stepped in tiny increments ---------


def pointwise_rule(spring):
    """The tangent rule evaluated at one drift after another (each call moves
    the state on), returned as a function d -> tangent."""
    if isinstance(spring, ref.Bilinear):
        st = {"d0": 0.0}

        def rule(d):
            if spring.dy > abs(d - st["d0"]):
                return spring.k1
            st["d0"] = d - spring.dy if d >= st["d0"] else d + spring.dy
            return spring.k2
        return rule
    if isinstance(spring, ref.Slip):
        st = {"dmax": spring.dy, "dmin": -spring.dy}

        def rule(d):
            if d >= 0:
                if d > st["dmax"]:
                    st["dmax"] = d
                    return spring.k2
                return spring.k2 if st["dmax"] - spring.dy > d else spring.k1
            if st["dmin"] > d:
                st["dmin"] = d
                return spring.k2
            return spring.k2 if d > st["dmin"] + spring.dy else spring.k1
        return rule
    st = {"dmax": spring.dy, "dmin": -spring.dy, "d0": 0.0}

    def rule(d):
        rk, dw = spring.loop(st["dmax"], st["dmin"])
        if d > st["dmax"]:
            st["dmax"] = d
            st["d0"] = d - spring.loop(st["dmax"], st["dmin"])[1]
            return spring.k3
        if st["dmin"] > d:
            st["dmin"] = d
            st["d0"] = d + spring.loop(st["dmax"], st["dmin"])[1]
            return spring.k3
        if dw > abs(d - st["d0"]):
            return spring.k1 * rk
        st["d0"] = d - dw if d >= st["d0"] else d + dw
        return spring.k2 * rk
    return rule


CYCLIC = [0.6, -0.4, 1.7, 0.2, 1.1, -1.9, -0.3, -1.2, 2.6, -0.8, 0.4, -2.8, 0.1]


@pytest.mark.parametrize("spring", [ref.Bilinear(10.0, 1.0, 0.8), ref.Slip(10.0, 0.5, 0.7),
                                    ref.DegradingTrilinear(20.0, 5.0, 0.5, 0.3, 1.0)],
                         ids=["bilinear", "slip", "trilinear"])
def test_path_shear_is_the_limit_of_fine_tangent_steps(spring):
    """Integrating the point-wise rule's tangent over tiny drift increments
    approaches the path shear, and a straight path walked in one go gives
    the same shear and state as the same path walked in many pieces."""
    step = 2e-5
    rule = pointwise_rule(spring)
    d, q_fine = 0.0, 0.0
    k = rule(0.0)
    state = spring.initial()
    for target in CYCLIC:
        # tiny increments, each with the tangent the rule gave at its start
        pieces = max(1, int(round(abs(target - d) / step)))
        grid = np.linspace(d, target, pieces + 1)[1:]
        pieced = state
        for p in grid:
            q_fine += k * (p - d)
            d = p
            k = rule(d)
            pieced = spring.walk(pieced, float(p))
        state = spring.walk(state, target)
        q = spring.force(state)
        assert abs(q - q_fine) < 2e-3 * abs(spring.k1), f"at drift {target}: path {q}, fine steps {q_fine}"
        assert spring.force(pieced) == pytest.approx(q, rel=1e-9, abs=1e-9)
        for a_, b_ in zip(pieced, state):
            assert a_ == pytest.approx(b_, rel=1e-9, abs=1e-9)


def states_on_a_history(spring, seed: int, count: int = 120):
    """States met on a random history of large and small cycles."""
    rng = np.random.default_rng(seed)
    s = spring.initial()
    out = [s]
    for _ in range(count):
        s = spring.walk(s, float(rng.uniform(-3.0, 3.0)))
        out.append(s)
        s = spring.walk(s, float(s.d + rng.normal(0.0, 0.3)))
        out.append(s)
    return out


@pytest.mark.parametrize("spring", [ref.Bilinear(10.0, 1.0, 0.8), ref.Slip(10.0, 0.5, 0.7),
                                    ref.DegradingTrilinear(20.0, 5.0, 0.5, 0.3, 1.0)],
                         ids=["bilinear", "slip", "trilinear"])
def test_knees_and_start_tangents_follow_the_paths(spring):
    """From states met on a random history: the tangent a path starts on is
    that of a short walk in its direction; along a path the tangent is that
    one up to the first knee the spring names, and constant between its
    knees, so that no change of branch is left out."""
    for seed in (1, 2):
        for st in states_on_a_history(spring, seed):
            for step in (1.7, -1.7, 0.05, -0.05):
                target = st.d + step
                up = step > 0
                start = spring.start_tangent(st, up)
                assert start == pytest.approx(spring.walk(st, st.d + (1e-10 if up else -1e-10)).tangent, rel=1e-12)
                knees = spring.knees(st, target)
                # in the path's order, strictly inside it (two knees may coincide)
                ends = (st.d,) + knees + (target,)
                assert all((b - a) * step >= 0 for a, b in zip(ends, ends[1:]))
                assert all(b != st.d and b != target for b in knees)
                for i, (a, b) in enumerate(zip(ends, ends[1:])):
                    if a == b:
                        continue
                    along = [spring.walk(st, a + f * (b - a)).tangent for f in (0.001, 0.5, 0.999)]
                    assert along == pytest.approx([along[0]] * 3, rel=1e-12), f"{st} towards {target}"
                    if i == 0:
                        assert along[0] == pytest.approx(start, rel=1e-12)


def test_trilinear_meets_its_skeleton_at_new_extremes():
    """Whatever the cycles inside the extremes, the shear on leaving them is
    the skeleton's, so the third branch continues the skeleton."""
    spring = ref.DegradingTrilinear(30.0, 9.0, 1.2, 0.25, 0.9)
    rng_path = [0.5, -0.2, 1.3, 0.4, 1.0, -0.7, 0.9, -1.6, -0.4, -1.1, 0.6, 2.2, 1.5, 2.0, -2.4, -1.0, -2.5]
    s = spring.initial()
    for d in rng_path:
        before = (s.dmax, s.dmin)
        s = spring.walk(s, d)
        if (s.dmax, s.dmin) != before:
            assert s.q == pytest.approx(spring.skeleton(d), rel=1e-12)
