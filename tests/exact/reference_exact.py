"""Event-to-event reference for `shearsim run --integrator exact`.

Every spring rule is piecewise linear in its story's drift, P-Delta adds a
linear term and the ground acceleration is linear between record points, so
between two events the building is a linear system with constant matrices
under a linear input:

    M a + F_d0 + C (v - v0) + R0 + K (x - x0) = -M 1 (g0 + s tau)

with x the floor displacements relative to the ground, R0 and F_d0 the
restoring and damping forces where the piece starts, K the tangent of the
branch every story moves on and C the damping matrix of the piece. This
program writes that system as z' = B z for the augmented state

    z = [x, v, integral of x, tau, 1]

and takes z(tau) = expm(B tau) z(0) (scipy.linalg.expm), so that nothing is
integrated numerically. A piece ends at the end of the record interval or at
the first event inside it, located on that exact solution:

* a knee: a story's drift reaching the edge of the window in which all its
  springs stay on the branches they are on (a band edge, an extreme, a
  capping point, the zero shear of an imk spring, an ultimate drift...);
* a turn: a story's drift velocity changing sign where the branch it turns
  back onto has another tangent (a yielding spring unloading).

Each piece is sampled at steps of at most a twentieth of the shortest
damped period of its oscillating modes (modes damped beyond about 90 % do
not oscillate and set no step); an event is bracketed on those samples (a
drift that crosses a knee and comes back between two samples is caught by
the extremum between them, a velocity that dips through zero and back by
its own extremum) and located on the exact solution: a cubic's estimate,
then regula falsi, each point propagated from the step's start (expm, or
its action on the state alone where the dynamics are not stiff over the
step). Every spring is committed at the first point past the event, and the
next piece starts with the new matrices; each piece is checked afterwards:
the springs walked along it give the shears its linear system took. The damping force is accumulated,
F_d = F_d0 + C (v - v0) over each piece, whatever the form.

Peaks are those of the continuous response: every sample, event and record
point, plus the interior extremes, located as the roots of the drift
velocity (peak |drift| per story) and of the absolute jerk (peak |absolute
floor acceleration| per floor). The residual drift is the signed drift at
the last point. Energies: the input energy -integral of a_g m . v dt (in
closed form through the integral of x), the kinetic energy at the end, and
the work of the springs (each piece lies on one branch, so the work of a
spring over it is the trapezoid of its shear) and of P-Delta; the damping
energy is what the balance leaves.

The classic three rules are those of tests/equilibrium/reference_solver.py;
the elastic spring and the imk spring (with its cyclic deterioration) are
written here from their definitions. Units: masses in t, lengths in m,
forces in kN (or kg, m, N); accelerations in m/s^2 inside.
"""

from __future__ import annotations

import argparse
import json
import math
import pathlib
import re
import sys
import tomllib
from dataclasses import dataclass, field, replace
from typing import List, Optional, Sequence, Tuple

import numpy as np
import scipy.linalg
import scipy.sparse.linalg

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "equilibrium"))
import reference_solver as classic  # noqa: E402

G = 9.80665  # m/s^2
GAL_PER_G = 980.665

# ---------------------------------------------------------------------------
# Springs beyond the classic three
# ---------------------------------------------------------------------------


@dataclass(frozen=True)
class LinearState:
    d: float
    tangent: float


class Elastic:
    """A linear spring, q = k d."""

    def __init__(self, k: float):
        self.k = float(k)

    def initial(self) -> LinearState:
        return LinearState(0.0, self.k)

    def force(self, s: LinearState) -> float:
        return self.k * s.d

    def start_tangent(self, s: LinearState, up: bool) -> float:
        return self.k

    def walk(self, s: LinearState, d1: float) -> LinearState:
        return LinearState(d1, self.k)

    def candidates(self, s: LinearState) -> Tuple[float, ...]:
        return ()

    def scale(self) -> float:
        return 0.0


@dataclass(frozen=True)
class ImkSide:
    fy: float  # basic strength
    ks: float  # hardening stiffness
    fref: float  # post-capping line at zero drift


@dataclass(frozen=True)
class ImkState:
    d: float
    f: float
    tangent: float
    direction: float  # way the last path went, 0 before any
    last_sign: float  # sign of the last shear that was not zero, 0 before any
    ku: float
    pos: ImkSide
    neg: ImkSide
    energy: float  # dissipated in all
    excursion: float  # dissipated since the shear last changed sign
    since_ku: float  # dissipated since ku was last updated
    failed: bool


IMK_DEFAULTS = dict(fc_fy=1.0, residual=0.0, lambda_s=0.0, lambda_c=0.0, lambda_k=0.0, lambda_a=0.0,
                    c_s=1.0, c_c=1.0, c_k=1.0, c_a=1.0)


