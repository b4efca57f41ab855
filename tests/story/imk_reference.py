"""Reference of the `imk` spring for drift histories of full reversals,
written from the model's equations (Ibarra, Medina and Krawinkler 2005;
Lignos and Krawinkler 2011) with the choices the README states, by a route
of its own: every half-cycle is unloading, a change of sign of the shear,
reloading to the strength limit and flow along it, each worked out in closed
form, and the plastic work of the flow as the area under the limit less the
elastic energy it stores.

It covers the histories the tests use: each corner a reversal, the unloading
stiffness above every slope of the limits (so the path, once on a limit,
stays there until the next reversal), no ultimate drift passed.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

DEFAULTS = dict(fc_fy=1.0, residual=0.0, lambda_s=0.0, lambda_c=0.0, lambda_k=0.0, lambda_a=0.0,
                c_s=1.0, c_c=1.0, c_k=1.0, c_a=1.0)
NEGATIVE = ("fy", "dp", "dpc", "du", "fc_fy", "residual")


@dataclass
class Side:
    """One side's backbone, in magnitudes along that side."""
    k0: float
    fy: float        # basic strength (deteriorates)
    ks: float        # hardening stiffness (deteriorates with fy)
    fref: float      # post-capping line at zero drift (deteriorates)
    kpc: float       # post-capping slope (fixed)
    residual: float  # floor over the current fy
    du: float

    def lines(self):
        """(intercept, slope) of the hardening line, the post-capping line
        and the floor."""
        return ((self.fy - self.ks * self.fy / self.k0, self.ks),
                (self.fref, self.kpc),
                (self.residual * self.fy, 0.0))

    def limit(self, y):
        (ah, kh), (ap, kp), (af, _) = self.lines()
        return np.maximum(af, np.minimum(ah + kh * y, ap + kp * y))

    def kinks(self):
        """Drifts where two of the three lines cross."""
        out = []
        ls = self.lines()
        for i in range(3):
            for j in range(i + 1, 3):
                (a1, k1), (a2, k2) = ls[i], ls[j]
                if k1 != k2:
                    out.append((a2 - a1) / (k1 - k2))
        return np.array(out)


def side(p: dict, neg: bool) -> Side:
    get = (lambda k: p.get(k + "_neg", p[k])) if neg else (lambda k: p[k])
    k0, fy, dp, dpc = p["k0"], get("fy"), get("dp"), get("dpc")
    fc = get("fc_fy") * fy
    # the post-capping line goes through the capping point (fy/k0 + dp, fc)
    # and reaches zero dpc beyond it
    y_cap = fy / k0 + dp
    return Side(k0=k0, fy=fy, ks=(fc - fy) / dp, fref=fc * (y_cap + dpc) / dpc, kpc=-fc / dpc,
                residual=get("residual"), du=get("du"))


def beta(e, before, lam, c, fy_dy):
    """(E_i / (E_t - sum E_j))^c, E_t = lambda fy dy; 1 once exhausted."""
    if lam == 0:
        return 0.0
    left = lam * fy_dy - before
    if left <= 0:
        return 1.0
    if e <= 0:
        return 0.0
    if e >= left:
        return 1.0
    return (e / left) ** c


def reach(s: Side, y0, g0, ku):
    """The first drift beyond y0 where the elastic line through (y0, g0) of
    slope ku meets the limit: of the lines' crossings with it, the one where
    the limit is that line."""
    best, gap = None, np.inf
    for a, k in s.lines():
        y = (a - g0 + ku * y0) / (ku - k)
        if y < y0:
            continue
        err = abs(s.limit(y) - (g0 + ku * (y - y0)))
        if err < gap:
            best, gap = y, err
    return best


def flow_work(s: Side, ya, yb, ku):
    """Plastic work along the limit from ya to yb: the area under it less
    the change of f^2 / (2 ku)."""
    ys = np.concatenate(([ya], [y for y in s.kinks() if ya < y < yb], [yb]))
    ys.sort()
    fs = s.limit(ys)
    area = float(np.sum(0.5 * (fs[1:] + fs[:-1]) * np.diff(ys)))
    return area - (fs[-1] ** 2 - fs[0] ** 2) / (2 * ku)


def run(params: dict, corners):
    """Drift, shear, dissipated energy and unloading stiffness at each corner
    of a path that starts at rest and reverses at every corner."""
    p = dict(DEFAULTS, **params)
    k0 = p["k0"]
    fy_dy = p["fy"] ** 2 / k0
    sides = {1: side(p, False), -1: side(p, True)}
    ku = k0
    x, f = 0.0, 0.0
    total = excursion = since_ku = 0.0
    turned = False  # whether the shear has been other than zero
    out = []
    for n, target in enumerate(corners):
        s = 1.0 if target > x else -1.0
        ahead = sides[int(s)]
        # 1. Unloading: ku takes the energy since its last update.
        if n > 0:
            b = beta(since_ku, total - since_ku, p["lambda_k"], p["c_k"], fy_dy)
            since_ku = 0.0
            assert b < 1, "the reference stops short of exhausting the unloading stiffness"
            ku *= 1.0 - b
        y, g, yt = s * x, s * f, s * target
        # 2. The shear turns to the ahead side: the ended excursion
        #    deteriorates that side.
        if g < 0 and y - g / ku < yt:
            y, g = y - g / ku, 0.0
        if g == 0:
            if turned:
                bs = beta(excursion, total - excursion, p["lambda_s"], p["c_s"], fy_dy)
                bc = beta(excursion, total - excursion, p["lambda_c"], p["c_c"], fy_dy)
                ahead.fy *= 1.0 - bs
                ahead.ks *= 1.0 - bs
                ahead.fref *= 1.0 - bc
            excursion = 0.0
            turned = True
        # 3. Reloading to the limit, then flow along it.
        assert yt < ahead.du, "the reference covers no ultimate drift"
        yh = reach(ahead, y, g, ku)
        if yh >= yt:
            g = g + ku * (yt - y)
        else:
            e = flow_work(ahead, yh, yt, ku)
            total += e
            excursion += e
            since_ku += e
            g = float(ahead.limit(yt))
        x, f = target, s * g
        out.append((x, f, total, ku))
    return np.array(out)
