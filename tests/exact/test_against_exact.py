"""`shearsim run --integrator exact` against the event-to-event reference of
this folder (reference_exact.py), written apart from the program.

A table of cases runs the real program in a temporary folder on real files
(shipped models and records, models written here, real records from
../shared/records/wave when that folder is there) and compares, from its
summary.json, every story's peak drift, every floor's peak absolute
acceleration and every story's residual drift with the reference's, within
1e-6 of the largest value of that quantity over the building; the program's
energy balance must close to 1e-9 of the input energy, and its input,
kinetic and damping energies and the work of the story shears (strain plus
hysteretic, P-Delta included) must be the reference's within 1e-6 of the
input.

The reference takes the scale factor the program applied from summary.json
(`inputs.scaling.factor`), so that both run the same record.

SHEARSIM_BINARY names the program (ctest sets it); otherwise the build folder
of this tree is tried.

Run as a script, the file compares the reference with another integrator of
the program at fine steps, to validate the reference itself:

    python3 tests/exact/test_against_exact.py --against equilibrium [-k NAME]

(`--integrator equilibrium --substeps 1024`, `--beta 1/4` on the stiff
cases) and prints the largest differences of every case.
"""

from __future__ import annotations

import functools
import json
import math
import os
import pathlib
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Callable, Dict, Optional, Tuple

import pytest

np = pytest.importorskip("numpy")
pytest.importorskip("scipy")

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import reference_exact as ref  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parents[1]
SHARED_WAVES = REPO.parent / "shared" / "records" / "wave"

# The integrator under test, and how it is asked for.
INTEGRATOR = ("--integrator", "exact")
# Another integrator at fine steps, for the validation of the reference.
FINE = ("--integrator", "equilibrium", "--substeps", "1024")
FINE_STIFF = FINE + ("--beta", "1/4")

RTOL = 1e-6  # of the largest value of a quantity over the building
ENERGY_BALANCE = 1e-9
# A stiff mode's ladder of propagators rounds its energy integrals with the
# stiff spring's entries: the podium (k = 1e13) balances to about 2e-8.
ENERGY_BALANCE_STIFF = 1e-7


# ---------------------------------------------------------------------------
# Models written here
# ---------------------------------------------------------------------------


def toml_value(v) -> str:
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, str):
        return json.dumps(v)
    if isinstance(v, dict):
        return "{ " + ", ".join(f"{k} = {toml_value(x)}" for k, x in v.items()) + " }"
    if isinstance(v, (list, tuple)):
        return "[" + ", ".join(toml_value(x) for x in v) + "]"
    return repr(float(v))


def model_text(title: str, stories, damping: dict, p_delta: bool = False) -> str:
    """A model file: stories as dicts of mass, height, gravity_load and
    springs (dicts with `rule`)."""
    out = [f"title = {toml_value(title)}", f"damping = {toml_value(damping)}", f"p_delta = {toml_value(p_delta)}"]
    for st in stories:
        out.append("\n[[story]]")
        for key in ("mass", "height", "gravity_load"):
            if key in st:
                out.append(f"{key} = {toml_value(st[key])}")
        out.append("springs = [ " + ",\n            ".join(toml_value(sp) for sp in st["springs"]) + " ]")
    return "\n".join(out) + "\n"


# One story of 100 t with an initial period of 0.5 s.
K_ONE = 4 * math.pi ** 2 * 100.0 / 0.5 ** 2

ONE_STORY_SPRINGS = {
    "bilinear": {"rule": "bilinear", "k1": K_ONE, "k2": 0.05 * K_ONE, "dy": 0.01},
    "slip": {"rule": "slip", "k1": K_ONE, "k2": 0.05 * K_ONE, "dy": 0.008},
    "trilinear": {"rule": "trilinear", "k1": K_ONE, "k2": 0.3 * K_ONE, "k3": 0.02 * K_ONE, "dc": 0.003, "dy": 0.015},
    "imk": {"rule": "imk", "k0": K_ONE, "fy": 0.008 * K_ONE, "dp": 0.03, "dpc": 0.15, "du": 0.6, "fc_fy": 1.15,
            "residual": 0.25, "lambda_s": 40.0, "lambda_c": 40.0, "lambda_k": 60.0, "c_k": 0.8},
    "elastic": {"rule": "elastic", "k": K_ONE},
}