class Imk:
    """Modified Ibarra-Medina-Krawinkler spring with a bilinear hysteresis.

    Each side, in magnitudes y (drift along the side) and F (shear along it):
    the limit is max(floor, min(hardening, post-capping)) as lines in y,
        hardening     F = fy + ks (y - fy / k0),  ks = (fc - fy) / dp
        post-capping  F = fref + kpc y,           kpc = -fc / dpc, through the
                                                  capping point (fy/k0 + dp, fc)
        floor         F = residual fy;
    between the two limits the spring is elastic with ku (k0 at first); on a
    limit it flows along it; a drift beyond du fails it (shear 0 for good).
    Energy dissipated along a limit: F dy - F dF / ku. When the shear changes
    sign the side it turns to loses (1 - beta_s) of fy and ks and (1 -
    beta_c) of fref; when a path turns back after dissipating, ku loses
    (1 - beta_k); beta = (E / (lambda fy dy - E_before))^c, E the energy of
    the excursion (since the last update of ku).
    """

    def __init__(self, params: dict):
        p = dict(IMK_DEFAULTS, **params)
        self.p = p
        self.k0 = float(p["k0"])
        self.side_params = {}
        for sg, suffix in ((1, ""), (-1, "_neg")):
            get = (lambda key: float(p.get(key + suffix, p[key])))
            self.side_params[sg] = dict(fy=get("fy"), dp=get("dp"), dpc=get("dpc"), du=get("du"),
                                        fc_fy=get("fc_fy"), residual=get("residual"))
        fy = float(p["fy"])
        self.fy_dy = fy * fy / self.k0  # energy unit of the capacities

    def _side0(self, sg: int) -> ImkSide:
        sp = self.side_params[sg]
        fy, dp, dpc = sp["fy"], sp["dp"], sp["dpc"]
        fc = sp["fc_fy"] * fy
        y_cap = fy / self.k0 + dp
        return ImkSide(fy=fy, ks=(fc - fy) / dp, fref=fc * (y_cap + dpc) / dpc)

    def kpc(self, sg: int) -> float:
        sp = self.side_params[sg]
        return -sp["fc_fy"] * sp["fy"] / sp["dpc"]

    def initial(self) -> ImkState:
        return ImkState(0.0, 0.0, self.k0, 0.0, 0.0, self.k0, self._side0(1), self._side0(-1),
                        0.0, 0.0, 0.0, False)

    def scale(self) -> float:
        return self.side_params[1]["fy"] / self.k0

    # --- the limit of a side -------------------------------------------

    def lines(self, side: ImkSide, sg: int):
        """(intercept, slope) of the hardening, post-capping and floor lines."""
        return ((side.fy - side.ks * side.fy / self.k0, side.ks),
                (side.fref, self.kpc(sg)),
                (self.side_params[sg]["residual"] * side.fy, 0.0))

    def limit(self, side: ImkSide, sg: int, y: float) -> float:
        (ah, kh), (ap, kp), (af, _) = self.lines(side, sg)
        return max(af, min(ah + kh * y, ap + kp * y))

    def kinks(self, side: ImkSide, sg: int) -> List[float]:
        out = []
        ls = self.lines(side, sg)
        for i in range(3):
            for j in range(i + 1, 3):
                (a1, k1), (a2, k2) = ls[i], ls[j]
                if k1 != k2:
                    out.append((a2 - a1) / (k1 - k2))
        return sorted(out)

    def _next_kink(self, side: ImkSide, sg: int, y: float) -> float:
        """The first kink of the limit strictly beyond y (not one y is on)."""
        size = self.scale()
        ahead = [k for k in self.kinks(side, sg) if k > y and not classic._on(y, k, size)]
        return min(ahead) if ahead else math.inf

    def slope_beyond(self, side: ImkSide, sg: int, y: float) -> float:
        """Slope of the limit on its segment just beyond y."""
        yk = self._next_kink(side, sg, y)
        span = (yk - y) if math.isfinite(yk) else max(1.0, abs(y))
        ym = y + 0.5 * span
        y2 = y + 0.75 * span
        return (self.limit(side, sg, y2) - self.limit(side, sg, ym)) / (y2 - ym)

    def reach(self, side: ImkSide, sg: int, y: float, F: float, ku: float) -> float:
        """The first y' >= y where the elastic line F + ku (y' - y) meets the
        limit; inf when it never does."""
        ya = y
        gap_a = self.limit(side, sg, ya) - F
        if gap_a <= 0.0:
            return y
        for _ in range(8):
            yb = self._next_kink(side, sg, ya)
            slope = self.slope_beyond(side, sg, ya)
            rate = ku - slope  # how fast the line closes the gap
            if rate > 0.0:
                yr = ya + gap_a / rate
                if yr <= yb:
                    return yr
            if not math.isfinite(yb):
                return math.inf
            gap_a = self.limit(side, sg, yb) - (F + ku * (yb - y))
            ya = yb
            if gap_a <= 0.0:
                return ya
        return math.inf

    def _on_limit(self, s: ImkState, sg: int, ku: float) -> bool:
        side = s.pos if sg > 0 else s.neg
        y, F = sg * s.d, sg * s.f
        if F < 0.0:
            return False
        yr = self.reach(side, sg, y, F, ku)
        return classic._on(y, yr, self.scale())

    # --- deterioration ---------------------------------------------------

    def beta(self, e: float, before: float, lam: float, c: float) -> float:
        if lam == 0.0:
            return 0.0
        left = lam * self.fy_dy - before
        if left <= 0.0:
            return 1.0
        if e <= 0.0:
            return 0.0
        if e >= left:
            return 1.0
        return (e / left) ** c

    def _unload(self, s: ImkState, sg: float) -> ImkState:
        """The state after the updates at the start of a path in direction
        sg: the unloading stiffness when the path turns back after energy
        was dissipated."""
        if s.direction != 0.0 and sg != s.direction and s.since_ku > 0.0:
            b = self.beta(s.since_ku, s.energy - s.since_ku, self.p["lambda_k"], self.p["c_k"])
            ku = s.ku * (1.0 - b)
            return replace(s, ku=ku, since_ku=0.0, failed=s.failed or b >= 1.0 or ku <= 0.0)
        return s

    def _turn_side(self, s: ImkState, sg: int) -> ImkState:
        """The shear changes sign toward side sg: the excursion that ended
        deteriorates that side."""
        if s.last_sign == -sg:
            e, before = s.excursion, s.energy - s.excursion
            bs = self.beta(e, before, self.p["lambda_s"], self.p["c_s"])
            bc = self.beta(e, before, self.p["lambda_c"], self.p["c_c"])
            side = s.pos if sg > 0 else s.neg
            side = ImkSide(fy=side.fy * (1.0 - bs), ks=side.ks * (1.0 - bs), fref=side.fref * (1.0 - bc))
            s = replace(s, pos=side) if sg > 0 else replace(s, neg=side)
        return replace(s, last_sign=float(sg), excursion=0.0)

    # --- the rule ----------------------------------------------------------

    def force(self, s: ImkState) -> float:
        return 0.0 if s.failed else s.f

    def walk(self, s: ImkState, d1: float) -> ImkState:
        if s.failed:
            return replace(s, d=d1, f=0.0, tangent=0.0)
        if d1 == s.d:
            return s
        sg = 1 if d1 > s.d else -1
        s = replace(self._unload(s, sg), direction=float(sg))
        if s.failed:
            return replace(s, d=d1, f=0.0, tangent=0.0)
        du = self.side_params[sg]["du"]
        y1 = sg * d1
        tangent = s.ku
        for _ in range(64):
            y, F = sg * s.d, sg * s.f
            side = s.pos if sg > 0 else s.neg
            if y >= y1:
                break
            if F < 0.0 or (F == 0.0 and s.last_sign == -sg):
                # elastic toward zero shear; past it the shear turns to side sg
                yz = y - F / s.ku
                if y1 <= yz or yz > du:
                    yt = min(y1, du)
                    s = replace(s, d=sg * yt, f=sg * (F + s.ku * (yt - y)))
                    tangent = s.ku
                    if y1 > du:
                        return replace(s, d=d1, f=0.0, tangent=0.0, failed=True)
                    break
                s = replace(s, d=sg * yz, f=0.0)
                s = self._turn_side(s, sg)
                continue
            yr = self.reach(side, sg, y, F, s.ku)
            if classic._on(y, yr, self.scale()) or yr <= y:
                # on the limit: flow along it to its next kink, the target or du
                yk = self._next_kink(side, sg, y)
                yt = min(y1, yk, max(du, y))
                Fb = self.limit(side, sg, yt)
                e = 0.5 * (F + Fb) * (yt - y) - (Fb * Fb - F * F) / (2.0 * s.ku)
                s = replace(s, d=sg * yt, f=sg * Fb, energy=s.energy + e, excursion=s.excursion + e,
                            since_ku=s.since_ku + e)
                tangent = self.slope_beyond(side, sg, y)
                if yt >= du and y1 > du:
                    return replace(s, d=d1, f=0.0, tangent=0.0, failed=True)
                if s.last_sign == 0.0 and Fb != 0.0:
                    s = replace(s, last_sign=float(sg))
                continue
            # elastic up to the limit, du or the target
            yt = min(y1, yr, du)
            Fb = F + s.ku * (yt - y)
            s = replace(s, d=sg * yt, f=sg * Fb)
            tangent = s.ku
            if s.last_sign == 0.0 and Fb != 0.0:
                s = replace(s, last_sign=float(sg))
            if yt >= du and y1 > du:
                return replace(s, d=d1, f=0.0, tangent=0.0, failed=True)
        return replace(s, d=d1, tangent=tangent)

    def start_tangent(self, s: ImkState, up: bool) -> float:
        if s.failed:
            return 0.0
        sg = 1 if up else -1
        s = self._unload(s, sg)
        if s.failed:
            return 0.0
        F = sg * s.f
        if F == 0.0 and s.last_sign == -sg:
            s = self._turn_side(s, sg)  # the shear turns to side sg right away
        if F >= 0.0 and self._on_limit(s, sg, s.ku):
            side = s.pos if sg > 0 else s.neg
            return self.slope_beyond(side, sg, sg * s.d)
        return s.ku

    def candidates(self, s: ImkState) -> Tuple[float, ...]:
        """Drifts where a path from the state may change branch: zero shear,
        the limits' kinks, where the elastic line meets a limit (with ku as
        it is and as an unloading would leave it), the ultimate drifts, and
        the drift itself when it is on a limit."""
        if s.failed:
            return ()
        out = [self.side_params[1]["du"], -self.side_params[-1]["du"]]
        kus = {s.ku}
        for sg in (1, -1):
            kus.add(self._unload(s, sg).ku)
        for sg in (1, -1):
            side = s.pos if sg > 0 else s.neg
            out += [sg * k for k in self.kinks(side, sg)]
            for ku in kus:
                if ku <= 0.0:
                    continue
                out.append(s.d - s.f / ku)
                y, F = sg * s.d, sg * s.f
                if F < 0.0:
                    y, F = y - F / ku, 0.0
                yr = self.reach(side, sg, y, F, ku)
                if math.isfinite(yr):
                    out.append(sg * yr)
            if self._on_limit(s, sg, s.ku):
                out.append(s.d)
        return tuple(out)


