// Degrading trilinear element: skeleton k1 / k2 / k3 with break points dc and
// dy; inside the extremes a bilinear loop (k1 * rk inside a band of
// half-width dw around d0, k2 * rk outside it) whose factor rk and width dw
// follow from the skeleton forces at the two extremes.
#include <cmath>
#include <cstring>

#include "story/story.h"

namespace shearsim {

namespace {

// The loop of one story as it follows from its extremes.
struct LoopShape {
    double fmax;  // skeleton force at dmax
    double fmin;  // skeleton force at dmin, negative
    double rk;    // secant stiffness between the extremes over that at yield
    double dw;    // band half-width
};

// Skeleton forces, degradation factor and band half-width of story index s
// for the extremes dmax and dmin; fy is the skeleton force at dy.
LoopShape loop_shape(const TrilinearBlock& cdtri, int s, double fy, double dmax, double dmin) {
    const double k1 = cdtri.k1[s];
    const double k2 = cdtri.k2[s];
    const double k3 = cdtri.k3[s];
    const double dc = cdtri.dc[s];
    const double dy = cdtri.dy[s];

    LoopShape loop;
    loop.fmax = k1 * dc + ((dmax - dy) * k3 + (dy - dc) * k2);
    loop.fmin = -((-dmin - dy) * k3) - (dy - dc) * k2 - k1 * dc;
    loop.rk = (2 * dy / (dmax - dmin)) / (2 * fy / (loop.fmax - loop.fmin));
    loop.dw = (k2 * loop.rk * (dmax - dmin) - (loop.fmax - loop.fmin)) *
              ((0.5 / loop.rk) / (k2 - k1));
    return loop;
}

// The same for the extremes as they stand in the block.
LoopShape loop_shape(const TrilinearBlock& cdtri, int s, double fy) {
    return loop_shape(cdtri, s, fy, cdtri.dmax[s], cdtri.dmin[s]);
}

// The skeleton force at dy.
double yield_force(const TrilinearBlock& cdtri, int s) {
    return cdtri.k1[s] * cdtri.dc[s] + (cdtri.dy[s] - cdtri.dc[s]) * cdtri.k2[s];
}

// loop_shape, taken from el.dtri_loops while story index s has the same
// skeleton and extremes, bit for bit, as when it was last worked out: the
// same operations on the same bits give the same loop.
LoopShape known_loop_shape(Elements& el, int s, double fy) {
    const TrilinearBlock& cdtri = el.cdtri;
    TrilinearLoops& loops = el.dtri_loops;
    const double inputs[7] = {cdtri.k1[s], cdtri.k2[s], cdtri.k3[s], cdtri.dc[s],
                              cdtri.dy[s], cdtri.dmax[s], cdtri.dmin[s]};
    if (loops.known[s] && std::memcmp(loops.inputs[s], inputs, sizeof inputs) == 0)
        return {loops.fmax[s], loops.fmin[s], loops.rk[s], loops.dw[s]};
    const LoopShape loop = loop_shape(cdtri, s, fy);
    loops.known[s] = true;
    std::memcpy(loops.inputs[s], inputs, sizeof inputs);
    loops.fmax[s] = loop.fmax;
    loops.fmin[s] = loop.fmin;
    loops.rk[s] = loop.rk;
    loops.dw[s] = loop.dw;
    return loop;
}

// The loop of story index s's committed extremes, without changing
// anything: the kept one while it was worked out from the same bits.
LoopShape committed_loop(const Elements& el, int s, double fy) {
    const TrilinearBlock& cdtri = el.cdtri;
    const TrilinearLoops& loops = el.dtri_loops;
    const double inputs[7] = {cdtri.k1[s], cdtri.k2[s], cdtri.k3[s], cdtri.dc[s],
                              cdtri.dy[s], cdtri.dmax[s], cdtri.dmin[s]};
    if (loops.known[s] && std::memcmp(loops.inputs[s], inputs, sizeof inputs) == 0)
        return {loops.fmax[s], loops.fmin[s], loops.rk[s], loops.dw[s]};
    return loop_shape(cdtri, s, fy);
}

}  // namespace

// Tangent of story j's degrading trilinear element for the drift dd[j - 1].
//
//   el   in/out: the element state; only el.cdtri's extremes,
//        el.dtri_d0[j - 1] and the kept loop el.dtri_loops change
//   tk   out: k3 beyond an extreme, k1 * rk inside the band, k2 * rk
//        outside it; 0 when the story has no such element
//   dd   in: the drift of every story at one time point
//   j    in: the story, 1..nmax
//
// Pushes el.cdtri.dmax[j - 1] or el.cdtri.dmin[j - 1] out to a drift strictly
// beyond it and moves el.dtri_d0[j - 1]. No quotient is guarded; a drift that
// is not a number gives k2 * rk and a centre that is not a number.
void dtri(Elements& el, double& tk, const double* dd, int j) {
    TrilinearBlock& cdtri = el.cdtri;
    const int s = j - 1;
    if (cdtri.flag[s] != 1) {
        tk = 0.0;
        return;
    }
    const double d = dd[s];
    double& d0 = el.dtri_d0[s];

    // 1. The loop of the extremes reached so far.
    const double fy = yield_force(cdtri, s);
    const LoopShape loop = known_loop_shape(el, s, fy);

    // 2. Beyond the positive extreme: third branch, and the band is reshaped
    //    for the new extreme with the drift on its upper edge.
    if (d > cdtri.dmax[s]) {
        tk = cdtri.k3[s];
        cdtri.dmax[s] = d;
        d0 = d - known_loop_shape(el, s, fy).dw;
        return;
    }

    // 3. Beyond the negative extreme, mirrored: the drift on the lower edge.
    if (cdtri.dmin[s] > d) {
        tk = cdtri.k3[s];
        cdtri.dmin[s] = d;
        d0 = d + known_loop_shape(el, s, fy).dw;
        return;
    }

    // 4. Inside the extremes: elastic inside the open band; on its edge or
    //    beyond, the band is dragged so that the drift lies on the edge.
    if (loop.dw > std::fabs(d - d0)) {
        tk = cdtri.k1[s] * loop.rk;
        return;
    }
    tk = cdtri.k2[s] * loop.rk;
    if (d >= d0) {
        d0 = d - loop.dw;
    } else {
        d0 = d + loop.dw;
    }
}

}  // namespace shearsim