def one_story(rule: str) -> str:
    # the imk spring's post-capping tangent is negative: no first frequency
    # of the tangent structure, so damping by the initial stiffness
    damping = {"ratio": 0.05, "form": "initial"} if rule == "imk" else {"ratio": 0.05}
    return model_text(f"one story, {rule}", [{"mass": 100.0, "height": 3.5, "springs": [ONE_STORY_SPRINGS[rule]]}],
                      damping)


def softening_pdelta() -> str:
    """Three bilinear stories with P-Delta whose post-yield tangent is
    negative: k2 - P/h < 0 in every story (a leaning system's load on top)."""
    stories = []
    for j, (m, k1) in enumerate(((80.0, 60000.0), (70.0, 50000.0), (60.0, 40000.0))):
        stories.append({"mass": m, "height": 3.5, "gravity_load": 2500.0 if j == 2 else 0.0,
                        "springs": [{"rule": "bilinear", "k1": k1, "k2": 0.02 * k1, "dy": 0.012}]})
    return model_text("three stories softening with P-Delta", stories, {"ratio": 0.05, "form": "initial"}, True)


def matrix_damping() -> str:
    """Three mixed stories with a full damping matrix (mass and stiffness
    parts, and a small coupling of every floor with every other)."""
    ks = (50000.0, 42000.0, 34000.0)
    ms = (45.0, 40.0, 35.0)
    stories = []
    for m, k in zip(ms, ks):
        stories.append({"mass": m, "height": 3.2, "springs": [
            {"rule": "bilinear", "k1": 0.6 * k, "k2": 0.06 * k, "dy": 0.01},
            {"rule": "slip", "k1": 0.25 * k, "k2": 0.01 * k, "dy": 0.005},
            {"rule": "trilinear", "k1": 0.15 * k, "k2": 0.05 * k, "k3": 0.005 * k, "dc": 0.003, "dy": 0.014}]})
    K0 = ref.chain(np.array(ks))
    C = 0.4 * np.diag(ms) + 0.002 * K0 + 2.0 * np.ones((3, 3))
    return model_text("three stories, damping matrix", stories, {"matrix": C.tolist()})


def thirty_stories() -> str:
    """Thirty stories of bilinear and slip springs, stiffness and strength
    falling off with the height; T1 4.8 s."""
    stories = []
    for j in range(30):
        f = 1.0 - 0.6 * j / 29
        k = 400000.0 * f
        stories.append({"mass": 500.0, "height": 3.5, "springs": [
            {"rule": "bilinear", "k1": 0.8 * k, "k2": 0.04 * k, "dy": 0.008 + 0.006 * f},
            {"rule": "slip", "k1": 0.2 * k, "k2": 0.01 * k, "dy": 0.006}]})
    return model_text("thirty stories", stories, {"ratio": 0.03})


def podium() -> str:
    """Four stories on a nearly rigid podium story: a mode millions of times
    faster than the others."""
    stories = [{"mass": 200.0, "height": 4.0, "springs": [{"rule": "elastic", "k": 1e13}]}]
    for m, k1 in ((60.0, 90000.0), (60.0, 80000.0), (50.0, 70000.0)):
        stories.append({"mass": m, "height": 3.5,
                        "springs": [{"rule": "bilinear", "k1": k1, "k2": k1 / 10, "dy": 0.012}]})
    return model_text("frame on a rigid podium", stories, {"ratio": 0.05, "form": "initial"})


def frame5_springs():
    deck = ref.classic.read_deck(REPO / "examples" / "frame5" / "input.txt")
    out = []
    for m, st in zip(deck.masses, deck.stories):
        springs = []
        if st.bilinear:
            springs.append(dict(zip(("rule", "k1", "k2", "dy"), ("bilinear",) + st.bilinear)))
        if st.slip:
            springs.append(dict(zip(("rule", "k1", "k2", "dy"), ("slip",) + st.slip)))
        if st.trilinear:
            springs.append(dict(zip(("rule", "k1", "k2", "k3", "dc", "dy"), ("trilinear",) + st.trilinear)))
        out.append({"mass": m, "height": 3.5, "springs": springs})
    return out, deck.h


def appendage() -> str:
    """The five-story example with a 1-gram appendage on its roof."""
    stories, h = frame5_springs()
    stories.append({"mass": 1.24e-6, "height": 1.0, "springs": [{"rule": "elastic", "k": 1e4}]})
    return model_text("five stories and an appendage", stories, {"ratio": h})


