"""The `imk` spring of story/ against the reference of this folder
(imk_reference.py) under cyclic drift histories of growing amplitude: the
shear at every reversal (the strength of each excursion), the energy
dissipated and the unloading stiffness, to 1e-9 relative, with each
half-cycle taken in one trial and in several committed pieces.

IMK_PATH_BINARY names the program that walks the spring (ctest sets it);
otherwise the build folder of this tree is tried.
"""

from __future__ import annotations

import os
import pathlib
import subprocess
import sys

import pytest

np = pytest.importorskip("numpy")

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import imk_reference as ref  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def binary() -> pathlib.Path:
    named = os.environ.get("IMK_PATH_BINARY")
    path = pathlib.Path(named) if named else HERE.parents[1] / "build" / "tests" / "story" / "imk_path"
    if not path.exists():
        pytest.skip(f"no imk_path program at {path}")
    return path


def walk(params: dict, corners, pieces: int) -> np.ndarray:
    text = "".join(f"{k} {v!r}\n" for k, v in params.items()) + "path\n"
    text += "".join(f"{c!r}\n" for c in corners)
    done = subprocess.run([str(binary()), str(pieces)], input=text, capture_output=True, text=True, check=True)
    rows = [[float(v) for v in line.split()] for line in done.stdout.splitlines()]
    return np.array(rows)


def growing(dy: float, amplitudes, start: float = 1.0):
    """Reversals at +-a dy for each amplitude a, starting toward `start`."""
    out = []
    for a in amplitudes:
        out += [start * a * dy, -start * a * dy]
    return out


BASE = dict(k0=20000.0, fy=200.0, dp=0.03, dpc=0.12, du=0.4, fc_fy=1.15, residual=0.25)
DY = 0.01

# (name, parameters, corners)
CASES = [
    ("no deterioration", BASE, growing(DY, [0.5, 2, 4, 6, 10, 16])),
    ("strength only", dict(BASE, lambda_s=40.0, c_s=1.0), growing(DY, [2, 3, 4, 5, 7, 9])),
    ("post-capping only", dict(BASE, lambda_c=30.0, c_c=1.3), growing(DY, [2, 4, 6, 8, 10, 12])),
    ("unloading stiffness only", dict(BASE, lambda_k=60.0, c_k=0.8), growing(DY, [2, 3, 5, 7, 9])),
    ("all modes, asymmetric", dict(BASE, lambda_s=60.0, lambda_c=45.0, lambda_k=90.0, lambda_a=30.0,
                                   c_s=1.2, c_c=0.9, c_k=1.1, c_a=1.4, fy_neg=150.0, dp_neg=0.02,
                                   dpc_neg=0.09, fc_fy_neg=1.3, residual_neg=0.1, du_neg=0.3),
     growing(DY, [1.5, 2.5, 3.5, 5, 7, 10, 14])),
    ("all modes, first toward the negative side", dict(BASE, lambda_s=50.0, lambda_c=50.0, lambda_k=70.0,
                                                       fy_neg=240.0, fc_fy_neg=1.05, dp_neg=0.04),
     growing(DY, [2, 3, 4, 6, 8, 11], start=-1.0)),
    ("strength exhausted", dict(BASE, lambda_s=8.0, lambda_c=8.0), growing(DY, [3, 4, 5, 6, 7, 8])),
    ("uneven reversals", dict(BASE, lambda_s=35.0, lambda_c=25.0, lambda_k=50.0),
     [0.025, -0.004, 0.04, 0.01, 0.06, -0.05, 0.02, -0.09, 0.11, -0.02]),
]


def close(actual, expected, scale):
    """Equal to 1e-9 of the value, or of `scale` where the value vanishes."""
    return np.abs(actual - expected) <= 1e-9 * np.maximum(np.abs(expected), scale)


@pytest.mark.parametrize("pieces", [1, 5])
@pytest.mark.parametrize("name,params,corners", CASES, ids=[c[0] for c in CASES])
def test_every_excursion_against_reference(name, params, corners, pieces):
    got = walk(params, corners, pieces)
    want = ref.run(params, corners)
    assert got.shape == (len(corners), 5)
    fy = params["fy"]
    for n in range(len(corners)):
        drift, shear, _tangent, energy, ku = got[n]
        x, f, e, k = want[n]
        where = f"{name}, corner {n} (drift {x})"
        assert drift == x, where
        assert close(shear, f, 1e-3 * fy), f"{where}: shear {shear!r}, reference {f!r}"
        assert close(energy, e, 1e-3 * fy * DY), f"{where}: energy {energy!r}, reference {e!r}"
        assert close(ku, k, 0.0), f"{where}: ku {ku!r}, reference {k!r}"


def test_cases_exercise_the_modes():
    """The comparison above means something only where the modes act: the
    strength cases end weaker than the same path without deterioration, the
    stiffness case with a softer ku, the exhausted case at zero shear, and
    every path goes past the capping drift."""
    def run(name):
        params, corners = next((c[1], c[2]) for c in CASES if c[0] == name)
        return ref.run(params, corners), ref.run(BASE, corners), corners
    for name in ("strength only", "post-capping only"):
        got, plain, _ = run(name)
        assert np.any(np.abs(got[:, 1]) < 0.97 * np.abs(plain[:, 1])), name
    got, _, _ = run("unloading stiffness only")
    assert got[-1, 3] < 0.9 * BASE["k0"]
    got, _, _ = run("strength exhausted")
    assert got[-1, 1] == 0.0
    for name, _, corners in CASES:
        assert max(abs(c) for c in corners) > DY + BASE["dp"], name


def test_reference_backbone_by_hand():
    """The reference's limit through the closed-form points of the base
    backbone: yield, capping, zero of the post-capping line, floor."""
    s = ref.side(dict(ref.DEFAULTS, **BASE), False)
    fy, fc = BASE["fy"], BASE["fy"] * BASE["fc_fy"]
    dy, dc = fy / BASE["k0"], fy / BASE["k0"] + BASE["dp"]
    points = [(dy, fy), (dc, fc), (dc + 0.5 * BASE["dpc"], 0.5 * fc), (dc + 0.9 * BASE["dpc"], BASE["residual"] * fy)]
    for y, f in points:
        assert s.limit(y) == pytest.approx(f, rel=1e-12), y