def knee_candidates(spring, s) -> Tuple[float, ...]:
    """Every drift where a path from the state may change branch, those the
    drift is on included."""
    if isinstance(spring, classic.Bilinear):
        return (s.d0 - spring.dy, s.d0 + spring.dy)
    if isinstance(spring, classic.Slip):
        return (s.dmin + spring.dy, s.dmax - spring.dy, s.dmax, s.dmin)
    if isinstance(spring, classic.DegradingTrilinear):
        _, dw = spring.loop(s.dmax, s.dmin)
        return (s.d0 - dw, s.d0 + dw, s.dmax, s.dmin)
    return spring.candidates(s)


def spring_scale(spring) -> float:
    """A drift of the order of the spring's first knee."""
    if isinstance(spring, (classic.Bilinear, classic.Slip)):
        return spring.dy
    if isinstance(spring, classic.DegradingTrilinear):
        return spring.dc
    return spring.scale()


# ---------------------------------------------------------------------------
# Buildings, records
# ---------------------------------------------------------------------------


@dataclass
class Building:
    masses: np.ndarray
    springs: List[list]  # per story
    heights: List[Optional[float]]
    p_delta: bool = False
    gravity_loads: Optional[List[float]] = None  # extra load on each floor
    damping_form: str = "ratio"  # ratio | initial | tangent | rayleigh | matrix
    ratio: Optional[float] = 0.05
    rayleigh_periods: Optional[Tuple[str, str]] = None  # as written: "T1" or seconds
    c_matrix: Optional[np.ndarray] = None

    @property
    def n(self) -> int:
        return len(self.masses)

    def pdelta_stiffness(self) -> np.ndarray:
        """-P_j / h_j per story (0 without P-Delta); P_j = g (masses from
        floor j up) + (their gravity loads)."""
        if not self.p_delta:
            return np.zeros(self.n)
        loads = self.gravity_loads or [0.0] * self.n
        out = np.zeros(self.n)
        for j in range(self.n):
            p = G * float(np.sum(self.masses[j:])) + float(np.sum(loads[j:]))
            out[j] = -p / self.heights[j]
        return out

    def initial_tangents(self) -> np.ndarray:
        return np.array([sum(sp.start_tangent(sp.initial(), True) for sp in row) for row in self.springs]) \
            + self.pdelta_stiffness()


def building_from_deck(deck: classic.Deck) -> Building:
    b = Building(masses=np.asarray(deck.masses, float), springs=[st.springs() for st in deck.stories],
                 heights=[None] * deck.n)
    if deck.c_matrix is not None:
        b.damping_form, b.ratio, b.c_matrix = "matrix", None, np.asarray(deck.c_matrix, float)
    else:
        b.damping_form, b.ratio = "ratio", float(deck.h)
    return b