def frame5_deck_matrix(path: pathlib.Path) -> None:
    """The five-story example deck with a full damping matrix in place of its
    ratio: mass and initial-stiffness parts."""
    deck = ref.classic.read_deck(REPO / "examples" / "frame5" / "input.txt")
    K0 = ref.chain(np.array([st.initial_stiffness() for st in deck.stories]))
    deck.c_matrix = 0.3 * np.diag(deck.masses) + 0.003 * K0
    deck.h = None
    ref.classic.write_deck(deck, path)


# Classic decks written here.
DECKS: Dict[str, Callable[[pathlib.Path], None]] = {"frame5-matrix": frame5_deck_matrix}

MODELS: Dict[str, Callable[[], str]] = {
    **{f"{rule}-1": functools.partial(one_story, rule) for rule in ONE_STORY_SPRINGS},
    "softening-pdelta-3": softening_pdelta,
    "matrix-3": matrix_damping,
    "mixed-30": thirty_stories,
    "podium-4": podium,
    "appendage-6": appendage,
}

# Shipped models, relative to the repository.
FRAME5 = "examples/frame5/input.txt"
FRAME3 = "examples/campaign/frame3.txt"
COLLAPSE5 = "examples/frame5-collapse/building.toml"

# Records: shipped ones relative to the repository; "shared:NAME" for
# ../shared/records/wave/NAME.txt.
WAVE5 = "examples/frame5/wave.txt"
SYNTH_A = "examples/campaign/records/synthetic-a.txt"
SYNTH_B = "examples/campaign/records/synthetic-b.AT2"
SYNTH_C = "examples/campaign/records/synthetic-c.csv"


@dataclass(frozen=True)
class Case:
    model: str  # a shipped model (path) or a name in MODELS
    record: str
    options: Tuple[str, ...] = ()  # scaling, damping, format...
    seconds: Optional[float] = None  # the record cut to its first seconds (a wave copy)
    stiff: bool = False  # a mode far faster than the record (validation: beta 1/4)

    def needs_shared(self) -> bool:
        return self.record.startswith("shared:")

    def option(self, name: str) -> Optional[str]:
        opts = list(self.options)
        return opts[opts.index(name) + 1] if name in opts else None


def sa(x) -> Tuple[str, ...]:
    return ("--sa", f"T1:{x}")


CASES: Dict[str, Case] = {
    # the classic five-story deck (bilinear, slip and trilinear in every story)
    # under every shipped record, each with another damping form
    "frame5-ratio-wave-1.5": Case(FRAME5, WAVE5, sa(1.5)),
    "frame5-initial-synthA-0.5": Case(FRAME5, SYNTH_A, sa(0.5) + ("--damping", "initial")),
    "frame5-tangent-synthB-1.5": Case(FRAME5, SYNTH_B, sa(1.5) + ("--damping", "tangent")),
    "frame5-rayleigh-synthC-1.0": Case(FRAME5, SYNTH_C, sa(1.0) + ("--damping", "rayleigh:T1,0.1", "--units", "g")),
    "frame3-bilinear-synthA-1.5": Case(FRAME3, SYNTH_A, sa(1.5)),
    "matrix-3-wave-1.5": Case("matrix-3", WAVE5, sa(1.5)),
    "frame5-matrix-deck-synthA-1.5": Case("frame5-matrix", SYNTH_A, sa(1.5)),
    # each rule alone
    "bilinear-1-synthA-1.5": Case("bilinear-1", SYNTH_A, sa(1.5)),
    "slip-1-synthB-1.5": Case("slip-1", SYNTH_B, sa(1.5)),
    "trilinear-1-wave-1.5": Case("trilinear-1", WAVE5, sa(1.5)),
    "imk-1-wave-1.5": Case("imk-1", WAVE5, sa(1.5)),
    "elastic-1-synthC-0.5": Case("elastic-1", SYNTH_C, sa(0.5) + ("--units", "g")),
    # P-Delta: softening stories; the deteriorating example frame
    "softening-pdelta-3-wave-1.5": Case("softening-pdelta-3", WAVE5, sa(1.5)),
    "collapse5-imk-pdelta-wave": Case(COLLAPSE5, WAVE5, ("--scale", "1.2")),
    # thirty stories, a short record
    "mixed-30-synthA-0.5": Case("mixed-30", SYNTH_A, sa(0.5), seconds=5.0),
    # stiff: a rigid podium, a 1-gram appendage
    "podium-4-wave": Case("podium-4", WAVE5, stiff=True),
    "appendage-6-wave": Case("appendage-6", WAVE5, stiff=True),
    # real records
    "frame5-ratio-elcentro-0.5": Case(FRAME5, "shared:elcentro-ns", sa(0.5)),
    "frame5-ratio-elcentro-1.5": Case(FRAME5, "shared:elcentro-ns", sa(1.5)),
    "frame5-initial-arleta-1.5": Case(FRAME5, "shared:northridge-arleta", sa(1.5) + ("--damping", "initial")),
    "bilinear-1-takatori-1.5": Case("bilinear-1", "shared:kobe-takatori", sa(1.5)),
    "slip-1-arleta-0.5": Case("slip-1", "shared:northridge-arleta", sa(0.5)),
    "trilinear-1-capemendocino-1.5": Case("trilinear-1", "shared:capemendocino-cpm", sa(1.5)),
    "imk-1-takatori-1.5": Case("imk-1", "shared:kobe-takatori", sa(1.5)),
    "collapse5-nishiakashi-0.5": Case(COLLAPSE5, "shared:kobe-nishiakashi", sa(0.5)),
    "mixed-30-takatori-1.5": Case("mixed-30", "shared:kobe-takatori", sa(1.5), seconds=6.0),
}


