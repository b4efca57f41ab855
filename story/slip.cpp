// Slip element: soft k2 from zero drift up to dy short of the extreme on the
// drift's side, stiff k1 over the last dy before it, k2 beyond it.
#include <string>

#include "common/free_line.h"
#include "story/story.h"

namespace shearsim {

// Tangent of story j's slip element for the drift dd[j - 1].
//
//   el   in/out: the element state; only el.cslip's extremes change
//   tk   out: the tangent; 0 when the story has no slip element
//   dd   in: the drift of every story at one time point
//   j    in: the story, 1..nmax
//
// Pushes el.cslip.dmax[j - 1] or el.cslip.dmin[j - 1] out to a drift strictly
// beyond it. Throws RunStopped (numerical failure) when no range takes the
// drift, which happens only when the drift, or the extreme or dy of its
// side, is not a number; the block is then left as it was.
void slip(Elements& el, double& tk, const double* dd, int j) {
    const int s = j - 1;
    if (el.cslip.flag[s] != 1) {
        tk = 0.0;
        return;
    }
    const double d = dd[s];
    const double k1 = el.cslip.k1[s];
    const double k2 = el.cslip.k2[s];
    const double dy = el.cslip.dy[s];
    double& dmax = el.cslip.dmax[s];
    double& dmin = el.cslip.dmin[s];

    // 1. Positive side; a zero of either sign belongs here.
    if (d >= 0.0) {
        if (d > dmax) {
            dmax = d;
            tk = k2;
            return;
        }
        if (dmax - dy > d) {
            tk = k2;
            return;
        }
        if (dmax >= d && d >= dmax - dy) {
            tk = k1;
            return;
        }
    } else if (0.0 > d) {
        // 2. Negative side, mirrored.
        if (dmin > d) {
            dmin = d;
            tk = k2;
            return;
        }
        if (d > dmin + dy) {
            tk = k2;
            return;
        }
        if (d >= dmin && dmin + dy >= d) {
            tk = k1;
            return;
        }
    }

    // 3. Every test failed on a value that is not a number: stop the run.
    std::string message = free_line("Error occurred in slip: drift of story", j, " is not a number");
    message.pop_back();
    throw RunStopped{status_numerical_failure, message, StopCause::drift, j};
}

}  // namespace shearsim

namespace shearsim {

// Trial form of the slip element at drift d. Its tangent depends only on the
// drift and the extreme of its side, so its shear does too: from zero drift
// k2 up to dy short of the extreme (the knee), then k1 up to the extreme; a
// path beyond the extreme pushes it out, which keeps the shear there on the
// skeleton, k1 * dy + k2 * (extreme - dy).
SlipTrial slip_trial(const Elements& el, int j, double d) {
    const int s = j - 1;
    const SlipBlock& c = el.cslip;
    SlipTrial t{0.0, 0.0, c.dmax[s], c.dmin[s]};
    if (c.flag[s] != 1) return t;
    const double k1 = c.k1[s];
    const double k2 = c.k2[s];
    const double dy = c.dy[s];
    if (d >= 0.0) {
        const bool pushed = d > t.dmax;
        if (pushed) t.dmax = d;
        const double knee = t.dmax - dy;
        t.tangent = pushed || knee > d ? k2 : k1;
        t.shear = knee >= d ? k2 * d : k2 * knee + k1 * (d - knee);
    } else {
        const bool pushed = t.dmin > d;
        if (pushed) t.dmin = d;
        const double knee = t.dmin + dy;
        t.tangent = pushed || d > knee ? k2 : k1;
        t.shear = d >= knee ? k2 * d : k2 * knee + k1 * (d - knee);
    }
    return t;
}

}  // namespace shearsim