def make_spring(entry: dict):
    rule = entry["rule"]
    if rule == "elastic":
        return Elastic(entry["k"])
    if rule == "bilinear":
        return classic.Bilinear(entry["k1"], entry["k2"], entry["dy"])
    if rule == "slip":
        return classic.Slip(entry["k1"], entry["k2"], entry["dy"])
    if rule == "trilinear":
        return classic.DegradingTrilinear(entry["k1"], entry["k2"], entry["k3"], entry["dc"], entry["dy"])
    if rule == "imk":
        return Imk({k: v for k, v in entry.items() if k != "rule"})
    raise ValueError(f"unknown rule {rule}")


def building_from_model(data: dict) -> Building:
    stories = data["story"]
    b = Building(masses=np.array([float(s["mass"]) for s in stories]),
                 springs=[[make_spring(sp) for sp in s["springs"]] for s in stories],
                 heights=[s.get("height") for s in stories],
                 p_delta=bool(data.get("p_delta", False)),
                 gravity_loads=[float(s.get("gravity_load", 0.0)) for s in stories])
    damping = data.get("damping", {"ratio": 0.05})
    if "matrix" in damping:
        b.damping_form, b.ratio, b.c_matrix = "matrix", None, np.array(damping["matrix"], float)
    else:
        b.ratio = float(damping["ratio"])
        set_damping_form(b, damping.get("form", "ratio"))
    return b


def set_damping_form(b: Building, form: str) -> None:
    """The form as `--damping` or a model file's `form` names it."""
    if form in ("deck", None):
        return
    if form.startswith("rayleigh:"):
        ta, tb = form.split(":", 1)[1].split(",")
        b.damping_form, b.rayleigh_periods = "rayleigh", (ta, tb)
    elif form in ("ratio", "initial", "tangent"):
        b.damping_form = form
    else:
        raise ValueError(f"unknown damping form {form}")


def read_building(path) -> Building:
    """A model file (TOML) or a classic deck, told apart by content: a model's
    first line that is neither blank nor a comment is a key or a table."""
    text = pathlib.Path(path).read_text()
    for line in text.splitlines():
        t = line.strip()
        if not t or t.startswith("#"):
            continue
        if t.startswith("[") or re.match(r"^[A-Za-z_][A-Za-z0-9_-]*\s*=", t):
            return building_from_model(tomllib.loads(text))
        break
    return building_from_deck(classic.read_deck(path))


def read_record(path, fmt: str = "auto", units: Optional[str] = None) -> Tuple[float, np.ndarray]:
    """(interval s, values m/s^2) of a wave file (cm/s^2), a PEER AT2 file (g)
    or a two-column table (time, value; `units` needed). The values are the
    ground accelerations at dt, 2 dt, ...; the ground is at rest at 0."""
    p = pathlib.Path(path)
    if fmt == "auto":
        head = p.read_text(errors="replace")[:400].upper()
        fmt = "at2" if ("NPTS" in head and "DT" in head) else ("table" if p.suffix.lower() == ".csv" else "wave")
    if fmt == "wave":
        dt, cm = classic.read_record(path)
        return dt, np.asarray(cm, float) / 100.0
    if fmt == "at2":
        lines = p.read_text().splitlines()
        for i, line in enumerate(lines):
            u = line.upper()
            m = re.search(r"NPTS\s*=\s*(\d+)\s*,?\s*DT\s*=\s*([0-9.Ee+-]+)", u)
            if m:
                npts, dt = int(m.group(1)), float(m.group(2))
                break
            m = re.match(r"\s*(\d+)\s+([0-9.Ee+-]+)\s+NPTS", u)
            if m:
                npts, dt = int(m.group(1)), float(m.group(2))
                break
        vals = [float(t) for line in lines[i + 1:] for t in line.split()]
        assert len(vals) == npts, f"{path}: {len(vals)} values for NPTS {npts}"
        return dt, np.array(vals) * G
    if fmt == "table":
        factor = {"g": G, "m/s2": 1.0, "cm/s2": 0.01}[units]
        rows = []
        for line in p.read_text().splitlines():
            toks = line.replace(",", " ").split()
            try:
                rows.append([float(t) for t in toks])
            except ValueError:
                continue  # a heading
        rows = np.array(rows)
        dt = float(rows[1, 0] - rows[0, 0])
        return dt, rows[:, 1] * factor
    raise ValueError(f"unknown record format {fmt}")


# ---------------------------------------------------------------------------
# The solver
# ---------------------------------------------------------------------------


def chain(k: np.ndarray) -> np.ndarray:
    return classic.chain_matrix(np.asarray(k, float))


def first_circular_frequency(K: np.ndarray, m: np.ndarray) -> float:
    s = 1.0 / np.sqrt(m)
    lam = np.linalg.eigvalsh(K * s[:, None] * s[None, :])[0]
    if lam <= 0.0:
        raise ValueError(f"the tangent structure has no first frequency (lowest eigenvalue {lam:g})")
    return math.sqrt(lam)


@dataclass
class Result:
    peak_drift: np.ndarray
    peak_abs_acceleration: np.ndarray  # m/s^2, per floor
    residual_drift: np.ndarray
    energy: dict
    events: dict
    pieces: int
    time: float
    drift_history: Optional[np.ndarray] = None  # drift at every record point (with history=True)
    velocity_history: Optional[np.ndarray] = None  # floor velocities there


class _Config:
    """What depends on the story tangents alone: K, C, A and the sampling step."""

    def __init__(self, K, C, minv, dt):
        n = len(minv)
        self.K, self.C = K, C
        self.MK = minv[:, None] * K
        self.MC = minv[:, None] * C
        A = np.zeros((2 * n, 2 * n))
        A[:n, n:] = np.eye(n)
        A[n:, :n] = -self.MK
        A[n:, n:] = -self.MC
        self.norm = float(np.max(np.sum(np.abs(A), axis=0)))  # of the dynamics alone
        lam = np.linalg.eigvals(A)
        osc = [abs(l.imag) for l in lam if l.imag > 0 and abs(l.real) < 2.0 * abs(l.imag)]
        self.step = min(dt, (2 * math.pi / max(osc)) / 20.0) if osc else dt