# ---------------------------------------------------------------------------
# Files of a case
# ---------------------------------------------------------------------------


def binary_path() -> str:
    return os.environ.get("SHEARSIM_BINARY") or str(REPO / "build" / "shearsim")


def model_path(case: Case, folder: pathlib.Path) -> pathlib.Path:
    if case.model in DECKS:
        path = folder / f"{case.model}.txt"
        DECKS[case.model](path)
        return path
    if case.model in MODELS:
        path = folder / f"{case.model}.toml"
        path.write_text(MODELS[case.model]())
        return path
    return REPO / case.model


def record_path(case: Case, folder: pathlib.Path) -> pathlib.Path:
    if case.needs_shared():
        path = SHARED_WAVES / (case.record.split(":", 1)[1] + ".txt")
        if not path.exists():
            pytest.skip(f"no real record at {path} (../shared is absent)")
    else:
        path = REPO / case.record
    if case.seconds is None:
        return path
    # the first seconds, as a wave file of their own
    fmt = case.option("--format") or "auto"
    dt, values = ref.read_record(path, fmt, case.option("--units"))
    count = int(round(case.seconds / dt))
    cut = folder / f"{path.stem}-{case.seconds:g}s.txt"
    ref.classic.write_record(cut, dt, values[:count] * 100.0)
    return cut


# ---------------------------------------------------------------------------
# The program and the reference
# ---------------------------------------------------------------------------


def run_program(case: Case, folder: pathlib.Path, integrator: Tuple[str, ...]) -> dict:
    """Runs the case; returns summary.json."""
    path = binary_path()
    if not os.access(path, os.X_OK):
        pytest.skip(f"no runnable shearsim program at {path}")
    model, record = model_path(case, folder), record_path(case, folder)
    options = list(case.options)
    if case.seconds is not None:
        # the cut copy is a wave file in cm/s^2
        for name in ("--format", "--units"):
            if name in options:
                i = options.index(name)
                del options[i:i + 2]
    out = folder / "out"
    cmd = [path, "run", str(model), str(record), "-o", str(out), "--quiet", "--history", "none",
           *integrator, *options]
    done = subprocess.run(cmd, capture_output=True, text=True)
    assert done.returncode == 0, f"{' '.join(cmd)}\nexit {done.returncode}\n{done.stderr}"
    return json.loads((out / "summary.json").read_text())


def run_reference(case: Case, folder: pathlib.Path, summary: dict) -> ref.Result:
    model, record = model_path(case, folder), record_path(case, folder)
    bld = ref.read_building(model)
    damping = case.option("--damping")
    if damping:
        ref.set_damping_form(bld, damping)
    fmt = "wave" if case.seconds is not None else (case.option("--format") or "auto")
    units = None if case.seconds is not None else case.option("--units")
    dt, values = ref.read_record(record, fmt, units)
    factor = summary["inputs"]["scaling"]["factor"]
    return ref.solve(bld, dt, values * factor)


