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
// for the extremes as they stand; fy is the skeleton force at dy.
LoopShape loop_shape(const TrilinearBlock& cdtri, int s, double fy) {
    const double k1 = cdtri.k1[s];
    const double k2 = cdtri.k2[s];
    const double k3 = cdtri.k3[s];
    const double dc = cdtri.dc[s];
    const double dy = cdtri.dy[s];
    const double dmax = cdtri.dmax[s];
    const double dmin = cdtri.dmin[s];

    LoopShape loop;
    loop.fmax = k1 * dc + ((dmax - dy) * k3 + (dy - dc) * k2);
    loop.fmin = -((-dmin - dy) * k3) - (dy - dc) * k2 - k1 * dc;
    loop.rk = (2 * dy / (dmax - dmin)) / (2 * fy / (loop.fmax - loop.fmin));
    loop.dw = (k2 * loop.rk * (dmax - dmin) - (loop.fmax - loop.fmin)) *
              ((0.5 / loop.rk) / (k2 - k1));
    return loop;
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
    const double fy = cdtri.k1[s] * cdtri.dc[s] + (cdtri.dy[s] - cdtri.dc[s]) * cdtri.k2[s];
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