class ExactSolver:
    def __init__(self, bld: Building, dt: float, values: Sequence[float], free_vibration: float = 0.0,
                 history: bool = False):
        self.b = bld
        self.history = [] if history else None
        self.n = n = bld.n
        self.m = np.asarray(bld.masses, float)
        self.minv = 1.0 / self.m
        self.dt = float(dt)
        acc = np.concatenate([[0.0], np.asarray(values, float)])
        extra = int(round(free_vibration / dt)) if free_vibration > 0 else 0
        self.acc = np.concatenate([acc, np.zeros(extra)])
        self.pdk = bld.pdelta_stiffness()
        self.D = np.eye(n) - np.eye(n, k=-1)  # drift = D x
        self.configs = {}
        # damping
        K0 = chain(bld.initial_tangents())
        form = bld.damping_form
        self.form = form
        self.c_const = None
        if form == "matrix":
            self.c_const = np.asarray(bld.c_matrix, float)
        else:
            h = bld.ratio
            w1_0 = first_circular_frequency(K0, self.m)
            self.h, self.w1_0 = h, w1_0
            if form == "initial":
                self.c_const = (2 * h / w1_0) * K0
            elif form == "rayleigh":
                ws = [w1_0 if t.strip().upper() == "T1" else 2 * math.pi / float(t) for t in bld.rayleigh_periods]
                wa, wb = ws
                a0 = 2 * h * wa * wb / (wa + wb)
                a1 = 2 * h / (wa + wb)
                self.c_const = a0 * np.diag(self.m) + a1 * K0
        # index layout of the augmented state
        self.ix, self.iv, self.iw = slice(0, n), slice(n, 2 * n), slice(2 * n, 3 * n)
        self.it, self.i1 = 3 * n, 3 * n + 1
        # the reduced state [x, v, tau, 1] that event searches propagate
        self.keep = np.r_[0:2 * n, 3 * n, 3 * n + 1]

    # --- configuration -------------------------------------------------

    def config(self, kt: np.ndarray) -> _Config:
        key = tuple(float(k) for k in kt)
        c = self.configs.get(key)
        if c is None:
            K = chain(kt)
            if self.c_const is not None:
                C = self.c_const
            elif self.form == "ratio":
                C = (2 * self.h / first_circular_frequency(K, self.m)) * K
            elif self.form == "tangent":
                C = (2 * self.h / self.w1_0) * K
            else:
                raise ValueError(self.form)
            c = _Config(K, C, self.minv, self.dt)
            self.configs[key] = c
        return c

    def story_shears(self, states, d) -> np.ndarray:
        return np.array([sum(sp.force(st) for sp, st in zip(row, srow)) for row, srow in zip(self.b.springs, states)]) \
            + self.pdk * d

    def restoring(self, q) -> np.ndarray:
        f = q.copy()
        f[:-1] -= q[1:]
        return f

    # --- the run ---------------------------------------------------------

    def run(self) -> Result:
        n, m, D = self.n, self.m, self.D
        b = self.b
        states = [[sp.initial() for sp in row] for row in b.springs]
        x, v, fd = np.zeros(n), np.zeros(n), np.zeros(n)
        heading = np.ones(n)
        peak_d = np.zeros(n)
        peak_a = np.zeros(n)
        e_in = 0.0
        w_springs = 0.0
        w_pdelta = 0.0
        events = {"knee": 0, "turn": 0}
        pieces = 0
        dt = self.dt
        self._peak_d, self._peak_a = peak_d, peak_a

        for k in range(len(self.acc) - 1):
            g0, s = self.acc[k], (self.acc[k + 1] - self.acc[k]) / dt
            tau0 = 0.0
            guard = 0
            while True:
                guard += 1
                if guard > 100000:
                    raise RuntimeError(f"no progress in interval {k}")
                pieces += 1
                gs = g0 + s * tau0  # ground acceleration where the piece starts
                d = D @ x
                q = self.story_shears(states, d)
                R = self.restoring(q)
                a_rel = self.minv * (-fd - R) - gs
                vd, ad = D @ v, D @ a_rel
                heading = np.where(vd != 0, np.sign(vd), np.where(ad != 0, np.sign(ad), heading))
                kt = np.array([sum(sp.start_tangent(st, bool(hd > 0)) for sp, st in zip(row, srow))
                               for row, srow, hd in zip(b.springs, states, heading)]) + self.pdk
                cfg = self.config(kt)
                lo, hi, turns = self.windows(states, d, heading)
                P = self.minv * (-fd + cfg.C @ v - R + cfg.K @ x)
                B = self.augmented(cfg, P, gs, s)
                keep = self.keep
                self._piece, self._Bs = (cfg, P, gs, s), B[np.ix_(keep, keep)]
                self._stiffness = cfg.norm
                z0 = np.zeros(3 * n + 2)
                z0[self.ix], z0[self.iv], z0[self.i1] = x, v, 1.0
                self.track(z0, cfg, P)
                length = dt - tau0
                nsteps = max(1, math.ceil(length / cfg.step - 1e-9))
                hstep = length / nsteps
                E = scipy.linalg.expm(B * hstep)
                z = z0
                hit = None
                for i in range(nsteps):
                    z1 = E @ z
                    hit = self.step_event(z[keep], z1[keep], i * hstep, hstep, lo, hi, turns, heading)
                    if hit is not None:
                        t_e, z_r, kind = hit
                        self.step_peaks(z[keep], z_r, t_e)
                        tau_e = i * hstep + t_e
                        # the integral of x there; x and v as the search found
                        # them, past the event
                        z_e = scipy.linalg.expm(B * t_e) @ z
                        z_e[keep] = z_r
                        events[kind] += 1
                        break
                    self.step_peaks(z[keep], z1[keep], hstep)
                    z = z1
                if hit is None:
                    tau_e, z_e = length, z1
                # commit the piece
                x1, v1, W = z_e[self.ix], z_e[self.iv], z_e[self.iw]
                ge = gs + s * tau_e if hit is not None else self.acc[k + 1]
                e_in -= ge * (m @ x1) - gs * (m @ x) - s * (m @ W)
                d1 = D @ x1
                new_states = [[sp.walk(st, float(d1[j])) for sp, st in zip(row, srow)]
                              for j, (row, srow) in enumerate(zip(b.springs, states))]
                for j in range(n):
                    for sp, a_st, b_st in zip(b.springs[j], states[j], new_states[j]):
                        w_springs += 0.5 * (sp.force(a_st) + sp.force(b_st)) * (d1[j] - d[j])
                w_pdelta += float(np.sum(0.5 * self.pdk * (d1 * d1 - d * d)))
                # the springs walked along the piece give what its linear
                # system took: the tangents were those of the branches walked
                q1 = self.story_shears(new_states, d1)
                q_lin = q + kt * (d1 - d)
                tol = 1e-9 * (np.abs(q) + np.abs(q1) + np.abs(kt * (d1 - d))) + 1e-12 * np.max(np.abs(q1))
                if np.any(np.abs(q1 - q_lin) > tol):
                    j = int(np.argmax(np.abs(q1 - q_lin) - tol))
                    raise RuntimeError(f"story {j + 1} at t = {k * dt + tau0 + tau_e}: shear {q1[j]} walked, "
                                       f"{q_lin[j]} on the piece's tangent {kt[j]}")
                fd = fd + cfg.C @ (v1 - v)
                states, x, v = new_states, x1, v1
                if hit is None:
                    break
                tau0 += tau_e
            if self.history is not None:
                self.history.append((D @ x, v))

        kinetic = 0.5 * float(m @ (v * v))
        energy = {"input": e_in, "kinetic": kinetic, "springs": w_springs, "p_delta": w_pdelta,
                  "damping": e_in - kinetic - w_springs - w_pdelta}
        return Result(peak_drift=peak_d.copy(), peak_abs_acceleration=peak_a.copy(), residual_drift=D @ x,
                      energy=energy, events=events, pieces=pieces, time=(len(self.acc) - 1) * dt,
                      drift_history=None if self.history is None else np.array([h[0] for h in self.history]),
                      velocity_history=None if self.history is None else np.array([h[1] for h in self.history]))

    def augmented(self, cfg: _Config, P, gs, s) -> np.ndarray:
        """B of z' = B z for z = [x, v, integral of x, tau, 1] over one piece."""
        n = self.n
        B = np.zeros((3 * n + 2, 3 * n + 2))
        B[self.ix, self.iv] = np.eye(n)
        B[self.iv, self.ix] = -cfg.MK
        B[self.iv, self.iv] = -cfg.MC
        B[self.iv, self.it] = -s
        B[self.iv, self.i1] = P - gs
        B[self.iw, self.ix] = np.eye(n)
        B[self.it, self.i1] = 1.0
        return B

    def windows(self, states, d, heading):
        """Per story: the drift window inside which every spring keeps its
        branch, and whether a turn of the drift changes the tangent."""
        n = self.n
        lo, hi = np.full(n, -np.inf), np.full(n, np.inf)
        turns = np.zeros(n, dtype=bool)
        for j in range(n):
            dj, up = float(d[j]), bool(heading[j] > 0)
            for sp, st in zip(self.b.springs[j], states[j]):
                size = spring_scale(sp)
                # Every knee strictly ahead counts (one a rounding ahead ends
                # the piece at once, past it); a knee the drift is on, or one
                # a rounding behind, counts as behind it when the tangents on
                # its two sides differ (a drift that comes back through it
                # changes branch there).
                behind = sp.start_tangent(st, True) != sp.start_tangent(st, False)
                crossing = None  # whether a knee a rounding ahead changes the tangent
                for c in knee_candidates(sp, st):
                    if not math.isfinite(c):
                        continue
                    ahead = c > dj if up else c < dj
                    on = classic._on(dj, c, size)
                    if not ahead and on and not behind:
                        continue
                    if ahead and on:
                        if crossing is None:
                            step = 4e-12 * (abs(dj) + size) * (1 if up else -1)
                            crossing = sp.start_tangent(sp.walk(st, dj + step), up) != sp.start_tangent(st, up)
                        if not crossing:
                            continue
                    if c > dj or (c == dj and not up) or (not ahead and not up):
                        hi[j] = min(hi[j], c)
                    else:
                        lo[j] = max(lo[j], c)
            lo[j], hi[j] = min(lo[j], dj), max(hi[j], dj)
            # a short probe along the heading, then back: another tangent?
            ahead = hi[j] if up else lo[j]
            scale = max(max((spring_scale(sp) for sp in self.b.springs[j]), default=0.0), abs(dj), 1e-9)
            eta = 1e-7 * scale
            if math.isfinite(ahead):
                eta = min(eta, 0.5 * abs(ahead - dj))
            probe = dj + (eta if up else -eta)
            for sp, st in zip(self.b.springs[j], states[j]):
                t_on = sp.start_tangent(st, up)
                t_back = sp.start_tangent(sp.walk(st, probe), not up)
                if abs(t_back - t_on) > 1e-12 * (abs(t_on) + abs(t_back)) or isinstance(sp, Imk):
                    if isinstance(sp, Imk) and abs(t_back - t_on) <= 1e-12 * (abs(t_on) + abs(t_back)):
                        # an imk spring that would update ku at the turn
                        walked = sp.walk(st, probe)
                        if sp._unload(walked, -1.0 if up else 1.0).ku == walked.ku:
                            continue
                    turns[j] = True
        return lo, hi, turns

    # --- readouts of the augmented state ------------------------------

    def track(self, z, cfg, P):
        """Counts the values at a committed point in the peaks."""
        x, v = z[self.ix], z[self.iv]
        d = self.D @ x
        aabs = -cfg.MK @ x - cfg.MC @ v + P
        np.maximum(self._peak_d, np.abs(d), out=self._peak_d)
        np.maximum(self._peak_a, np.abs(aabs), out=self._peak_a)

    # Quantities of a state, by index: what each one's time derivative is.
    DRIFT, DRIFT_VELOCITY, DRIFT_ACCELERATION, ACCELERATION, JERK, DRIFT_JERK, SNAP = range(7)
    DERIVATIVE = {0: 1, 1: 2, 2: 5, 3: 4, 4: 6}

    def _quantities(self, z):
        """Drift, drift velocity, drift acceleration, absolute acceleration,
        absolute jerk, drift jerk and absolute snap (derivative of the jerk)
        at state z of the current piece (full or reduced)."""
        cfg, P, gs, s = self._piece
        n = self.n
        x, v = z[:n], z[n:2 * n]
        tau = z[-2]
        aabs = -cfg.MK @ x - cfg.MC @ v + P
        a = aabs - (gs + s * tau)
        jerk = -cfg.MK @ v - cfg.MC @ a
        jerk_rel = jerk - s
        snap = -cfg.MK @ a - cfg.MC @ jerk_rel
        D = self.D
        return D @ x, D @ v, D @ a, aabs, jerk, D @ jerk_rel, snap

    def _propagate(self, t, z0):
        """The reduced state at local time t from z0 at 0, on the exact
        solution of the current piece."""
        if t == 0.0:
            return z0
        if self._stiffness * t < 30.0:
            # the action of the exponential alone, cheaper where the
            # dynamics are not stiff over t
            return scipy.sparse.linalg.expm_multiply(self._Bs * t, z0)
        return scipy.linalg.expm(self._Bs * t) @ z0

    # --- events and peaks within one step -------------------------------

    def _root(self, which, j, sgn, offset, ta, tb, z0, zb=None):
        """The first crossing from <= 0 to > 0 of f = sgn (q - offset), q the
        quantity `which` of component j, on [ta, tb], on the exact solution
        from reduced state z0 at local time 0; returns (tb, zb, ta, za), the
        final bracket's ends, f > 0 at tb.

        The cubic through f and its derivative at the bracket's ends gives a
        first estimate, a narrow bracket around it is tried, then regula
        falsi closes the bracket to a few units in the last place of the
        time, or until f is round-off (1e-14 of its size) at both ends."""
        seen = {}
        deriv = self.DERIVATIVE[which]

        def g(t):
            z = zb if (t == tb and zb is not None) else self._propagate(t, z0)
            val = sgn * (self._quantities(z)[which][j] - offset)
            seen[t] = (val, z)
            return val

        fa, fb = g(ta), g(tb)
        if fa > 0.0:
            # past already where the bracket starts (an extremum on the knee,
            # within round-off): the event is there
            return ta, seen[ta][1], ta, seen[ta][1]
        assert fb > 0.0, (fa, fb)
        noise = 1e-14 * max(abs(fa), abs(fb), abs(offset))
        tol = max(1e-14 * (tb - ta), 4 * np.spacing(tb))
        if fa == 0.0:
            # on the crossing where the bracket starts: past it right after?
            t = ta + 1e-9 * (tb - ta)
            if g(t) > 0.0:
                return t, seen[t][1], ta, seen[ta][1]
            ta, fa = t, seen[t][0]
        # 1. The cubic's estimate and a narrow bracket around it.
        width = tb - ta
        da = sgn * self._quantities(seen[ta][1])[deriv][j]
        db = sgn * self._quantities(seen[tb][1])[deriv][j]
        est = hermite_first_root(fa, fb, da, db, width)
        if est is not None:
            for t in (ta + est - 1e-5 * width, ta + est + 1e-5 * width):
                if ta < t < tb:
                    if g(t) > 0.0:
                        tb = t
                        break
                    ta = t
        # 2. Regula falsi with the Illinois weights on what is left, each
        #    point kept half a tolerance inside the bracket so that the last
        #    ones fall on both sides of the root.
        lo, hi = ta, tb
        flo, fhi = seen[lo][0], seen[hi][0]
        side = 0
        for _ in range(200):
            if hi - lo <= tol or max(abs(seen[lo][0]), seen[hi][0]) <= noise:
                return hi, seen[hi][1], lo, seen[lo][1]
            t = lo + (hi - lo) * (-flo) / (fhi - flo) if fhi != flo else 0.5 * (lo + hi)
            t = min(max(t, lo + 0.5 * tol), hi - 0.5 * tol)
            ft = g(t)
            if ft > 0.0:
                hi, fhi = t, ft
                if side == 1:
                    flo *= 0.5
                side = 1
            else:
                lo, flo = t, ft
                if side == -1:
                    fhi *= 0.5
                side = -1
        raise RuntimeError(f"no convergence of an event's time in ({lo!r}, {hi!r})")

    def _sign_change(self, z0, z1, h, which, j):
        """Where quantity `which` of component j changes sign inside (0, h),
        from reduced states z0 and z1 at the step's ends: (time, state) just
        before and just after."""
        q0 = self._quantities(z0)[which][j]
        sgn = -1.0 if q0 > 0 else 1.0
        tb, zb, ta, za = self._root(which, j, sgn, 0.0, 0.0, h, z0, z1)
        return ta, za, tb, zb

    def step_event(self, z0, z1, t0, h, lo, hi, turns, heading):
        """The first event in the step (t0, t0 + h) of the current piece, from
        reduced state z0 to z1, as (time in the step, reduced state just past
        it, kind), or None."""
        d0, vd0, ad0 = self._quantities(z0)[:3]
        d1, vd1, ad1 = self._quantities(z1)[:3]
        D, n = self.D, self.n
        found = []  # (time, state, kind)
        for j in range(n):
            # 1. Knees. The drift leaves its window by the end of the step, or
            #    its extremum inside the step may lie beyond the window: a
            #    cubic's estimate first, the exact extremum where it comes near.
            flip = vd0[j] * vd1[j] < 0
            out_end = d1[j] > hi[j] or d1[j] < lo[j]
            near = False
            if flip and not out_end:
                est = hermite_extremum(d0[j], d1[j], vd0[j], vd1[j], h)
                margin = 1e-3 * (abs(est) + abs(d0[j]) + abs(d1[j]))
                near = est > hi[j] - margin or est < lo[j] + margin
            if out_end or near:
                ta, tb, zb, beyond = 0.0, h, z1, d1[j] if out_end else None
                if flip:
                    te_a, ze_a, te_b, ze_b = self._sign_change(z0, z1, h, 1, j)
                    de = (D @ ze_b[:n])[j]
                    if de > hi[j] or de < lo[j]:
                        tb, zb, beyond = te_b, ze_b, de  # out and, maybe, back in
                    elif out_end:
                        ta = te_a  # out after the extremum
                if beyond is not None:
                    knee, sgn = (hi[j], 1.0) if beyond > hi[j] else (lo[j], -1.0)
                    t, z, _, _ = self._root(self.DRIFT, j, sgn, knee, ta, tb, z0, zb)
                    found.append((t, z, "knee"))
            # 2. Turns onto another tangent. The drift velocity has turned by
            #    the end of the step, or it dips through zero and back inside
            #    it (its extremum, at a root of the drift acceleration).
            if not turns[j]:
                continue
            hd = heading[j]
            tb = zt = None
            if hd * vd1[j] < 0:
                tb, zt = h, z1
            elif ad0[j] * ad1[j] < 0:
                est = hermite_extremum(vd0[j], vd1[j], ad0[j], ad1[j], h)
                if hd * est < 1e-3 * (abs(vd0[j]) + abs(vd1[j])):
                    te_a, ze_a, te_b, ze_b = self._sign_change(z0, z1, h, 2, j)
                    for te, ze in ((te_a, ze_a), (te_b, ze_b)):
                        if hd * (D @ ze[n:2 * n])[j] < 0:
                            tb, zt = te, ze
                            break
            if tb is not None:
                t, z, _, _ = self._root(self.DRIFT_VELOCITY, j, -hd, 0.0, 0.0, tb, z0, zt)
                found.append((t, z, "turn"))
        if not found:
            return None
        return min(found, key=lambda e: e[0])

    def step_peaks(self, z0, z1, h):
        """Counts the step's end and its interior extremes in the peaks
        (reduced states z0, z1 at the step's ends)."""
        d0, vd0, _, a0, j0 = self._quantities(z0)[:5]
        d1, vd1, _, a1, j1 = self._quantities(z1)[:5]
        pd, pa = self._peak_d, self._peak_a
        # An interior extremum that may raise a peak is located exactly; one
        # below a thousandth of the building's largest peak takes the cubic's
        # estimate, good to 3e-5 of itself with 20 samples a period.
        for j in np.flatnonzero(vd0 * vd1 < 0):
            est = abs(hermite_extremum(d0[j], d1[j], vd0[j], vd1[j], h))
            if est * (1 + 1e-3) < pd[j]:
                continue
            if est < 1e-3 * pd.max():
                pd[j] = max(pd[j], est)
                continue
            _, za, _, zb = self._sign_change(z0, z1, h, 1, j)
            pd[j] = max(pd[j], abs(self._quantities(za)[0][j]), abs(self._quantities(zb)[0][j]))
        for j in np.flatnonzero(j0 * j1 < 0):
            est = abs(hermite_extremum(a0[j], a1[j], j0[j], j1[j], h))
            if est * (1 + 1e-3) < pa[j]:
                continue
            if est < 1e-3 * pa.max():
                pa[j] = max(pa[j], est)
                continue
            _, za, _, zb = self._sign_change(z0, z1, h, 4, j)
            pa[j] = max(pa[j], abs(self._quantities(za)[3][j]), abs(self._quantities(zb)[3][j]))
        np.maximum(pd, np.abs(d1), out=pd)
        np.maximum(pa, np.abs(a1), out=pa)