def program_demands(summary: dict):
    stories = summary["demands"]["stories"]
    floors = summary["demands"]["floors"]
    return (np.array([s["peak_drift"] for s in stories]),
            np.array([f["peak_acceleration"] for f in floors]),
            np.array([s["residual_drift"] for s in stories]))


def differences(summary: dict, res: ref.Result) -> Dict[str, float]:
    """Largest difference of each quantity over the building, relative to the
    largest value of that quantity (the reference's); the energies relative
    to the input energy; the program's own balance error."""
    drift, acc, resid = program_demands(summary)
    out = {}
    # residual drifts a thousandth of the peak drift or less are compared
    # within the tolerance of that thousandth: they are differences of large
    # numbers
    resid_scale = max(np.max(np.abs(res.residual_drift)), 1e-3 * np.max(res.peak_drift))
    for name, got, want, scale in (
            ("peak drift", drift, res.peak_drift, np.max(res.peak_drift)),
            ("peak acceleration", acc, res.peak_abs_acceleration, np.max(res.peak_abs_acceleration)),
            ("residual drift", resid, res.residual_drift, resid_scale)):
        assert got.shape == want.shape, f"{name}: program {got.shape}, reference {want.shape}"
        out[name] = float(np.max(np.abs(got - want)) / scale)
    e = summary["energy"]
    scale = abs(res.energy["input"])
    out["input energy"] = abs(e["input"] - res.energy["input"]) / scale
    out["kinetic energy"] = abs(e["kinetic"] - res.energy["kinetic"]) / scale
    # the work of the story shears: the springs' and that of P-Delta (which
    # the program counts in its strain energy)
    work = res.energy["springs"] + res.energy["p_delta"]
    out["story work"] = abs(e["strain"] + e["hysteretic"] - work) / scale
    out["damping energy"] = abs(e["damping"] - res.energy["damping"]) / scale
    out["balance error"] = float(e.get("balance_error", e.get("error")))
    return out


def compare(case: Case, folder: pathlib.Path, integrator: Optional[Tuple[str, ...]] = None) -> Dict[str, float]:
    """Runs the program with `integrator` (INTEGRATOR by default) and the
    reference on the case; returns the largest relative differences (see
    `differences`)."""
    summary = run_program(case, folder, INTEGRATOR if integrator is None else integrator)
    assert summary["run"]["completed"], summary["run"]["message"]
    res = run_reference(case, folder, summary)
    diffs = differences(summary, res)
    diffs["events"] = res.events["knee"] + res.events["turn"]
    return diffs


# ---------------------------------------------------------------------------
# The table
# ---------------------------------------------------------------------------


@pytest.mark.parametrize("name", list(CASES))
def test_program_matches_exact_reference(name, tmp_path):
    case = CASES[name]
    diffs = compare(case, tmp_path)
    report = f"\n{name}: " + ", ".join(f"{k} {v:.3g}" for k, v in diffs.items())
    for quantity in ("peak drift", "peak acceleration", "residual drift", "input energy", "kinetic energy",
                     "story work", "damping energy"):
        assert diffs[quantity] <= RTOL, quantity + report
    bound = ENERGY_BALANCE_STIFF if case.stiff else ENERGY_BALANCE
    assert diffs["balance error"] <= bound, "energy balance" + report


def test_cases_exercise_what_they_name(tmp_path):
    """The reference's own account of a few cases: the yielding cases do
    change branch, the elastic ones do not, the softening stories do reach
    their negative tangent."""
    summary = {"inputs": {"scaling": {"factor": 1.0}}}
    res = run_reference(Case("softening-pdelta-3", WAVE5), tmp_path, summary)
    assert res.events["knee"] > 10
    bld = ref.read_building(model_path(Case("softening-pdelta-3", WAVE5), tmp_path))
    k2 = np.array([row[0].k2 for row in bld.springs])
    assert np.all(k2 + bld.pdelta_stiffness() < 0), "the post-yield tangents should be negative"
    assert np.all(res.peak_drift > 0.012)
    res = run_reference(Case("elastic-1", WAVE5), tmp_path, summary)
    assert res.events["knee"] == 0 and res.events["turn"] == 0


