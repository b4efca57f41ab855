// Bilinear element: elastic k1 inside a band of half-width dy around the
// centre d0, k2 on and beyond the band's edge, the band dragged along.
#include <cmath>

#include "story/story.h"

namespace shearsim {

// Tangent of story j's bilinear element for the drift dd[j - 1].
//
//   el   in/out: the element state; only el.bilin_d0[j - 1] changes
//   tk   out: k1 inside the open band, k2 on its edge or beyond it, 0 when
//        the story has no bilinear element
//   dd   in: the drift of every story at one time point
//   j    in: the story, 1..nmax
//
// Moves el.bilin_d0[j - 1] so that a drift on or beyond the edge lies exactly
// on it. A drift that is not a number fails the band test and makes the
// centre not a number; the next finite drift puts it back on an edge.
void bilin(Elements& el, double& tk, const double* dd, int j) {
    const int s = j - 1;
    if (el.cbilin.flag[s] != 1) {
        tk = 0.0;
        return;
    }
    const double d = dd[s];
    const double dy = el.cbilin.dy[s];
    double& d0 = el.bilin_d0[s];

    // 1. Inside the open band: elastic, the band stays.
    if (dy > std::fabs(d - d0)) {
        tk = el.cbilin.k1[s];
        return;
    }

    // 2. On the edge or beyond: yielding, the drift becomes the band's edge.
    tk = el.cbilin.k2[s];
    if (d >= d0) {
        d0 = d - dy;
    } else {
        d0 = d + dy;
    }
}

}  // namespace shearsim

namespace shearsim {

// Trial form of the bilinear element at drift d. Along a straight path the
// band stays until the drift reaches its edge and is dragged after it, so the
// shear follows from the drift and the band's final centre alone:
// k2 * d + (k1 - k2) * (d - d0), which is 0 at rest and grows by k1 inside
// the band and by k2 while the band is dragged.
BilinearTrial bilin_trial(const Elements& el, int j, double d) {
    const int s = j - 1;
    const double d0 = el.bilin_d0[s];
    if (el.cbilin.flag[s] != 1) return {0.0, 0.0, d0};
    const double k1 = el.cbilin.k1[s];
    const double k2 = el.cbilin.k2[s];
    const double dy = el.cbilin.dy[s];
    BilinearTrial t{0.0, k1, d0};
    if (!(dy > std::fabs(d - d0))) {
        t.tangent = k2;
        t.d0 = d >= d0 ? d - dy : d + dy;
    }
    t.shear = k2 * d + (k1 - k2) * (d - t.d0);
    return t;
}

}  // namespace shearsim