namespace shearsim {

// Trial form of the degrading trilinear element: the path from the committed
// drift d_from (shear shear_from) to d, taken in up to two pieces. Inside the
// extremes the loop of the committed extremes holds: k1 * rk up to the band's
// edge, then k2 * rk with the band dragged. Beyond an extreme the third
// branch k3 holds, the extreme follows the drift, and the band is set for the
// new extremes with the drift on the edge that faces the extreme.
TrilinearTrial dtri_trial(const Elements& el, int j, double d_from, double shear_from, double d) {
    const TrilinearBlock& cdtri = el.cdtri;
    const int s = j - 1;
    TrilinearTrial t{shear_from, 0.0, cdtri.dmax[s], cdtri.dmin[s], el.dtri_d0[s]};
    if (cdtri.flag[s] != 1) {
        t.shear = 0.0;
        return t;
    }
    const double k1 = cdtri.k1[s];
    const double k2 = cdtri.k2[s];
    const double k3 = cdtri.k3[s];
    const double fy = yield_force(cdtri, s);
    const LoopShape loop = committed_loop(el, s, fy);
    const double inside = k1 * loop.rk;   // tangent inside the band
    const double outside = k2 * loop.rk;  // tangent with the band dragged

    if (d > d_from) {
        // 1. Up to the positive extreme inside the loop.
        const double end = std::fmin(d, t.dmax);
        if (end > d_from) {
            const double edge = t.d0 + loop.dw;
            const double knee = std::fmin(std::fmax(edge, d_from), end);
            t.shear += inside * (knee - d_from) + outside * (end - knee);
            t.tangent = inside;
            if (end >= edge) {
                t.tangent = outside;
                t.d0 = end - loop.dw;
            }
        }
        // 2. Beyond it on the third branch.
        if (d > t.dmax) {
            t.shear += k3 * (d - std::fmax(t.dmax, d_from));
            t.tangent = k3;
            t.dmax = d;
            t.d0 = d - loop_shape(cdtri, s, fy, t.dmax, t.dmin).dw;
        }
    } else if (d < d_from) {
        // 1. Down to the negative extreme inside the loop.
        const double end = std::fmax(d, t.dmin);
        if (end < d_from) {
            const double edge = t.d0 - loop.dw;
            const double knee = std::fmax(std::fmin(edge, d_from), end);
            t.shear -= inside * (d_from - knee) + outside * (knee - end);
            t.tangent = inside;
            if (end <= edge) {
                t.tangent = outside;
                t.d0 = end + loop.dw;
            }
        }
        // 2. Beyond it on the third branch.
        if (t.dmin > d) {
            t.shear -= k3 * (std::fmin(t.dmin, d_from) - d);
            t.tangent = k3;
            t.dmin = d;
            t.d0 = d + loop_shape(cdtri, s, fy, t.dmax, t.dmin).dw;
        }
    } else if (d == d_from) {
        // No motion: the branch the rule gives at this drift.
        t.tangent = d > t.dmax || t.dmin > d ? k3 : loop.dw > std::fabs(d - t.d0) ? inside : outside;
    } else {
        // A drift that is not a number gives a shear that is not one.
        t.shear = t.tangent = std::nan("");
    }
    return t;
}

}  // namespace shearsim

namespace shearsim {

double dtri_unloading_stiffness(const Elements& el, int j) {
    const TrilinearBlock& cdtri = el.cdtri;
    const int s = j - 1;
    if (cdtri.flag[s] != 1) return 0.0;
    return cdtri.k1[s] * committed_loop(el, s, yield_force(cdtri, s)).rk;
}

double dtri_band_half_width(const Elements& el, int j) {
    const int s = j - 1;
    return committed_loop(el, s, yield_force(el.cdtri, s)).dw;
}

double dtri_start_tangent(const Elements& el, int j, double from, double sign) {
    const TrilinearBlock& c = el.cdtri;
    const int s = j - 1;
    if (c.flag[s] != 1) return 0.0;
    const LoopShape loop = committed_loop(el, s, yield_force(c, s));
    const double extreme = sign > 0 ? c.dmax[s] : c.dmin[s];
    if (sign * from >= sign * extreme) return c.k3[s];
    const double edge = el.dtri_d0[s] + sign * loop.dw;
    return sign * from < sign * edge ? c.k1[s] * loop.rk : c.k2[s] * loop.rk;
}

void remember_dtri_loop(Elements& el, int j) {
    const int s = j - 1;
    if (el.cdtri.flag[s] == 1) known_loop_shape(el, s, yield_force(el.cdtri, s));
}

}  // namespace shearsim