def test_reference_elastic_against_dense_integration(tmp_path):
    """The reference on its own: an elastic two-story building under the
    shipped table record, against scipy's Runge-Kutta at tight tolerances
    sampled every millisecond (peaks between samples lie within 1e-6)."""
    integrate = pytest.importorskip("scipy.integrate")
    text = model_text("two elastic stories", [
        {"mass": 60.0, "height": 3.5, "springs": [{"rule": "elastic", "k": 40000.0}]},
        {"mass": 40.0, "height": 3.5, "springs": [{"rule": "elastic", "k": 25000.0}]}],
        {"ratio": 0.05, "form": "initial"})
    path = tmp_path / "elastic.toml"
    path.write_text(text)
    bld = ref.read_building(path)
    dt, values = ref.read_record(REPO / SYNTH_C, "table", "g")
    values = values[:400]
    res = ref.solve(bld, dt, values)
    m = bld.masses
    K = ref.chain(bld.initial_tangents())
    w1 = ref.first_circular_frequency(K, m)
    C = (2 * 0.05 / w1) * K
    ag = np.concatenate([[0.0], values])

    def rhs(t, y):
        g = np.interp(t, np.arange(len(ag)) * dt, ag)
        x, v = y[:2], y[2:]
        return np.concatenate([v, (-K @ x - C @ v) / m - g])

    end = len(values) * dt
    sol = integrate.solve_ivp(rhs, (0.0, end), np.zeros(4), rtol=1e-11, atol=1e-14, max_step=dt / 4,
                              method="DOP853", dense_output=True)

    def peaks(times):
        y = sol.sol(times)
        drift = np.diff(np.vstack([np.zeros(len(times)), y[:2]]), axis=0)
        aabs = -(K @ y[:2] + C @ y[2:]) / m[:, None]
        return np.abs(drift), np.abs(aabs)

    # every millisecond, then every microsecond around each largest value
    coarse = np.linspace(0.0, end, int(round(end / 1e-3)) + 1)
    drift, aabs = peaks(coarse)
    for j in range(2):
        for series, got in ((0, res.peak_drift), (1, res.peak_abs_acceleration)):
            at = coarse[np.argmax((drift, aabs)[series][j])]
            fine = np.linspace(max(at - 1e-3, 0.0), min(at + 1e-3, end), 2001)
            assert got[j] == pytest.approx(np.max(peaks(fine)[series][j]), rel=1e-8)
    final = np.diff(np.concatenate([[0.0], sol.sol(end)[:2]]))
    np.testing.assert_allclose(res.residual_drift, final, atol=1e-8 * np.max(res.peak_drift))


# ---------------------------------------------------------------------------
# Validation of the reference against another integrator at fine steps
# ---------------------------------------------------------------------------


def validate(names, against: str) -> int:
    import tempfile

    failed = 0
    print(f"{'case':34s} {'drift':>9s} {'acc':>9s} {'resid':>9s} {'E_in':>9s} {'E_kin':>9s} {'E_damp':>9s}"
          f" {'work':>9s} {'balance':>9s} {'events':>7s} {'time s':>7s}")
    for name in names:
        case = CASES[name]
        if case.needs_shared() and not SHARED_WAVES.exists():
            print(f"{name:34s} skipped: no ../shared")
            continue
        integrator = ("--integrator", against)
        if against == "equilibrium":
            integrator = FINE_STIFF if case.stiff else FINE
        with tempfile.TemporaryDirectory() as tmp:
            t0 = time.time()
            try:
                d = compare(case, pathlib.Path(tmp), integrator)
            except Exception as e:  # noqa: BLE001 - report and go on
                print(f"{name:34s} FAILED: {e}")
                failed += 1
                continue
            print(f"{name:34s} {d['peak drift']:9.2e} {d['peak acceleration']:9.2e} {d['residual drift']:9.2e}"
                  f" {d['input energy']:9.2e} {d['kinetic energy']:9.2e} {d['damping energy']:9.2e}"
                  f" {d['story work']:9.2e} {d['balance error']:9.2e}"
                  f" {d['events']:7d} {time.time() - t0:7.1f}", flush=True)
    return failed


if __name__ == "__main__":
    import argparse

    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--against", default="equilibrium", help="integrator of the program to compare with")
    p.add_argument("-k", default="", help="only the cases whose name holds this")
    args = p.parse_args()
    sys.exit(1 if validate([n for n in CASES if args.k in n], args.against) else 0)
