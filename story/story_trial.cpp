// A story's springs in the trial form: the three elements side by side, their
// shears summed as the classic assembly sums their tangents.
#include <cmath>

#include "story/story.h"

namespace shearsim {

StoryTrial story_trial(const Elements& el, const StoryForces& committed, int j, double d) {
    const int s = j - 1;
    StoryTrial t;
    t.drift = d;
    t.bilin = bilin_trial(el, j, d);
    t.slip = slip_trial(el, j, d);
    t.dtri = dtri_trial(el, j, committed.drift[s], committed.dtri[s], d);
    t.extra = el.elastic[s] * d;
    double extra_tangent = el.elastic[s];
    if (el.cimk.flag[s] == 1) {
        const ImkTrial imk = imk_trial(el.cimk.p[s], el.cimk.state[s], d);
        t.extra += imk.shear;
        extra_tangent += imk.tangent;
    }
    t.shear = ((t.bilin.shear + t.slip.shear) + t.dtri.shear) + t.extra;
    // A path of no length ends on no branch: the story keeps the tangent it
    // was committed with.
    t.tangent = d == committed.drift[s] ? committed.tangent[s]
                                        : ((t.bilin.tangent + t.slip.tangent) + t.dtri.tangent) + extra_tangent;
    return t;
}

StoryTrial committed_trial(const Elements& el, const StoryForces& committed, int j) {
    const int s = j - 1;
    StoryTrial t;
    t.drift = committed.drift[s];
    t.bilin = {committed.bilin[s], 0.0, el.bilin_d0[s]};
    t.slip = {committed.slip[s], 0.0, el.cslip.dmax[s], el.cslip.dmin[s]};
    t.dtri = {committed.dtri[s], 0.0, el.cdtri.dmax[s], el.cdtri.dmin[s], el.dtri_d0[s]};
    t.extra = committed.extra[s];
    t.shear = committed_shear(committed, s);
    t.tangent = committed.tangent[s];
    return t;
}

void commit_story(Elements& el, StoryForces& committed, int j, const StoryTrial& t) {
    const int s = j - 1;
    el.bilin_d0[s] = t.bilin.d0;
    el.cslip.dmax[s] = t.slip.dmax;
    el.cslip.dmin[s] = t.slip.dmin;
    const bool extremes_moved = el.cdtri.dmax[s] != t.dtri.dmax || el.cdtri.dmin[s] != t.dtri.dmin;
    el.cdtri.dmax[s] = t.dtri.dmax;
    el.cdtri.dmin[s] = t.dtri.dmin;
    el.dtri_d0[s] = t.dtri.d0;
    if (extremes_moved) remember_dtri_loop(el, j);
    // The deteriorating spring's state is walked along the same path again:
    // the trial keeps only its shear.
    if (el.cimk.flag[s] == 1) el.cimk.state[s] = imk_trial(el.cimk.p[s], el.cimk.state[s], t.drift).state;
    if (t.drift != committed.drift[s]) committed.direction[s] = t.drift > committed.drift[s] ? 1.0 : -1.0;
    committed.drift[s] = t.drift;
    committed.bilin[s] = t.bilin.shear;
    committed.slip[s] = t.slip.shear;
    committed.dtri[s] = t.dtri.shear;
    committed.extra[s] = t.extra;
    committed.tangent[s] = t.tangent;
}

namespace {

// f^2 / (2 k), or 0 for a stiffness that gives nothing back.
double elastic_energy(double f, double k) { return k > 0 ? f * f / (2.0 * k) : 0.0; }

// The area under the slip element's path from zero drift to d.
double slip_path_energy(const Elements& el, int s, double d) {
    const SlipBlock& c = el.cslip;
    const double k1 = c.k1[s];
    const double k2 = c.k2[s];
    const double reach = d >= 0.0 ? d : -d;
    const double knee = d >= 0.0 ? c.dmax[s] - c.dy[s] : -(c.dmin[s] + c.dy[s]);
    if (reach <= knee) return 0.5 * k2 * reach * reach;
    const double past = reach - knee;
    return 0.5 * k2 * knee * knee + k2 * knee * past + 0.5 * k1 * past * past;
}

}  // namespace

double recoverable_energy(const Elements& el, const StoryForces& committed, int j) {
    const int s = j - 1;
    double energy = 0;
    if (el.cbilin.flag[s] == 1) energy += elastic_energy(committed.bilin[s], el.cbilin.k1[s]);
    if (el.cslip.flag[s] == 1) energy += slip_path_energy(el, s, committed.drift[s]);
    if (el.cdtri.flag[s] == 1) energy += elastic_energy(committed.dtri[s], dtri_unloading_stiffness(el, j));
    // Elastic springs and P-Delta: k d^2 / 2, negative for the gravity load,
    // which gives back work as the story comes back upright.
    energy += 0.5 * el.elastic[s] * committed.drift[s] * committed.drift[s];
    if (el.cimk.flag[s] == 1) energy += imk_recoverable_energy(el.cimk.p[s], el.cimk.state[s]);
    return energy;
}

double first_branch_change(const Elements& el, const StoryForces& committed, int j, double d) {
    const int s = j - 1;
    const double from = committed.drift[s];
    if (!(d != from)) return std::nan("");
    // In the path's direction, sign * drift grows: every knee is compared so.
    const double sign = d > from ? 1.0 : -1.0;
    double first = std::nan("");
    // A knee within rounding of the committed drift is where the path
    // starts, not a change on it: a spring dragged along its band's edge
    // leaves the next path there, give or take a unit in the last place.
    auto consider = [&](double knee) {
        const double ahead = sign * (knee - from);
        if (ahead > 1e-12 * (std::fabs(from) + std::fabs(knee)) && sign * knee < sign * d &&
            !(sign * knee >= sign * first))
            first = knee;
    };
    if (el.cbilin.flag[s] == 1) consider(el.bilin_d0[s] + sign * el.cbilin.dy[s]);
    if (el.cslip.flag[s] == 1) {
        const SlipBlock& c = el.cslip;
        for (double knee : {c.dmin[s] + c.dy[s], c.dmax[s] - c.dy[s], c.dmax[s], c.dmin[s]}) consider(knee);
    }
    if (el.cdtri.flag[s] == 1) {
        const TrilinearBlock& c = el.cdtri;
        const double extreme = sign > 0 ? c.dmax[s] : c.dmin[s];
        const double edge = el.dtri_d0[s] + sign * dtri_band_half_width(el, j);
        if (sign * edge < sign * extreme) consider(edge);
        consider(extreme);
    }
    if (el.cimk.flag[s] == 1) {
        const double knee = imk_first_branch_change(el.cimk.p[s], el.cimk.state[s], d);
        if (knee == knee) consider(knee);
    }
    return first;
}

double path_start_tangent(const Elements& el, const StoryForces& committed, int j, double sign) {
    const int s = j - 1;
    const double from = committed.drift[s];
    const double x = sign * from;  // the drift, measured in the path's direction
    double bilin = 0;
    if (el.cbilin.flag[s] == 1)
        bilin = x < sign * el.bilin_d0[s] + el.cbilin.dy[s] ? el.cbilin.k1[s] : el.cbilin.k2[s];
    double slip = 0;
    if (el.cslip.flag[s] == 1) {
        const SlipBlock& c = el.cslip;
        // The extremes ahead of the path and behind it, in its direction.
        const double ahead = sign > 0 ? c.dmax[s] : -c.dmin[s];
        const double behind = sign > 0 ? -c.dmin[s] : c.dmax[s];
        if (x >= 0) {
            slip = x < ahead - c.dy[s] ? c.k2[s] : x < ahead ? c.k1[s] : c.k2[s];
        } else {
            slip = -x > behind - c.dy[s] ? c.k1[s] : c.k2[s];
        }
    }
    double extra = el.elastic[s];
    if (el.cimk.flag[s] == 1) extra += imk_start_tangent(el.cimk.p[s], el.cimk.state[s], sign);
    return ((bilin + slip) + dtri_start_tangent(el, j, from, sign)) + extra;
}

StoryForces forces_at_rest(const Elements& el, int n) {
    StoryForces f{};
    // The classic rules at zero drift, on a copy: at rest with positive yield
    // drifts they change nothing, and their tangents are the first branches'.
    Elements copy = el;
    double xk[nmax * nmax] = {};
    double disp[nmax] = {};
    stiff(copy, xk, f.tangent, disp, n, 1);
    for (int s = 0; s < n; ++s) {
        double extra = el.elastic[s];
        if (el.cimk.flag[s] == 1) extra += el.cimk.state[s].tangent;
        f.tangent[s] += extra;
    }
    return f;
}

}  // namespace shearsim
