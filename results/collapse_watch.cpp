/*
 * Turns the imk springs' ultimate drifts into limits for each story once, at construction, then
 * tests the drifts of every incoming point against them until a first collapse is stored.
 */
#include "results/collapse_watch.h"

#include <cmath>
#include <limits>

#include "results/value_text.h"

namespace shearsim {

CollapseWatch::CollapseWatch(const Elements& el, int n, std::vector<double> heights, double ratio, bool stop)
    : n_(n), heights_(std::move(heights)), ratio_(ratio), stop_(stop) {
    // An infinite limit makes the comparisons in point() false, so a story without an imk spring
    // needs no separate flag there.
    const double none = std::numeric_limits<double>::infinity();
    for (int s = 0; s < n; ++s) {
        const bool imk = el.cimk.flag[s] == 1;
        const ImkParameters& p = el.cimk.p[s];
        ultimate_up_.push_back(imk ? p.du : none);
        ultimate_down_.push_back(imk ? (std::isnan(p.du_neg) ? p.du : p.du_neg) : none);
    }
}

void CollapseWatch::point(const Point& p) {
    if (collapse_.collapsed) return;
    for (int s = 0; s < n_; ++s) {
        const double d = p.disp[s];
        std::string reason;
        if (d > ultimate_up_[s] || -d > ultimate_down_[s]) {
            reason = "the ultimate drift of its imk spring, " + shortest(d > 0 ? ultimate_up_[s] : -ultimate_down_[s]) + " m";
        } else if (ratio_ > 0 && !heights_.empty() && std::fabs(d) / heights_[static_cast<std::size_t>(s)] >= ratio_) {
            reason = "the collapse drift ratio " + shortest(ratio_);
        } else {
            continue;
        }
        collapse_ = {true, s + 1, p.time, reason};
        // Thrown only after collapse_ is filled, so collapse() can still tell the story and the
        // reason once the run has ended.
        if (stop_) throw RunStopped{0, "", StopCause::collapse, s + 1};
        return;
    }
}

}  // namespace shearsim