def hermite_first_root(y0, y1, s0, s1, h) -> Optional[float]:
    """The first root inside (0, h) of the cubic through (0, y0) and (h, y1)
    with slopes s0 and s1 where it crosses upward, or None."""
    c2 = (3 * (y1 - y0) / h - 2 * s0 - s1) / h
    c3 = (s0 + s1 - 2 * (y1 - y0) / h) / (h * h)
    if not all(map(math.isfinite, (c2, c3))):
        return None
    roots = np.roots([c3, c2, s0, y0]) if (c3, c2, s0) != (0.0, 0.0, 0.0) else np.array([])
    real = sorted(r.real for r in np.atleast_1d(roots) if abs(r.imag) <= 1e-9 * h and 0.0 < r.real < h)
    for r in real:
        if s0 + 2 * c2 * r + 3 * c3 * r * r >= 0.0:
            return float(r)
    return None


def hermite_extremum(y0, y1, s0, s1, h) -> float:
    """The extreme value of the cubic through (0, y0) and (h, y1) with slopes
    s0 and s1, at the root of its slope inside the interval (the slopes have
    opposite signs)."""
    # p(t) = y0 + s0 t + c2 t^2 + c3 t^3
    c2 = (3 * (y1 - y0) / h - 2 * s0 - s1) / h
    c3 = (s0 + s1 - 2 * (y1 - y0) / h) / (h * h)
    # p'(t) = s0 + 2 c2 t + 3 c3 t^2
    roots = np.roots([3 * c3, 2 * c2, s0]) if c3 != 0 or c2 != 0 else np.array([])
    best = y0 if abs(y0) > abs(y1) else y1
    for r in np.atleast_1d(roots):
        if abs(r.imag) < 1e-12 * h and 0.0 <= r.real <= h:
            t = r.real
            val = y0 + s0 * t + c2 * t * t + c3 * t ** 3
            if abs(val) > abs(best):
                best = val
    return float(best)


