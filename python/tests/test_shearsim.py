"""The Python module against the command line: decks and records round trip,
a result holds the numbers `shearsim run` writes, parallel runs equal
sequential ones, and errors are exceptions with the command line's messages.

ctest runs these with PYTHONPATH on the module's build folder and
SHEARSIM_BINARY naming the program; SHEARSIM_SOURCE is the source tree."""

import csv
import importlib.util
import json
import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

import shearsim

SOURCE = pathlib.Path(os.environ.get("SHEARSIM_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
FRAME5 = SOURCE / "examples" / "frame5"
COLLAPSE_MODEL = SOURCE / "examples" / "frame5-collapse" / "building.toml"
BINARY = os.environ.get("SHEARSIM_BINARY")

needs_binary = pytest.mark.skipif(not BINARY, reason="SHEARSIM_BINARY does not name the program")


def two_story(**damping):
    """The two-story frame of the deck format's worked example."""
    return shearsim.Deck(
        masses=[50.0, 40.0],
        stories=[shearsim.Story(bilinear=(30000.0, 3000.0, 0.01)), shearsim.Story(bilinear=(30000.0, 3000.0, 0.01))],
        **damping,
    )


def shearsim_run(tmp_path, *args):
    """The program's `run` in a folder of its own: (status, stderr, folder)."""
    out = tmp_path / "cli-out"
    done = subprocess.run([BINARY, "run", *map(str, args), "-o", str(out), "--quiet"],
                          cwd=tmp_path, capture_output=True, text=True)
    return done.returncode, done.stderr.rstrip("\n"), out


@pytest.fixture(scope="module")
def frame5():
    return shearsim.Deck.read(str(FRAME5 / "input.txt")), shearsim.Record.read(str(FRAME5 / "wave.txt"))


# Decks and records.

@pytest.mark.parametrize("deck", [
    two_story(damping_ratio=0.05),
    two_story(damping_matrix=[[20.0, -5.0], [-5.0, 15.0]]),
    shearsim.Deck(masses=[1e-7, 3.0000000000000004], damping_ratio=0.02, stories=[
        shearsim.Story(slip=(1.0, 0.1, 0.004), trilinear=(4.5e4, 1.5e4, 1.8e3, 0.003, 0.015)),
        shearsim.Story(bilinear=(1.0 / 3.0, 0.0, 1e300))]),
], ids=["ratio", "matrix", "awkward numbers"])
def test_deck_written_reads_back_the_same(tmp_path, deck):
    path = tmp_path / "deck.txt"
    deck.write(str(path))
    back = shearsim.Deck.read(str(path))
    assert back == deck
    assert back.masses == deck.masses and back.stories == deck.stories
    assert back.damping_ratio == deck.damping_ratio
    if deck.damping_matrix is not None:
        np.testing.assert_array_equal(back.damping_matrix, deck.damping_matrix)


def test_example_deck_round_trip(tmp_path, frame5):
    deck, _ = frame5
    assert len(deck) == 5 and deck.damping_ratio == 0.05 and deck.damping_matrix is None
    assert deck.stories[0] == shearsim.Story(bilinear=(90000.0, 9000.0, 0.012), slip=(22500.0, 900.0, 0.004),
                                             trilinear=(45000.0, 15000.0, 1800.0, 0.003, 0.015))
    deck.write(str(tmp_path / "input.txt"))
    assert shearsim.Deck.read(str(tmp_path / "input.txt")) == deck
    rebuilt = shearsim.Deck(masses=deck.masses, damping_ratio=deck.damping_ratio, stories=deck.stories)
    assert rebuilt == deck


@pytest.mark.parametrize("arguments, message", [
    (dict(masses=[1.0, 2.0], stories=[shearsim.Story()]), "2 masses but 1 stories"),
    (dict(masses=[1.0], stories=[shearsim.Story()], damping_ratio=0.05, damping_matrix=[[1.0]]), "not both"),
    (dict(masses=[1.0] * 31, stories=[shearsim.Story()] * 31), "1 to 30 stories"),
    (dict(masses=[float("nan")], stories=[shearsim.Story()]), "finite"),
    (dict(masses=[1.0, 2.0], stories=[shearsim.Story()] * 2, damping_matrix=[[1.0]]), "2 x 2"),
])
def test_deck_refuses_what_cannot_be_a_deck(arguments, message):
    with pytest.raises(ValueError, match=message):
        shearsim.Deck(**arguments)


@pytest.mark.parametrize("arguments, message", [
    (dict(dt=0.01, values=[1e308], units="g"), "beyond the range of numbers"),
    (dict(dt=0.01, values=[-1e307], units="m/s2"), "beyond the range of numbers"),
    (dict(dt=0.01, values=[float("nan")]), "finite"),
    (dict(dt=0.01, values=[]), "at least one value"),
    (dict(dt=float("nan"), values=[1.0]), "dt must be from 1e-06 to 1000 s, found nan"),
    (dict(dt=5e-324, values=[1.0]), "dt must be from 1e-06 to 1000 s"),
    (dict(dt=1e300, values=[1.0]), "found 1e\\+300"),
])
def test_record_refuses_what_cannot_be_a_record(arguments, message):
    with pytest.raises(ValueError, match=message):
        shearsim.Record(**arguments)


@pytest.mark.parametrize("units, factor", [("g", 980.665), ("m/s2", 100.0), ("cm/s2", 1.0)])
def test_record_values_in_cm_s2_as_the_readers_convert(tmp_path, units, factor):
    values = [0.1, -0.25, 0.3, 0.0]
    record = shearsim.Record(0.02, values, units=units)
    np.testing.assert_array_equal(record.values, [v * factor for v in values])
    table = tmp_path / "record.txt"
    table.write_text("".join(f"{v!r}\n" for v in values))
    read = shearsim.Record.read(str(table), format="table", units=units, dt=0.02)
    np.testing.assert_array_equal(read.values, record.values)
    assert read.dt == record.dt == 0.02 and read.format == "table" and len(read) == 4


def test_record_scaled_pga_and_spectrum(frame5):
    _, record = frame5
    doubled = record.scaled(2.0)
    np.testing.assert_array_equal(doubled.values, record.values * 2.0)
    assert record.pga == np.max(np.abs(record.values)) / 980.665
    assert doubled.pga == pytest.approx(2 * record.pga, rel=1e-15)
    spectrum = record.spectrum([0.0, 0.5, 1.0], damping=0.05)
    assert list(spectrum) == ["period_s", "sd_m", "psv_m_s", "psa_g", "peak_abs_acc_g"]
    assert spectrum["psa_g"][0] == record.pga
    w = 2 * np.pi / spectrum["period_s"][1:]
    np.testing.assert_allclose(spectrum["psa_g"][1:], w * w * spectrum["sd_m"][1:] / 9.80665, rtol=1e-12)


# One result against the files of `shearsim run`.

def seven_digits(value):
    return "NaN" if np.isnan(value) else f"{value:.7g}"


@needs_binary
@pytest.mark.parametrize("options, keywords", [
    ([], {}),
    (["--sa", "T1:0.4", "--story-height", "3.5", "--free-vibration", "3", "--substeps", "4"],
     dict(sa=("T1", 0.4), story_heights=3.5, free_vibration=3, substeps=4)),
    (["--pga", "0.3", "--story-heights", "4,3.5,3.5,3.5,3"], dict(pga=0.3, story_heights=[4, 3.5, 3.5, 3.5, 3])),
    (["--sa", "1.0:0.2"], dict(sa=(1.0, 0.2))),
    (["--integrator", "classic", "--substeps", "2"], dict(integrator="classic", substeps=2)),
    (["--damping", "rayleigh:T1,0.1", "--scale", "2"], dict(damping="rayleigh:T1,0.1", scale=2.0)),
    (["--integrator", "exact", "--scale", "2", "--story-height", "3.5"], dict(integrator="exact", scale=2.0, story_heights=3.5)),
], ids=["plain", "sa T1, heights, free vibration, sub-steps", "pga, heights", "sa at 1 s", "classic", "rayleigh", "exact"])
def test_result_holds_the_numbers_of_run(tmp_path, frame5, options, keywords):
    deck, record = frame5
    status, stderr, out = shearsim_run(tmp_path, FRAME5 / "input.txt", FRAME5 / "wave.txt", *options)
    assert status == 0, stderr
    result = shearsim.run(deck, record, **keywords)
    assert result.status == 0 and result.complete and result.message == ""

    # history.csv: its header, then every row's seven-digit values.
    with open(out / "history.csv", newline="") as file:
        rows = list(csv.reader(file))
    n = len(deck)
    assert len(rows) - 1 == len(result.time) == result.acceleration.shape[0]
    quantities = [result.acceleration, result.velocity, result.displacement, result.drift, result.shear]
    for k, row in enumerate(rows[1:]):
        mine = [seven_digits(result.time[k])]
        for j in range(n):
            mine += [seven_digits(q[k, j]) for q in quantities]
        assert row == mine, f"row {k + 1}"

    # edp.csv: every value read back equals the module's exactly.
    with open(out / "edp.csv", newline="") as file:
        names, values = list(csv.reader(file))
    assert list(result.demands) == names
    assert [float(v) for v in values] == list(result.demands.values())

    # modes.txt: the periods, a read-only numpy array as every array of a result.
    periods = [float(line.split()[1]) for line in (out / "modes.txt").read_text().splitlines()
               if line[:1].isdigit() and len(line.split()) == 3][:n]
    assert isinstance(result.periods, np.ndarray) and result.periods.shape == (n,)
    np.testing.assert_array_equal(result.periods, periods)
    for array in (result.periods, result.modes, result.time, result.drift):
        assert isinstance(array, np.ndarray) and array.dtype == np.float64 and not array.flags.writeable

    if (pandas := _pandas()) is not None:
        frame = result.to_dataframe()
        from_file = pandas.read_csv(out / "history.csv")
        assert list(frame.columns) == list(from_file.columns)
        np.testing.assert_allclose(frame.to_numpy(), from_file.to_numpy(), rtol=1e-6, atol=1e-12)


def _pandas():
    try:
        import pandas
    except ImportError:
        return None
    return pandas


def test_modes_have_unit_generalized_mass(frame5):
    deck, record = frame5
    result = shearsim.run(deck, record, history=False)
    phi = result.modes
    m = np.diag(deck.masses)
    np.testing.assert_allclose(phi.T @ m @ phi, np.eye(len(deck)), atol=1e-12)
    assert list(result.periods) == sorted(result.periods, reverse=True)
    with pytest.raises(ValueError, match="history=True"):
        result.drift


def test_history_arrays_are_points_by_stories(frame5):
    deck, record = frame5
    result = shearsim.run(deck, record, free_vibration=1.0, substeps=2)
    points = len(record) + 1 + 100
    assert result.time.shape == (points,)
    np.testing.assert_allclose(result.time, np.arange(points) * record.dt, rtol=1e-12)
    for quantity in (result.acceleration, result.velocity, result.displacement, result.drift, result.shear):
        assert quantity.shape == (points, 5) and not quantity.flags.writeable
    np.testing.assert_array_equal(result.drift[:, 1:], result.displacement[:, 1:] - result.displacement[:, :-1])


# Many analyses at once.

def test_run_many_in_parallel_equals_sequential(frame5):
    deck, record = frame5
    entries = [record, (record, 0.5), (record, {"pga": 0.6}), (record, {"sa": ("T1", 0.3)}), (record.scaled(1.5), None)]
    options = dict(story_heights=3.5, substeps=2, history=True)
    parallel = shearsim.run_many(deck, entries, jobs=2, **options)
    sequential = shearsim.run_many(deck, entries, jobs=1, **options)
    single = shearsim.run(deck, record, pga=0.6, story_heights=3.5, substeps=2)
    assert len(parallel) == len(sequential) == 5
    for a, b in zip(parallel, sequential):
        assert a.demands == b.demands and a.scale == b.scale
        np.testing.assert_array_equal(a.drift, b.drift)
        np.testing.assert_array_equal(a.acceleration, b.acceleration)
    assert parallel[2].demands == single.demands
    assert parallel[1].scale == 0.5 and parallel[4].scale == 1.0


def test_result_carries_the_warnings_of_summary_json(tmp_path, frame5):
    deck, record = frame5
    plain = shearsim.run(deck, record, pga=0.3, story_heights=3.5)
    assert plain.warnings == []
    implausible = shearsim.run(deck, record, pga=6.0, story_heights=35.0, out=str(tmp_path / "out"))
    assert any("above 5 g" in w for w in implausible.warnings)
    assert any("35 m" in w for w in implausible.warnings)
    summary = json.loads((tmp_path / "out" / "summary.json").read_text())
    assert summary["warnings"] == implausible.warnings


def test_run_many_starts_no_more_threads_than_make_sense(frame5):
    deck, record = frame5
    entries = [record, (record, 0.5), (record, 2.0)]
    assert ([r.demands for r in shearsim.run_many(deck, entries, jobs=100000)]
            == [r.demands for r in shearsim.run_many(deck, entries, jobs=1)])


def test_interpreter_exit_while_run_many_runs_in_a_daemon_thread():
    # The interpreter ends its daemon threads as it exits; the analyses'
    # threads are stopped and joined, and the process exits normally.
    script = f"""
import threading, time, shearsim
deck = shearsim.Deck.read({str(FRAME5 / "input.txt")!r})
record = shearsim.Record.read({str(FRAME5 / "wave.txt")!r})
threading.Thread(target=lambda: shearsim.run_many(deck, [record] * 1000, jobs=2), daemon=True).start()
time.sleep(0.2)
"""
    for _ in range(3):
        ended = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
        assert ended.returncode == 0, ended.stderr
        assert "terminate" not in ended.stderr


# Errors, with the messages of the command line.

def failing_deck():
    """A first story whose tangent turns negative as it yields: the damping cannot be formed."""
    return shearsim.Deck(masses=[50.0, 40.0], damping_ratio=0.05, stories=[
        shearsim.Story(bilinear=(30000.0, -30000.0, 1e-6)), shearsim.Story(bilinear=(30000.0, 3000.0, 0.01))])


@needs_binary
def test_numerical_failure_raises_with_its_result(tmp_path, frame5):
    _, record = frame5
    deck = failing_deck()
    deck.write(str(tmp_path / "input.txt"))
    status, stderr, _ = shearsim_run(tmp_path, "input.txt", FRAME5 / "wave.txt")
    assert status == 3
    with pytest.raises(shearsim.AnalysisError) as caught:
        shearsim.run(deck, record)
    error = caught.value
    # The same message as the command's, its advice naming the keyword.
    advice = ("--damping initial, tangent or rayleigh:TA,TB can go on",
              'damping="initial", "tangent" or "rayleigh:TA,TB" can go on')
    assert advice[0] in stderr
    # The command's warnings come first, on lines of their own; the module keeps them in the result
    # (naming its keywords where the command names its options).
    warning = "shearsim run: warning: "
    message = "".join(line for line in stderr.splitlines(keepends=True) if not line.startswith(warning))
    assert str(error) == message.replace(*advice) and error.status == 3 and isinstance(error, RuntimeError)
    assert len(error.result.warnings) == stderr.count(warning)
    assert error.result.status == 3 and not error.result.complete
    assert "the tangent of story 1 is negative" in error.explanation
    # In a study the failure is a result, not an exception.
    [result] = shearsim.run_many(deck, [record])
    assert result.status == 3 and result.message == error.result.message


@needs_binary
@pytest.mark.parametrize("deck_file, record_file, options, keywords", [
    ("missing.txt", FRAME5 / "wave.txt", [], {}),
    (FRAME5 / "input.txt", "missing.at2", [], {}),
    (FRAME5 / "input.txt", FRAME5 / "wave.txt", ["--story-heights", "3,3"], dict(story_heights=[3, 3])),
    (FRAME5 / "input.txt", FRAME5 / "README.md", [], {}),
], ids=["no deck", "no record", "heights", "not a record"])
def test_input_errors_raise_with_the_command_line_message(tmp_path, deck_file, record_file, options, keywords):
    status, stderr, _ = shearsim_run(tmp_path, deck_file, record_file, *options)
    assert status == 1
    with pytest.raises(shearsim.InputError) as caught:
        cwd = os.getcwd()
        os.chdir(tmp_path)
        try:
            deck = shearsim.Deck.read(str(deck_file))
            record = shearsim.Record.read(str(record_file))
            shearsim.run(deck, record, **keywords)
        finally:
            os.chdir(cwd)
    # The same message, the option that mends it named as Python names it.
    expected = stderr.replace("--format", "format=").replace("--units", "units=").replace("--dt", "dt=")
    assert str(caught.value) == expected and caught.value.status == 1
    assert "--" not in str(caught.value)
    assert isinstance(caught.value, ValueError)


@pytest.mark.parametrize("keywords, message", [
    (dict(scale=2.0, pga=0.3), "one of scale, pga and sa"),
    (dict(sa=("T2", 0.3)), "T1"),
    (dict(sa=(1.0,)), "tuple"),
    (dict(substeps=0), "substeps"),
    (dict(pga=-1.0), "positive"),
    (dict(integrator="implicit"), "integrator"),
    (dict(damping="viscous"), "damping"),
    (dict(integrator="classic", damping="initial"), "equilibrium"),
    (dict(substeps=1000001), "substeps must be from 1 to 1000000"),
    (dict(free_vibration=float("nan")), "free_vibration must be from 0 to 1e\\+06 seconds, found nan"),
    (dict(free_vibration=1e300), "free_vibration must be from 0 to 1e\\+06 seconds, found 1e\\+300"),
    (dict(free_vibration=2.1e7), "free_vibration"),
    (dict(scale=float("nan")), "scale"),
    (dict(scale=float("inf")), "scale"),
    (dict(pga=float("nan")), "pga"),
    (dict(sa=("T1", float("nan"))), "sa"),
    (dict(sa=(float("nan"), 0.3)), "sa"),
    (dict(collapse_drift_ratio=0.0), "collapse_drift_ratio must be a positive number, found 0"),
    (dict(collapse_drift_ratio=float("nan")), "collapse_drift_ratio"),
    (dict(collapse_drift_ratio=0.1), "needs the story heights"),
])
def test_keywords_that_make_no_run(frame5, keywords, message):
    deck, record = frame5
    with pytest.raises(ValueError, match=message):
        shearsim.run(deck, record, **keywords)


# Model files.

TWO_STORY_MODEL = """title = "two stories"
damping = { ratio = 0.05 }
[[story]]
mass = 50.0
height = 3.0
springs = [{ rule = "bilinear", k1 = 30000.0, k2 = 3000.0, dy = 0.01 }]
[[story]]
mass = 40.0
height = 3.0
springs = [{ rule = "bilinear", k1 = 30000.0, k2 = 3000.0, dy = 0.01 }]
"""


def generated_record(period=1.0, amplitude=150.0, points=1500):
    """A decaying sum of two sines, cm/s2, every 0.01 s."""
    t = np.arange(1, points + 1) * 0.01
    values = amplitude * np.exp(-0.05 * t) * (np.sin(2 * np.pi * t / period)
                                              + 0.5 * np.sin(2 * np.pi * t / (0.37 * period) + 1))
    return shearsim.Record(dt=0.01, values=list(values), units="cm/s2")


@pytest.mark.parametrize("integrator", ["equilibrium", "exact", "classic"])
def test_model_of_classic_rules_gives_the_demands_of_its_deck(tmp_path, integrator):
    (tmp_path / "building.toml").write_text(TWO_STORY_MODEL)
    model = shearsim.Deck.read(str(tmp_path / "building.toml"))
    deck = two_story(damping_ratio=0.05)
    assert model.is_model and not deck.is_model
    assert model.story_heights == [3.0, 3.0] and deck.story_heights is None
    assert model == deck and model.text() == deck.text()
    record = generated_record(period=0.5)
    from_model = shearsim.run(model, record, scale=2.0, integrator=integrator)
    from_deck = shearsim.run(deck, record, scale=2.0, integrator=integrator, story_heights=3.0)
    assert "1-PID-1-1" in from_model.demands
    assert from_model.demands == from_deck.demands
    np.testing.assert_array_equal(from_model.drift, from_deck.drift)
    assert not from_model.collapse and from_model.collapse.story is None


@needs_binary
def test_converted_example_deck_gives_the_demands_of_the_deck(tmp_path, frame5):
    deck, record = frame5
    done = subprocess.run([BINARY, "convert", str(FRAME5 / "input.txt"), "--story-height", "3.5", "-o",
                           str(tmp_path / "building.toml")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    model = shearsim.Deck.read(str(tmp_path / "building.toml"))
    assert model.story_heights == [3.5] * 5
    [a, b] = shearsim.run_many(model, [(record, 1.5), (record, {"pga": 0.4})], jobs=2)
    [c, d] = shearsim.run_many(deck, [(record, 1.5), (record, {"pga": 0.4})], jobs=2, story_heights=3.5)
    assert a.demands == c.demands and b.demands == d.demands


def test_example_model_collapses_under_a_strongly_scaled_record(tmp_path):
    model = shearsim.Deck.read(str(COLLAPSE_MODEL))
    assert model.is_model and model.story_heights == [3.5] * 5
    with pytest.raises(ValueError, match="P-Delta"):
        model.text()
    record = generated_record()
    end = record.dt * len(record)

    # Scaled up tenfold, the first story passes its imk spring's ultimate
    # drift (0.28 m) early; asked to, the run stops there.
    result = shearsim.run(model, record, scale=10.0, stop_at_collapse=True)
    collapse = result.collapse
    assert collapse and collapse.collapsed and collapse.story == 1
    assert 0 < collapse.time < end
    assert "ultimate drift of its imk spring" in collapse.reason
    assert result.status == 0 and result.stopped_at_collapse and not result.complete
    assert result.time_reached == pytest.approx(collapse.time, abs=record.dt)
    assert result.demands["1-PID-1-1"] * 3.5 == pytest.approx(0.28, rel=1e-3)

    # A collapse drift ratio of 5 % (0.175 m) is reached before that; a
    # weak record collapses nothing and runs to its end.
    weak, strong = shearsim.run_many(model, [(record, 0.5), (record, 10.0)], collapse_drift_ratio=0.05,
                                     stop_at_collapse=True, history=True)
    assert not weak.collapse and weak.collapse.reason is None and weak.complete and weak.time_reached == pytest.approx(end)
    assert strong.collapse.story == 1 and "collapse drift ratio 0.05" in strong.collapse.reason
    assert strong.collapse.time < collapse.time
    assert strong.demands["1-PID-1-1"] >= 0.05

    # Not asked to stop, the run goes on past the collapse, which it still
    # marks: to the record's end, or to a numerical failure.
    [unstopped] = shearsim.run_many(model, [(record, 10.0)])
    assert unstopped.collapse.story == 1 and unstopped.collapse.time == collapse.time
    assert not unstopped.stopped_at_collapse
    assert unstopped.time_reached == pytest.approx(end) or unstopped.status == 3


@needs_binary
def test_collapse_is_the_one_run_reports(tmp_path):
    status, stderr, out = shearsim_run(tmp_path, COLLAPSE_MODEL, FRAME5 / "wave.txt", "--scale", "8",
                                       "--stop-at-collapse", "--collapse-drift-ratio", "0.06")
    assert status == 0, stderr
    summary = json.loads((out / "summary.json").read_text())
    result = shearsim.run(shearsim.Deck.read(str(COLLAPSE_MODEL)), shearsim.Record.read(str(FRAME5 / "wave.txt")),
                          scale=8.0, stop_at_collapse=True, collapse_drift_ratio=0.06, history=False)
    assert result.collapse and result.stopped_at_collapse
    assert summary["collapse"] == {"collapsed": True, "story": result.collapse.story, "time": result.collapse.time,
                                   "reason": result.collapse.reason}
    assert summary["run"]["stopped_at_collapse"]
    # The run stopped at the collapse: edp.csv says so on a first comment line.
    assert (out / "edp.csv").read_text().startswith("# stopped at t = ")
    with open(out / "edp.csv", newline="") as file:
        names, values = list(csv.reader(line for line in file if not line.startswith("#")))
    assert [float(v) for v in values] == list(result.demands.values())
    if (pandas := _pandas()) is not None:
        frame = pandas.read_csv(out / "edp.csv", comment="#")
        assert list(frame.columns) == names and frame.shape == (1, len(names))


ONE_STORY_SOFTENING = """damping = { ratio = 0.05, form = "initial" }
p_delta = true
[[story]]
mass = 10
height = 3
springs = [ { rule = "bilinear", k1 = 1000.0, k2 = 10.0, dy = 0.01 } ]
"""


def test_pushover_of_one_story_follows_its_closed_form(tmp_path):
    """Shear k1 d - P/h d up to dy, then down the slope k2 - P/h; the peak at
    dy, the effective yield drift dy, the ultimate where a fifth is lost."""
    (tmp_path / "one.toml").write_text(ONE_STORY_SOFTENING)
    model = shearsim.Deck.read(str(tmp_path / "one.toml"))
    p = shearsim.pushover(model, to=0.05, steps=7)
    assert p.status == 0 and not p.strength_lost
    pd = 9.80665 * 10 / 3
    d = p.roof_drift_ratio * 3
    expected = np.where(d <= 0.01, (1000 - pd) * d, (1000 - pd) * 0.01 + (10 - pd) * (d - 0.01))
    np.testing.assert_allclose(p.base_shear, expected, rtol=0, atol=1e-8)
    assert p.drifts.shape == (len(d), 1) and p.shears.shape == (len(d), 1)
    np.testing.assert_allclose(p.drifts[:, 0], d, rtol=0, atol=1e-13)
    np.testing.assert_array_equal(p.shears[:, 0], p.base_shear)
    peak = (1000 - pd) * 0.01
    assert p.peak_base_shear == pytest.approx(peak, rel=1e-9)
    assert p.effective_yield_roof_drift == pytest.approx(0.01, rel=1e-9)
    assert p.ultimate_roof_drift == pytest.approx(0.01 + 0.2 * peak / (pd - 10), rel=1e-9)
    assert p.ductility == pytest.approx(p.ultimate_roof_drift / 0.01, rel=1e-12)


@needs_binary
@pytest.mark.parametrize("pattern", ["first-mode", "triangular", "uniform"])
def test_pushover_holds_the_numbers_of_the_command(tmp_path, pattern):
    out = tmp_path / "cli"
    done = subprocess.run([BINARY, "pushover", str(COLLAPSE_MODEL), "--pattern", pattern, "--steps", "50", "-q",
                           "-o", str(out)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    p = shearsim.pushover(shearsim.Deck.read(str(COLLAPSE_MODEL)), pattern=pattern, steps=50)
    rows = np.loadtxt(out / "pushover.csv", delimiter=",", skiprows=1, ndmin=2)
    np.testing.assert_array_equal(rows[:, 0], p.roof_drift_ratio)
    np.testing.assert_array_equal(rows[:, 1], p.base_shear)
    np.testing.assert_array_equal(rows[:, 2::2], p.drifts)
    np.testing.assert_array_equal(rows[:, 3::2], p.shears)
    summary = json.loads((out / "summary.json").read_text())["summary"]
    assert summary["peak_base_shear"] == p.peak_base_shear
    assert summary["effective_yield_roof_drift_m"] == p.effective_yield_roof_drift
    assert summary["ultimate_roof_drift_m"] == p.ultimate_roof_drift
    assert summary["period_based_ductility"] == p.ductility


@pytest.mark.parametrize("keywords, error, message", [
    ({}, shearsim.InputError, "a pushover needs the story heights"),
    ({"story_heights": 3.5, "pattern": "parabolic"}, ValueError, "pattern must be"),
    ({"story_heights": 3.5, "to": 0.0}, ValueError, "to must be"),
    ({"story_heights": 3.5, "steps": 0}, ValueError, "steps must be"),
    ({"story_heights": [3.5, 3.5]}, shearsim.InputError, "5 stories but 2 story heights"),
])
def test_pushover_errors(frame5, keywords, error, message):
    with pytest.raises(error, match=message):
        shearsim.pushover(frame5[0], **keywords)


# Spectra of several dampings.

def test_spectrum_of_several_dampings_holds_one_column_per_damping(frame5):
    _, record = frame5
    periods = [0.0, 0.2, 0.5, 1.0, 2.0]
    dampings = [0.02, 0.05, 0.1]
    spectrum = record.spectrum(periods, damping=dampings)
    assert list(spectrum) == ["period_s", "damping", "sd_m", "psv_m_s", "psa_g", "peak_abs_acc_g"]
    np.testing.assert_array_equal(spectrum["period_s"], periods)
    np.testing.assert_array_equal(spectrum["damping"], dampings)
    for j, damping in enumerate(dampings):
        one = record.spectrum(periods, damping=damping)
        for quantity in ("sd_m", "psv_m_s", "psa_g", "peak_abs_acc_g"):
            assert spectrum[quantity].shape == (5, 3)
            np.testing.assert_array_equal(spectrum[quantity][:, j], one[quantity])
    # PSa = w^2 Sd in every column; the rigid oscillator feels the PGA.
    w = 2 * np.pi / spectrum["period_s"][1:, None]
    np.testing.assert_allclose(spectrum["psa_g"][1:], w * w * spectrum["sd_m"][1:] / 9.80665, rtol=1e-12)
    np.testing.assert_array_equal(spectrum["psa_g"][0], [record.pga] * 3)
    # A sequence of one damping is still a column.
    assert record.spectrum(periods, damping=(0.05,))["psa_g"].shape == (5, 1)
    with pytest.raises(ValueError, match="at least one"):
        record.spectrum(periods, damping=[])
    with pytest.raises(ValueError):
        record.spectrum(periods, damping=[0.05, 1.5])


# What run_many's results say of their runs, and a table across them.

def test_run_many_results_name_their_record_scale_and_target(frame5):
    deck, record = frame5
    other = generated_record(period=0.8)
    named = shearsim.Record(0.01, list(other.values / 980.665), units="g", name="generated-0.8s")
    entries = [record, (named, 2.0), (record, {"pga": 0.4}), (named, {"sa": ("T1", 0.3)}),
               (record, {"sa": (1.0, 0.2)})]
    results = shearsim.run_many(deck, entries, jobs=2, story_heights=3.5)
    assert [r.record.path for r in results] == [record.path, "generated-0.8s", record.path, "generated-0.8s",
                                                record.path]
    assert [r.measure for r in results] == ["scale", "scale", "pga", "sa_t1", "sa(1)"]
    assert [r.target for r in results] == [None, None, 0.4, 0.3, 0.2]
    assert results[0].scale == 1.0 and results[1].scale == 2.0
    # The scale factor brings the record to its target: independent of the
    # analysis, the scaled record's own PGA and spectrum say so.
    assert results[2].pga == pytest.approx(0.4, rel=1e-12)
    assert record.scaled(results[2].scale).pga == pytest.approx(0.4, rel=1e-12)
    t1 = results[3].periods[0]
    assert named.scaled(results[3].scale).spectrum([t1])["psa_g"][0] == pytest.approx(0.3, rel=1e-9)
    assert record.scaled(results[4].scale).spectrum([1.0])["psa_g"][0] == pytest.approx(0.2, rel=1e-9)
    # run() says the same of its one run.
    single = shearsim.run(deck, record, pga=0.4, story_heights=3.5, history=False)
    assert (single.record.path, single.measure, single.target, single.scale) == (
        record.path, "pga", 0.4, results[2].scale)


def test_demands_dataframe_holds_a_row_per_result():
    pandas = pytest.importorskip("pandas", reason="python3-pandas is not installed")
    model = shearsim.Deck.read(str(COLLAPSE_MODEL))
    record = generated_record()
    three = shearsim.Deck.read(str(SOURCE / "examples" / "campaign" / "frame3.txt"))
    results = shearsim.run_many(model, [(record, 0.5), (record, {"pga": 0.2})], jobs=2)
    results += shearsim.run_many(three, [(record, 1.0)])  # no story heights: no drift ratios
    frame = shearsim.demands_dataframe(results)
    assert isinstance(frame, pandas.DataFrame) and len(frame) == 3
    assert list(frame.columns[:5]) == ["record", "measure", "value", "scale", "status"]
    assert list(frame.columns[5:]) == list(results[0].demands)
    assert list(frame["record"]) == ["<record>"] * 3
    assert list(frame["measure"]) == ["scale", "pga", "scale"]
    assert list(frame["value"]) == [0.5, 0.2, 1.0]
    assert list(frame["scale"]) == [r.scale for r in results] and list(frame["status"]) == [0, 0, 0]
    for k, result in enumerate(results):
        for name, value in result.demands.items():
            assert frame[name][k] == value
    # The three-story frame has no floors 4 and 5 and no drift ratios.
    assert np.isnan(frame["1-PFA-5-1"][2]) and np.isnan(frame["1-PID-1-1"][2])
    assert len(shearsim.demands_dataframe([])) == 0


def test_without_pandas_the_tables_say_what_to_install(monkeypatch, frame5):
    deck, record = frame5
    results = shearsim.run_many(deck, [record])
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    for make_table in (lambda: shearsim.demands_dataframe(results),
                       lambda: shearsim.run(deck, record).to_dataframe(),
                       lambda: shearsim.campaign(stripes_plan(deck="x.txt"), frames=True)):
        with pytest.raises(ImportError, match="needs pandas, which is not installed: apt-get install python3-pandas"):
            make_table()


# Error messages name the keyword that mends the fault, as Python writes it.

ONE_STORY_NEGATIVE_SLOPE = """damping = { ratio = 0.05 }
[[story]]
mass = 10
height = 3
springs = [ { rule = "bilinear", k1 = 1000.0, k2 = -200.0, dy = 0.005 } ]
"""


@needs_binary
@pytest.mark.parametrize("record_text, read, options, flag, keyword", [
    ("not a record\n", {}, [], "--format", "format="),
    ("0.1\n0.2\n", dict(format="table", dt=0.01), ["--format", "table", "--dt", "0.01"], "--units", "units="),
    ("0.1\n0.2\n", dict(format="table", units="g"), ["--format", "table", "--units", "g"], "--dt", "dt="),
    ("0.1\n", dict(format="table", units="g"), ["--format", "table", "--units", "g"], "--dt", "dt="),
    ("TITLE\nDATE\nACCELERATION TIME SERIES IN UNITS OF FURLONGS\nNPTS=  2, DT= .01000 SEC\n0.1 0.2\n",
     dict(format="at2"), ["--format", "at2"], "--units", "units="),
], ids=["format", "units of a table", "dt of a table", "dt of one row", "units of an AT2 file"])
def test_record_errors_name_the_keyword(tmp_path, record_text, read, options, flag, keyword):
    (tmp_path / "record.txt").write_text(record_text)
    status, stderr, _ = shearsim_run(tmp_path, FRAME5 / "input.txt", "record.txt", *options)
    assert status == 1 and flag in stderr
    with pytest.raises(shearsim.InputError) as caught:
        shearsim.Record.read(str(tmp_path / "record.txt"), **read)
    message = str(caught.value)
    assert keyword in message and "--" not in message
    assert message == stderr.replace(flag, keyword).replace("record.txt", str(tmp_path / "record.txt"), 1)


@needs_binary
def test_analysis_and_pushover_errors_name_the_keyword(tmp_path, frame5):
    deck, record = frame5
    with pytest.raises(shearsim.InputError, match="the model's, or story_heights=$"):
        shearsim.run(deck, record, collapse_drift_ratio=0.05)
    with pytest.raises(shearsim.InputError, match="the model's, or story_heights=$"):
        shearsim.pushover(deck)
    # A story whose tangent turns negative: the damping of the deck's ratio
    # (2h/w1 of the tangent structure) cannot be formed; the command line
    # and Python name the damping forms that go on, each its own way.
    (tmp_path / "negative.toml").write_text(ONE_STORY_NEGATIVE_SLOPE)
    status, stderr, _ = shearsim_run(tmp_path, "negative.toml", FRAME5 / "wave.txt", "--scale", "5")
    assert status == 3 and "--damping initial, tangent or rayleigh:TA,TB can go on" in stderr
    with pytest.raises(shearsim.AnalysisError) as caught:
        shearsim.run(shearsim.Deck.read(str(tmp_path / "negative.toml")), record, scale=5.0)
    message = str(caught.value)
    assert 'damping="initial", "tangent" or "rayleigh:TA,TB" can go on' in message and "--" not in message
    assert message == stderr.replace("--damping initial, tangent or rayleigh:TA,TB",
                                     'damping="initial", "tangent" or "rayleigh:TA,TB"')


# Studies from Python: the tables of `shearsim campaign`.

def stripes_plan(deck="frame3.txt", **extra):
    """The stripes of examples/campaign, two intensities, as a dict."""
    return {"deck": deck, "story_height": 3.5,
            "records": ["records/*.txt", {"path": "records/synthetic-c.csv", "format": "table", "units": "g"}],
            "stripes": {"measure": "sa_t1", "values": [0.25, 1.0]}, **extra}


def csv_rows(path):
    with open(path, newline="") as file:
        return list(csv.reader(file))


def assert_table_is_the_file(table, path):
    """Every field of the CSV file, read back: text as it is, numbers exactly
    (the files write the shortest text that reads back to the number)."""
    header, *rows = csv_rows(path)
    assert list(table.dtype.names) == header and len(table) == len(rows)
    for k, row in enumerate(rows):
        for name, text in zip(header, row):
            value = table[name][k]
            if table.dtype[name].kind == "U":
                assert value == text, (name, k)
            elif text == "":
                assert np.isnan(value), (name, k)
            else:
                assert value == float(text) or (np.isnan(value) and np.isnan(float(text))), (name, k)


def shearsim_campaign(plan, out):
    done = subprocess.run([BINARY, "campaign", str(plan), "-o", str(out), "--quiet", "--jobs", "2"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return out


@needs_binary
def test_campaign_of_a_dict_gives_the_tables_of_the_command(tmp_path, monkeypatch):
    # The same plan as a file for the command and as a dict for Python,
    # whose file names are relative to the current folder.
    campaign = SOURCE / "examples" / "campaign"
    shutil.copy(campaign / "frame3.txt", tmp_path)
    shutil.copytree(campaign / "records", tmp_path / "records")
    plan = tmp_path / "plan.toml"
    plan.write_text('deck = "frame3.txt"\nstory_height = 3.5\nrecords = ["records/*.txt", '
                    '{ path = "records/synthetic-c.csv", format = "table", units = "g" }]\n'
                    '[stripes]\nmeasure = "sa_t1"\nvalues = [0.25, 1.0]\n')
    cli = shearsim_campaign(plan, tmp_path / "cli")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "tmp").mkdir()
    monkeypatch.setenv("TMPDIR", str(tmp_path / "tmp"))
    # Paths and numpy arrays serve as a plan's strings and arrays.
    tables = shearsim.campaign(stripes_plan(deck=pathlib.Path("frame3.txt"),
                                            stripes={"measure": "sa_t1", "values": np.array([0.25, 1.0])}), jobs=2)
    assert set(tables) == {"results", "stripes", "summary"}
    assert_table_is_the_file(tables["results"], cli / "results.csv")
    assert_table_is_the_file(tables["stripes"], cli / "stripes.csv")
    assert tables["summary"] == json.loads((cli / "summary.json").read_text())
    results = tables["results"]
    assert len(results) == len(set(results["record"])) * 2 and set(results["status"]) == {0}
    assert results.dtype["status"].kind == "i" and results.dtype["value"].kind == "f"
    assert results["record"][-1] == "records/synthetic-c.csv"
    # The campaign ran in a temporary folder, removed once read; nothing
    # was written into the current folder.
    assert list((tmp_path / "tmp").iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["cli", "frame3.txt", "plan.toml", "records", "tmp"]


@needs_binary
def test_campaign_of_an_ida_plan_file_keeps_its_folder(tmp_path):
    plan = SOURCE / "examples" / "campaign" / "collapse.toml"
    cli = shearsim_campaign(plan, tmp_path / "cli")
    out = tmp_path / "python"
    tables = shearsim.campaign(plan, out=str(out), jobs=2)
    assert set(tables) == {"results", "ida", "fragility", "collapse_intensities", "summary"}
    for name in ("results", "ida", "fragility", "collapse_intensities"):
        assert_table_is_the_file(tables[name], cli / f"{name}.csv")
        assert (out / f"{name}.csv").read_bytes() == (cli / f"{name}.csv").read_bytes()
    assert tables["summary"] == json.loads((cli / "summary.json").read_text())
    fragility = tables["fragility"]
    assert fragility["records"][0] == 10 and fragility.dtype["records"].kind == "i"
    # The fitted median is that of the collapse intensities' logarithms
    # (every record collapsed: the closed form).
    collapsed = tables["collapse_intensities"]["collapse_intensity"]
    assert fragility["median"][0] == pytest.approx(np.exp(np.mean(np.log(collapsed))), rel=1e-12)
    # The folder is a campaign's: run again, it is taken up as it is.
    again = shearsim.campaign(str(plan), out=str(out))
    np.testing.assert_array_equal(again["ida"], tables["ida"])
    if (pandas := _pandas()) is not None:
        frames = shearsim.campaign(plan, out=str(out), frames=True)
        assert isinstance(frames["results"], pandas.DataFrame)
        pandas.testing.assert_frame_equal(frames["ida"], pandas.DataFrame(tables["ida"]))


def test_campaign_errors_name_the_plan_and_the_keywords(tmp_path, monkeypatch):
    campaign = SOURCE / "examples" / "campaign"
    monkeypatch.chdir(campaign)
    # A dict has no lines: the messages name "plan" and the key.
    for plan, message in [
        (stripes_plan(stripes={"values": [0.5, 0.5]}), "^plan: 'values' holds 0.5 twice$"),
        (stripes_plan(deck="missing.txt"), "^plan: no deck file matches 'missing.txt' \\(in .\\)$"),
        (stripes_plan(records=[{"path": "records/synthetic-c.csv"}]), "name them \\(g, m/s2 or cm/s2\\) with 'units'$"),
        (stripes_plan(colour="blue"), "^plan: unknown key 'colour'$"),
    ]:
        with pytest.raises(shearsim.InputError, match=message):
            shearsim.campaign(plan)
    with pytest.raises(TypeError, match="'values' cannot be None"):
        shearsim.campaign(stripes_plan(stripes={"values": None}))
    with pytest.raises(ValueError, match="report=True needs out="):
        shearsim.campaign(stripes_plan(), report=True)
    # A folder of another campaign is refused, naming the keywords that go on.
    out = tmp_path / "study"
    shearsim.campaign(stripes_plan(stripes={"measure": "scale", "values": [0.1]}), out=str(out))
    with pytest.raises(shearsim.InputError) as caught:
        shearsim.campaign(stripes_plan(stripes={"measure": "scale", "values": [0.2]}), out=str(out))
    assert str(caught.value).endswith("run again with restart=True to start it afresh, or choose another folder "
                                      "with out=")
    tables = shearsim.campaign(stripes_plan(stripes={"measure": "scale", "values": [0.2]}), out=str(out),
                               restart=True)
    assert set(tables["results"]["value"]) == {0.2}


# The example script.

def test_example_draws_each_story_over_its_height_into_the_folder_asked(tmp_path):
    script = SOURCE / "examples" / "python" / "frame5_under_a_record.py"
    script_spec = importlib.util.spec_from_file_location("frame5_example", script)
    example = importlib.util.module_from_spec(script_spec)
    script_spec.loader.exec_module(example)
    x, y = example.story_profile(np.array([0.01, 0.03, 0.02]), np.array([4.0, 3.0, 3.0]))
    np.testing.assert_array_equal(x, [0.01, 0.01, 0.03, 0.03, 0.02, 0.02])
    np.testing.assert_array_equal(y, [0.0, 4.0, 4.0, 7.0, 7.0, 10.0])

    out = tmp_path / "pictures"
    module_folder = str(pathlib.Path(shearsim.__file__).parent)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [module_folder, os.environ.get("PYTHONPATH")])))
    done = subprocess.run([sys.executable, str(script), str(FRAME5 / "wave.txt"), "--out", str(out)],
                          cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    assert list(tmp_path.glob("*.png")) == []
    if "matplotlib is not installed" not in done.stdout:
        assert (out / "frame5_envelopes.png").stat().st_size > 0
        assert done.stdout.rstrip().endswith(f"plots: {out / 'frame5_envelopes.png'}")


# The test's own runner.

@pytest.mark.parametrize("hidden, packages", [
    (["numpy"], "apt-get install python3-numpy"),
    (["pytest", "numpy"], "apt-get install python3-pytest python3-numpy"),
])
def test_runner_skips_naming_the_packages_to_install(hidden, packages):
    runner = pathlib.Path(__file__).resolve().parents[1] / "run_tests.py"
    script = (f"import runpy, sys\nfor name in {hidden!r}: sys.modules[name] = None\n"
              f"sys.argv = [{str(runner)!r}, 'no-tests']\nrunpy.run_path({str(runner)!r}, run_name='__main__')\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 77
    assert done.stdout.startswith("skipped:") and done.stdout.rstrip().endswith(packages)
