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
