"""Reference solver for the equilibrium integrator of shearsim.

A small, deliberately plain numpy program that computes the same response
as `shearsim run --integrator equilibrium` by its own route, so that the
tests can compare the two:

* every spring gives its shear as the integral of its tangent along the
  drift path, with the hysteretic state carried along continuously (the
  limit of infinitely fine drift increments); between two computed points
  a story's drift moves on a straight line;
* every step solves the equation of motion at the new point,
      M a + F_d + F_s(x) = -M 1 ag,
  with Newmark's relations (gamma = 1/2, beta = 1/6 by default) and a
  Newton-Raphson loop on the displacement;
* the damping force is accumulated, F_d(i+1) = F_d(i) + C_i (v(i+1) - v(i)).

Units follow the deck: masses in t, stiffness in kN/m, drift in m, force in
kN; the record is read in cm/s^2 and turned into m/s^2.

`simulate(..., resolve_events=True)` is the program's scheme: a step is
cut just past the point where a spring changes branch (or, with damping
that follows the tangents, where a story turns back onto another tangent),
that damping takes the branches the stories start on in the direction they
move, and the peaks are over every computed point, cut points included.
Both schemes tend to the same response as the steps shrink.

Each spring keeps an immutable state tuple; `walk(state, d_new)` moves the
drift on a straight line from the state's drift to d_new and returns the
new state, which holds the shear and the tangent of the branch the spring
is on at the end of that path, in its direction. A walk of zero length
keeps the state (and with it the previous tangent).
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import List, NamedTuple, Optional, Sequence, Tuple

import numpy as np


# ---------------------------------------------------------------------------
# Springs
# ---------------------------------------------------------------------------


def _on(d: float, x: float, size: float, span: float = 0.0) -> bool:
    """Whether drift d is on the knee x, within rounding: a band edge worked
    out again from a centre that was put at d - dw is d give or take the
    last bits of the terms (the spring's size being of their order), and it
    is the edge the state is on."""
    return abs(x - d) <= 1e-12 * (abs(d) + abs(x) + size) + 1e-9 * span


def _between(drifts, d: float, d1: float, size: float) -> Tuple[float, ...]:
    """The drifts strictly between d and d1, in the order a path from d to
    d1 meets them; a knee that d is on (see `_on`) is passed."""
    lo, hi = min(d, d1), max(d, d1)
    inside = sorted(x for x in drifts if lo < x < hi and not _on(d, x, size, hi - lo))
    return tuple(inside if d1 > d else inside[::-1])


def _short_of(d: float, edge: float, up: bool, size: float) -> bool:
    """Whether a path leaving d upward (up) or downward has the edge still
    ahead of it, an edge that d is on being behind."""
    return (d < edge if up else d > edge) and not _on(d, edge, size)


class BilinearState(NamedTuple):
    d: float  # drift
    d0: float  # centre of the elastic band
    tangent: float


class Bilinear:
    """Elastic k1 inside a band of half-width dy around d0, k2 on and beyond
    the band's edge, the band dragged along with the drift.

    Shear as a function of the state: q = k1 (d - d0) + k2 d0.  Inside the
    band d0 is fixed and dq = k1 dd; while dragging d0 moves with d, so
    dq = k2 dd; at rest d = d0 = 0 gives q = 0.
    """

    def __init__(self, k1: float, k2: float, dy: float):
        self.k1, self.k2, self.dy = float(k1), float(k2), float(dy)

    def initial(self) -> BilinearState:
        return BilinearState(0.0, 0.0, self.k1)

    def force(self, s: BilinearState) -> float:
        return self.k1 * (s.d - s.d0) + self.k2 * s.d0

    def knees(self, s: BilinearState, d1: float) -> Tuple[float, ...]:
        """Drifts strictly between s.d and d1 where a straight path from the
        state changes branch: the band's edge ahead."""
        edge = s.d0 + self.dy if d1 > s.d else s.d0 - self.dy
        return _between((edge,), s.d, d1, self.dy)

    def start_tangent(self, s: BilinearState, up: bool) -> float:
        """Tangent of the branch a path leaving the state upward (up) or
        downward starts on."""
        edge = s.d0 + self.dy if up else s.d0 - self.dy
        return self.k1 if _short_of(s.d, edge, up, self.dy) else self.k2

    def walk(self, s: BilinearState, d1: float) -> BilinearState:
        if d1 == s.d:
            return s
        if d1 > s.d:
            edge = s.d0 + self.dy  # upper edge of the band
            if d1 > edge:
                return BilinearState(d1, d1 - self.dy, self.k2)
            return BilinearState(d1, s.d0, self.k1)
        edge = s.d0 - self.dy  # lower edge
        if d1 < edge:
            return BilinearState(d1, d1 + self.dy, self.k2)
        return BilinearState(d1, s.d0, self.k1)


class SlipState(NamedTuple):
    d: float
    dmax: float  # largest drift reached, never below dy
    dmin: float  # most negative drift reached, never above -dy
    tangent: float


class Slip:
    """Slip spring: soft (k2) from zero drift up to dy short of the extreme on
    that side, stiff (k1) over the last dy before the extreme, k2 while an
    extreme is pushed outward.  Extremes start at +-dy.

    The tangent depends on the drift and the extremes only, so the shear is
    a function of them too (integral from 0 with the current extremes):
        d >= 0, s = dmax - dy:  q = k2 d                    for d <= s
                                q = k2 s + k1 (d - s)       for s < d <= dmax
        d <  0, s = -dmin - dy: q = -k2 |d|                 for |d| <= s
                                q = -(k2 s + k1 (|d| - s))  for s < |d| <= |dmin|
    At an extreme this is the skeleton k1 dy + k2 (|d| - dy) with its sign,
    which is why pushing the extreme out with k2 keeps the formula valid.
    """

    def __init__(self, k1: float, k2: float, dy: float):
        self.k1, self.k2, self.dy = float(k1), float(k2), float(dy)

    def initial(self) -> SlipState:
        return SlipState(0.0, self.dy, -self.dy, self.k1)

    def force(self, s: SlipState) -> float:
        d = s.d
        if d >= 0.0:
            soft = s.dmax - self.dy
            if d <= soft:
                return self.k2 * d
            return self.k2 * soft + self.k1 * (d - soft)
        u = -d
        soft = -s.dmin - self.dy
        if u <= soft:
            return -self.k2 * u
        return -(self.k2 * soft + self.k1 * (u - soft))

    def knees(self, s: SlipState, d1: float) -> Tuple[float, ...]:
        return _between((s.dmin + self.dy, s.dmax - self.dy, s.dmax, s.dmin), s.d, d1, self.dy)

    def start_tangent(self, s: SlipState, up: bool) -> float:
        k1, k2, dy, d = self.k1, self.k2, self.dy, s.d
        if up:
            if d >= s.dmax:
                return k2
            if d >= 0.0:
                return k1 if d >= s.dmax - dy else k2
            return k1 if d < s.dmin + dy else k2
        if d <= s.dmin:
            return k2
        if d <= 0.0:
            return k1 if d <= s.dmin + dy else k2
        return k1 if d > s.dmax - dy else k2

    def walk(self, s: SlipState, d1: float) -> SlipState:
        if d1 == s.d:
            return s
        k1, k2, dy = self.k1, self.k2, self.dy
        if d1 > s.d:
            if d1 > s.dmax:  # pushing the positive extreme out
                return SlipState(d1, d1, s.dmin, k2)
            # branch of the open interval just below d1
            if d1 > 0.0:
                t = k1 if d1 > s.dmax - dy else k2
            else:
                t = k1 if d1 <= s.dmin + dy else k2
            return SlipState(d1, s.dmax, s.dmin, t)
        if d1 < s.dmin:  # pushing the negative extreme out
            return SlipState(d1, s.dmax, d1, k2)
        # branch of the open interval just above d1
        if d1 < 0.0:
            t = k1 if d1 < s.dmin + dy else k2
        else:
            t = k1 if d1 >= s.dmax - dy else k2
        return SlipState(d1, s.dmax, s.dmin, t)


class TrilinearState(NamedTuple):
    d: float
    q: float  # shear, carried as state
    dmax: float
    dmin: float
    d0: float  # centre of the inner band
    tangent: float


class DegradingTrilinear:
    """Degrading trilinear spring.

    Skeleton: k1 up to dc, k2 from dc to dy, k3 beyond dy and beyond every
    extreme reached.  Inside the extremes a bilinear loop around a moving
    band: k1 rk inside the band (half-width dw around d0), k2 rk on and
    beyond its edge with the band dragged.  rk and dw are worked out from
    the extremes (see `loop`).  Beyond an extreme: k3, the extreme moves with
    the drift, rk and dw are recomputed and the band is put so that the
    drift is on the edge facing the extreme (d0 = d - dw or d + dw).
    """

    def __init__(self, k1: float, k2: float, k3: float, dc: float, dy: float):
        self.k1, self.k2, self.k3 = float(k1), float(k2), float(k3)
        self.dc, self.dy = float(dc), float(dy)

    def initial(self) -> TrilinearState:
        return TrilinearState(0.0, 0.0, self.dy, -self.dy, 0.0, self.k1)

    def skeleton(self, d: float) -> float:
        """Skeleton force at drift d (odd function)."""
        k1, k2, k3, dc, dy = self.k1, self.k2, self.k3, self.dc, self.dy
        u = abs(d)
        if u <= dc:
            q = k1 * u
        elif u <= dy:
            q = k1 * dc + k2 * (u - dc)
        else:
            q = k1 * dc + k2 * (dy - dc) + k3 * (u - dy)
        return math.copysign(q, d)

    def loop(self, dmax: float, dmin: float) -> Tuple[float, float]:
        """(rk, dw) of the inner loop for the given extremes.

        rk: secant stiffness between the skeleton points at the two extremes
        over the secant stiffness at yield, fy / dy.
        dw: band half-width such that a traverse from one extreme to the
        other (k1 rk across 2 dw, k2 rk over the rest) gains fmax - fmin.
        """
        k1, k2, k3, dc, dy = self.k1, self.k2, self.k3, self.dc, self.dy
        fy = k1 * dc + (dy - dc) * k2
        fmax = k1 * dc + ((dmax - dy) * k3 + (dy - dc) * k2)
        fmin = -((-dmin - dy) * k3) - (dy - dc) * k2 - k1 * dc
        rk = (2.0 * dy / (dmax - dmin)) / (2.0 * fy / (fmax - fmin))
        dw = (k2 * rk * (dmax - dmin) - (fmax - fmin)) * ((0.5 / rk) / (k2 - k1))
        return rk, dw

    def force(self, s: TrilinearState) -> float:
        return s.q

    def knees(self, s: TrilinearState, d1: float) -> Tuple[float, ...]:
        """The band's edge ahead where it comes before the extreme ahead, and
        that extreme."""
        _, dw = self.loop(s.dmax, s.dmin)
        if d1 > s.d:
            edge, extreme = s.d0 + dw, s.dmax
            cand = (edge, extreme) if edge < extreme else (extreme,)
        else:
            edge, extreme = s.d0 - dw, s.dmin
            cand = (edge, extreme) if edge > extreme else (extreme,)
        return _between(cand, s.d, d1, self.dy)

    def start_tangent(self, s: TrilinearState, up: bool) -> float:
        rk, dw = self.loop(s.dmax, s.dmin)
        if not _short_of(s.d, s.dmax if up else s.dmin, up, self.dy):
            return self.k3
        edge = s.d0 + dw if up else s.d0 - dw
        return self.k1 * rk if _short_of(s.d, edge, up, self.dy) else self.k2 * rk

    def walk(self, s: TrilinearState, d1: float) -> TrilinearState:
        if d1 == s.d:
            return s
        k1, k2, k3 = self.k1, self.k2, self.k3
        d, q, dmax, dmin, d0 = s.d, s.q, s.dmax, s.dmin, s.d0
        rk, dw = self.loop(dmax, dmin)
        t = s.tangent
        if d1 > d:
            # inside the extremes: elastic up to the band's upper edge, then dragged
            top = min(d1, dmax)
            if top > d:
                edge = max(d0 + dw, d)
                if top > edge:
                    q += k1 * rk * (edge - d) + k2 * rk * (top - edge)
                    d0 = top - dw
                    t = k2 * rk
                else:
                    q += k1 * rk * (top - d)
                    t = k1 * rk
            # beyond the positive extreme: third branch, extreme moves along
            if d1 > dmax:
                q += k3 * (d1 - max(dmax, d))
                dmax = d1
                rk, dw = self.loop(dmax, dmin)
                d0 = d1 - dw
                t = k3
        else:
            bottom = max(d1, dmin)
            if bottom < d:
                edge = min(d0 - dw, d)
                if bottom < edge:
                    q -= k1 * rk * (d - edge) + k2 * rk * (edge - bottom)
                    d0 = bottom + dw
                    t = k2 * rk
                else:
                    q -= k1 * rk * (d - bottom)
                    t = k1 * rk
            if d1 < dmin:
                q -= k3 * (min(dmin, d) - d1)
                dmin = d1
                rk, dw = self.loop(dmax, dmin)
                d0 = d1 + dw
                t = k3
        return TrilinearState(d1, q, dmax, dmin, d0, t)


# ---------------------------------------------------------------------------
# Deck and record
# ---------------------------------------------------------------------------


@dataclass
class StoryParams:
    """Springs of one story; None = absent."""

    bilinear: Optional[Tuple[float, float, float]] = None  # k1, k2, dy
    slip: Optional[Tuple[float, float, float]] = None  # k1, k2, dy
    trilinear: Optional[Tuple[float, float, float, float, float]] = None  # k1, k2, k3, dc, dy

    def springs(self) -> list:
        out = []
        if self.bilinear is not None:
            out.append(Bilinear(*self.bilinear))
        if self.slip is not None:
            out.append(Slip(*self.slip))
        if self.trilinear is not None:
            out.append(DegradingTrilinear(*self.trilinear))
        return out

    def initial_stiffness(self) -> float:
        k = 0.0
        for p in (self.bilinear, self.slip, self.trilinear):
            if p is not None:
                k += p[0]
        return k


@dataclass
class Deck:
    masses: List[float]
    stories: List[StoryParams]
    h: Optional[float] = 0.05  # damping ratio (idamp 0)
    c_matrix: Optional[np.ndarray] = None  # full damping matrix (idamp != 0)
    title: str = "reference deck"

    @property
    def n(self) -> int:
        return len(self.masses)

    @property
    def idamp(self) -> int:
        return 0 if self.c_matrix is None else 1


def _tokens(line: str) -> List[str]:
    return line.replace(",", " ").split()


def read_deck(path) -> Deck:
    """Read a free-format deck: headings are whole lines, a read of values
    takes as many numbers as it needs across lines (blank lines passed
    over) and ignores the rest of the line after its last value."""
    lines = open(path).read().splitlines()
    pos = 0

    def skip():
        nonlocal pos
        pos += 1

    def numbers(count: int) -> List[float]:
        nonlocal pos
        out: List[float] = []
        while len(out) < count:
            toks = _tokens(lines[pos])
            pos += 1
            for tok in toks:
                out.append(float(tok.replace("d", "e").replace("D", "e")))
                if len(out) == count:
                    break
        return out

    skip()
    n = int(numbers(1)[0])
    skip()
    masses = numbers(n)
    skip()
    idamp = int(numbers(1)[0])
    h = None
    c = None
    if idamp == 0:
        h = numbers(1)[0]
    else:
        c = np.array(numbers(n * n)).reshape(n, n)
    stories = []
    for _ in range(n):
        skip()
        bflag = int(numbers(1)[0])
        b = tuple(numbers(1)[0] for _ in range(3))
        skip()
        sflag = int(numbers(1)[0])
        s = tuple(numbers(1)[0] for _ in range(3))
        skip()
        tflag = int(numbers(1)[0])
        t = tuple(numbers(1)[0] for _ in range(5))
        stories.append(StoryParams(b if bflag == 1 else None, s if sflag == 1 else None, t if tflag == 1 else None))
    return Deck(masses=masses, stories=stories, h=h, c_matrix=c, title=lines[0] if lines else "")


def write_deck(deck: Deck, path) -> None:
    """Write the deck in the program's input format (one value a line)."""
    r = repr
    out = [deck.title, str(deck.n), "story masses, story 1 first (t)",
           " ".join(r(float(m)) for m in deck.masses),
           "damping: 0 = ratio of the first mode, otherwise a full matrix"]
    if deck.c_matrix is None:
        out += ["0", r(float(deck.h))]
    else:
        out.append("1")
        for row in np.asarray(deck.c_matrix, dtype=float):
            out.append(" ".join(r(float(v)) for v in row))
    for j, st in enumerate(deck.stories, start=1):
        b = st.bilinear or (0.0, 0.0, 0.0)
        s = st.slip or (0.0, 0.0, 0.0)
        t = st.trilinear or (0.0, 0.0, 0.0, 0.0, 0.0)
        out.append(f"story {j} bilinear: flag, k1, k2, dy")
        out.append("1" if st.bilinear else "0")
        out += [r(float(v)) for v in b]
        out.append(f"story {j} slip: flag, k1, k2, dy")
        out.append("1" if st.slip else "0")
        out += [r(float(v)) for v in s]
        out.append(f"story {j} degrading trilinear: flag, k1, k2, k3, dc, dy")
        out.append("1" if st.trilinear else "0")
        out += [r(float(v)) for v in t]
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def read_record(path) -> Tuple[float, np.ndarray]:
    """(interval in s, values in cm/s^2); the first number of each line."""
    vals = []
    interval = None
    for line in open(path):
        toks = _tokens(line)
        if not toks:
            continue
        v = float(toks[0])
        if interval is None:
            interval = v
        else:
            vals.append(v)
    return float(interval), np.array(vals)


def write_record(path, interval: float, values_cm: Sequence[float]) -> None:
    with open(path, "w") as f:
        f.write(repr(float(interval)) + "\n")
        for v in values_cm:
            f.write(repr(float(v)) + "\n")


# ---------------------------------------------------------------------------
# Structure helpers
# ---------------------------------------------------------------------------


def chain_matrix(k: np.ndarray) -> np.ndarray:
    """Tridiagonal stiffness of the chain of story springs: K_jj = k_j + k_{j+1},
    K_j,j+1 = -k_{j+1}, K_nn = k_n."""
    n = len(k)
    K = np.zeros((n, n))
    for j in range(n):
        K[j, j] = k[j] + (k[j + 1] if j + 1 < n else 0.0)
        if j + 1 < n:
            K[j, j + 1] = K[j + 1, j] = -k[j + 1]
    return K


def lowest_circular_frequency(K: np.ndarray, masses: np.ndarray) -> float:
    """sqrt of the lowest eigenvalue of K phi = w^2 M phi (M diagonal)."""
    s = 1.0 / np.sqrt(masses)
    A = K * s[:, None] * s[None, :]
    lam = np.linalg.eigvalsh(A)[0]
    return math.sqrt(lam)


def parse_damping(form: Optional[str]) -> Tuple[str, Optional[Tuple[float, float]]]:
    """'ratio' | 'matrix' | 'initial' | 'tangent' | 'rayleigh:TA,TB' -> (form, periods)."""
    if form is None:
        return "deck", None
    if form.startswith("rayleigh"):
        _, _, rest = form.partition(":")
        ta, tb = (float(v) for v in rest.split(","))
        return "rayleigh", (ta, tb)
    return form, None


# ---------------------------------------------------------------------------
# Time stepping
# ---------------------------------------------------------------------------


@dataclass
class Response:
    time: np.ndarray  # (npoints,)
    ground: np.ndarray  # ground acceleration, m/s^2
    x: np.ndarray  # (npoints, n) floor displacement relative to the ground
    v: np.ndarray
    a: np.ndarray
    drift: np.ndarray  # (npoints, n)
    shear: np.ndarray  # (npoints, n)
    tangent: np.ndarray  # (npoints, n) committed story tangents
    newton_iterations: int = 0
    damping_form: str = ""
    substeps: int = 1
    beta: float = 1.0 / 6.0
    gamma: float = 0.5
    time_step: float = 0.0
    record_rows: Optional[np.ndarray] = None  # rows of the record points
    substep_rows: Optional[np.ndarray] = None  # rows of the sub-step points (every row but the cut points)
    damping_tangent: Optional[np.ndarray] = None  # (npoints, n) story tangents of the damping of the step ending there
    event_splits: int = 0  # cut points (resolve_events only)

    @property
    def peak_drift(self) -> np.ndarray:
        """Over every computed point, cut points included, as the program reports it."""
        return np.max(np.abs(self.drift), axis=0)

    @property
    def peak_shear(self) -> np.ndarray:
        return np.max(np.abs(self.shear), axis=0)

    @property
    def residual_drift(self) -> np.ndarray:
        return self.drift[-1].copy()


class NewtonFailure(RuntimeError):
    pass


class _Building:
    """The springs of every story, the masses and the Newmark step."""

    def __init__(self, deck: Deck, beta: float, gamma: float, tol: float, max_iter: int):
        self.n = deck.n
        self.m = np.asarray(deck.masses, dtype=float)
        self.M = np.diag(self.m)
        self.springs = [st.springs() for st in deck.stories]
        self.beta, self.gamma, self.tol, self.max_iter = beta, gamma, tol, max_iter
        self.iterations = 0

    def initial_states(self):
        return [[sp.initial() for sp in row] for row in self.springs]

    def walk(self, states, x_new):
        """Trial states, story shears, story tangents and drifts for floor
        displacements x_new reached on straight drift paths from `states`."""
        d_new = np.diff(np.concatenate([[0.0], x_new]))
        trial = []
        q = np.zeros(self.n)
        kt = np.zeros(self.n)
        for j in range(self.n):
            row = []
            for sp, st in zip(self.springs[j], states[j]):
                ns = sp.walk(st, float(d_new[j]))
                row.append(ns)
                q[j] += sp.force(ns)
                kt[j] += ns.tangent
            trial.append(row)
        return trial, q, kt, d_new

    @staticmethod
    def restoring(q):
        f = q.copy()
        f[:-1] -= q[1:]
        return f

    def step(self, x0, v0, a0, fd, states, hs, ag1, C):
        """Solve M a1 + fd + C (v1 - v0) + F_s(x1) = -M 1 ag1 for x1 with
        Newmark's relations over a step hs; returns (x1, v1, a1, trial
        states, shears, tangents, drifts)."""
        beta, gamma, m = self.beta, self.gamma, self.m
        c1 = 1.0 / (beta * hs * hs)
        xp = x0 + hs * v0 + hs * hs * (0.5 - beta) * a0
        vp = v0 + hs * (1.0 - gamma) * a0
        rhs = -m * ag1
        J_dyn = self.M * c1 + C * (gamma * hs * c1)

        def residual(x1):
            a1 = (x1 - xp) * c1
            v1 = vp + gamma * hs * a1
            trial, q, kt, d_new = self.walk(states, x1)
            r = m * a1 + fd + C @ (v1 - v0) + self.restoring(q) - rhs
            return r, trial, q, kt, d_new, a1, v1

        x1 = xp + beta * hs * hs * a0  # predictor: a1 = a0
        r, trial, q, kt, d_new, a1, v1 = residual(x1)
        scale = max(np.max(np.abs(m * ag1)), np.max(np.abs(q)), np.max(np.abs(m * a1)),
                    np.max(np.abs(fd)), 1e-30)
        it = 0
        while True:
            rn = np.max(np.abs(r))
            if rn <= self.tol * scale:
                break
            it += 1
            if it > self.max_iter:
                raise NewtonFailure(f"no convergence: |r| = {rn:g}, scale {scale:g}")
            J = J_dyn + chain_matrix(kt)
            dx = np.linalg.solve(J, -r)
            # plain Newton; halve the correction while the residual grows
            lam = 1.0
            for _ in range(40):
                cand = residual(x1 + lam * dx)
                if np.max(np.abs(cand[0])) < rn or lam < 1e-9:
                    break
                lam *= 0.5
            x1 = x1 + lam * dx
            r, trial, q, kt, d_new, a1, v1 = cand
            scale = max(scale, np.max(np.abs(q)), np.max(np.abs(m * a1)))
            if lam * np.max(np.abs(dx)) <= 1e-15 * max(np.max(np.abs(x1)), 1e-300):
                break
        self.iterations += it
        return x1, v1, a1, trial, q, kt, d_new

    # --- events inside a step (used when events are resolved) ------------

    def story_start_tangents(self, states, up):
        """Story tangents of the branches the springs start on when every
        story leaves its committed state in the direction `up[j]`."""
        return np.array([sum(sp.start_tangent(st, bool(u)) for sp, st in zip(row, srow))
                         for row, srow, u in zip(self.springs, states, up)])

    def first_knees(self, states, d_new):
        """[(story, knee, direction)] of the first knee of every spring
        strictly inside its story's drift path to d_new."""
        out = []
        for j in range(self.n):
            for sp, st in zip(self.springs[j], states[j]):
                knees = sp.knees(st, float(d_new[j]))
                if knees:
                    out.append((j, knees[0], 1.0 if d_new[j] > st.d else -1.0))
        return out


def simulate(deck: Deck, interval: float, values_cm: Sequence[float], substeps: int = 1,
             beta: float = 1.0 / 6.0, gamma: float = 0.5, damping: Optional[str] = None,
             tol: float = 1e-10, max_iter: int = 100, resolve_events: bool = False) -> Response:
    """Response of the shear building to the record.

    damping: None takes the deck's own form ('ratio' when it gives h,
    'matrix' when it gives a full matrix); else 'initial', 'tangent' or
    'rayleigh:TA,TB' (these use the deck's h).

    resolve_events False (the plain scheme): exactly `substeps` Newmark
    steps per record interval; a tangent-dependent damping matrix is that
    of the committed tangents at the start of each step.

    resolve_events True: a step is cut just past the first event inside it,
    and the rest of the step is a new step, cut the same way. The events of
    a step: a spring's first knee strictly inside its story's straight drift
    path (see the springs' `knees`) and, with damping that follows the
    tangents, a story whose relative velocity changes sign while the tangent
    it would start back on is not the one its damping took. The cut is
    found by regula falsi on the length of the piece, on the largest
    progress past the step's events (drift past the knee over the knee's
    distance from the start; velocity past zero over the starting velocity),
    and the piece committed is the first one found past it within 1e-7 of
    its length. A piece that does not converge leaves the unsplit step.

    With damping that follows the tangents, every step or piece forms K_t
    from the branches the stories start on from the committed state in the
    direction of their relative velocity (of their last path while it is
    zero): just after a turn, the unloading branches.

    Peaks are over every computed point: the sub-step points (`substep_rows`)
    and the cut points in between.
    """
    bld = _Building(deck, beta, gamma, tol, max_iter)
    n, m, M = bld.n, bld.m, bld.M
    states = bld.initial_states()

    # ground acceleration, linear between record samples
    acc = np.concatenate([[0.0], np.asarray(values_cm, dtype=float)]) / 100.0
    nint = len(acc) - 1
    hstep = interval / substeps

    def ground(k_interval: int, frac: float) -> float:
        """ag at fraction `frac` of record interval k (0-based)."""
        if frac >= 1.0:
            return acc[k_interval + 1]
        return acc[k_interval] + (acc[k_interval + 1] - acc[k_interval]) * frac

    # damping
    form, periods = parse_damping(damping)
    if form == "deck":
        form = "ratio" if deck.c_matrix is None else "matrix"
    k_init = np.array([st.initial_stiffness() for st in deck.stories])
    K0 = chain_matrix(k_init)
    c_const = None
    h = w1_0 = None
    if form == "matrix":
        if deck.c_matrix is None:
            raise ValueError("the deck gives no damping matrix")
        c_const = np.asarray(deck.c_matrix, dtype=float)
    else:
        if deck.h is None:
            raise ValueError(f"damping form {form} needs the deck's ratio h")
        h = float(deck.h)
        w1_0 = lowest_circular_frequency(K0, m)
        if form == "initial":
            c_const = (2.0 * h / w1_0) * K0
        elif form == "rayleigh":
            wa, wb = 2.0 * math.pi / periods[0], 2.0 * math.pi / periods[1]
            a0 = 2.0 * h * wa * wb / (wa + wb)
            a1 = 2.0 * h / (wa + wb)
            c_const = a0 * M + a1 * K0
        elif form not in ("ratio", "tangent"):
            raise ValueError(f"unknown damping form {form}")
    follows_tangents = c_const is None

    def damping_matrix(kt):
        if c_const is not None:
            return c_const
        Kt = chain_matrix(kt)
        w1 = lowest_circular_frequency(Kt, m) if form == "ratio" else w1_0
        return (2.0 * h / w1) * Kt

    def relative(z):
        return np.diff(np.concatenate([[0.0], z]))

    # committed points
    T, AG, X, V, A, D, Q, KT = [0.0], [0.0], [np.zeros(n)], [np.zeros(n)], [np.zeros(n)], [np.zeros(n)], \
        [np.zeros(n)], [np.array([sum(s.tangent for s in row) for row in states])]
    KD = [KT[0]]
    record_rows, substep_rows = [0], [0]
    fd = np.zeros(n)  # accumulated damping force
    x, v, a, kt_c = X[0], V[0], A[0], KT[0]
    last_dir = np.zeros(n)  # direction of each story's last drift path (0: none yet)
    splits = 0

    def damping_tangents():
        """Story tangents of the damping of a step from the committed state."""
        if not (resolve_events and follows_tangents):
            return kt_c
        vr = relative(v)
        way = np.where(vr != 0, np.sign(vr), last_dir)
        if not way.any():
            return kt_c
        return np.where(way != 0, bld.story_start_tangents(states, way > 0), kt_c)

    def events_of(out, kt_d):
        """[(knee or turn, story, where, direction, scale)] inside a step."""
        found = [("knee", j, xk, sgn, abs(xk - relative(x)[j])) for j, xk, sgn in bld.first_knees(states, out[6])]
        if follows_tangents:
            v0, v1 = relative(v), relative(out[1])
            turning = v0 * v1 < 0
            if turning.any():
                back = bld.story_start_tangents(states, v1 > 0)
                for j in np.flatnonzero(turning):
                    if back[j] != kt_d[j]:
                        found.append(("turn", j, 0.0, math.copysign(1.0, v1[j]), abs(v0[j])))
        return found

    for k in range(nint):
        for sub in range(substeps):
            f_now, f_end = sub / substeps, (sub + 1) / substeps
            pieces = 0
            while True:  # the rest of the sub-step is one step
                hs = (f_end - f_now) * interval
                kt_d = damping_tangents()
                C = damping_matrix(kt_d)
                out = bld.step(x, v, a, fd, states, hs, ground(k, f_end), C)
                frac = 1.0
                found = events_of(out, kt_d) if resolve_events and pieces < 64 else []
                if found:
                    def past(o):
                        dn, vn = o[6], relative(o[1])
                        return max(sgn * ((dn[j] if kind == "knee" else vn[j]) - at) / scale
                                   for kind, j, at, sgn, scale in found)

                    # regula falsi (Illinois) on the piece's length; every
                    # event is at -1 at the start
                    lo, p_lo, hi, p_hi, o_hi, side = 0.0, -1.0, 1.0, past(out), out, 0
                    try:
                        while hi - lo > 1e-7 * hi:
                            t = (lo * p_hi - hi * p_lo) / (p_hi - p_lo)
                            t = min(max(t, lo + 1e-3 * (hi - lo)), hi - 1e-3 * (hi - lo))
                            o = bld.step(x, v, a, fd, states, t * hs, ground(k, f_now + (f_end - f_now) * t), C)
                            p = past(o)
                            if p > 0:
                                hi, p_hi, o_hi = t, p, o
                                if side == 1:
                                    p_lo *= 0.5
                                side = 1
                            else:
                                lo, p_lo = t, p
                                if side == -1:
                                    p_hi *= 0.5
                                side = -1
                        if hi < 1.0:
                            out, frac = o_hi, hi
                    except NewtonFailure:
                        pass
                x1, v1, a1, trial, q, kt1, d1 = out
                fd = fd + C @ (v1 - v)
                d0 = relative(x)
                last_dir = np.where(d1 != d0, np.sign(d1 - d0), last_dir)
                states, x, v, a, kt_c = trial, x1, v1, a1, kt1
                if frac < 1.0:
                    f_now = f_now + (f_end - f_now) * frac
                    pieces += 1
                    splits += 1
                else:
                    f_now = f_end
                T.append(k * interval + f_now * interval)
                for lst, val in ((AG, ground(k, f_now)), (X, x), (V, v), (A, a), (D, d1), (Q, q), (KT, kt_c),
                                 (KD, kt_d)):
                    lst.append(val)
                if frac >= 1.0:
                    break
            substep_rows.append(len(T) - 1)
        record_rows.append(len(T) - 1)

    return Response(time=np.array(T), ground=np.array(AG), x=np.array(X), v=np.array(V), a=np.array(A),
                    drift=np.array(D), shear=np.array(Q), tangent=np.array(KT),
                    newton_iterations=bld.iterations, damping_form=form, substeps=substeps,
                    beta=beta, gamma=gamma, time_step=hstep, record_rows=np.array(record_rows),
                    substep_rows=np.array(substep_rows), damping_tangent=np.array(KD), event_splits=splits)


def force_path(spring, drifts: Sequence[float]):
    """Walk one spring through a sequence of drifts (straight lines between
    them); returns (shears, tangents) at every drift."""
    s = spring.initial()
    qs, ts = [], []
    for d in drifts:
        s = spring.walk(s, float(d))
        qs.append(spring.force(s))
        ts.append(s.tangent)
    return np.array(qs), np.array(ts)


if __name__ == "__main__":  # pragma: no cover - handy for a quick look
    import argparse
    import json

    p = argparse.ArgumentParser(description="reference response of a shear building")
    p.add_argument("deck")
    p.add_argument("record")
    p.add_argument("--substeps", type=int, default=1)
    p.add_argument("--beta", type=float, default=1.0 / 6.0)
    p.add_argument("--damping", default=None)
    args = p.parse_args()
    deck = read_deck(args.deck)
    interval, values = read_record(args.record)
    res = simulate(deck, interval, values, substeps=args.substeps, beta=args.beta, damping=args.damping)
    print(json.dumps({"peak_drift": res.peak_drift.tolist(), "peak_shear": res.peak_shear.tolist(),
                      "residual_drift": res.residual_drift.tolist(),
                      "newton_iterations": res.newton_iterations}, indent=1))