def solve(bld: Building, dt: float, values_m_s2: Sequence[float], free_vibration: float = 0.0,
          history: bool = False) -> Result:
    """The exact response of the building to the record (values in m/s^2 at
    dt, 2 dt, ...); with `history`, the drifts at the record points too."""
    return ExactSolver(bld, dt, values_m_s2, free_vibration, history).run()


def main(argv=None) -> int:  # pragma: no cover - a handy look at one case
    p = argparse.ArgumentParser(description="exact event-to-event response of a shear building")
    p.add_argument("model")
    p.add_argument("record")
    p.add_argument("--format", default="auto")
    p.add_argument("--units", default=None)
    p.add_argument("--scale", type=float, default=1.0)
    p.add_argument("--damping", default=None)
    args = p.parse_args(argv)
    bld = read_building(args.model)
    if args.damping:
        set_damping_form(bld, args.damping)
    dt, vals = read_record(args.record, args.format, args.units)
    res = solve(bld, dt, vals * args.scale)
    print(json.dumps({"peak_drift": res.peak_drift.tolist(),
                      "peak_abs_acceleration": res.peak_abs_acceleration.tolist(),
                      "residual_drift": res.residual_drift.tolist(), "energy": res.energy,
                      "events": res.events, "pieces": res.pieces}, indent=1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
