// Watches a run for collapse: a story whose drift passes the ultimate drift
// of its imk spring, or any story whose drift ratio reaches the collapse
// drift ratio asked for. The first such point is kept; the run may be
// stopped there.
#pragma once

#include <string>
#include <vector>

#include "integrators/analysis.h"

namespace shearsim {

struct Collapse {
    bool collapsed = false;
    int story = 0;      // from 1
    double time = 0;    // s
    std::string reason; // what the story passed, in words
};

class CollapseWatch : public PointObserver {
public:
    //   el        the elements at the start of the run (the imk springs' ultimate drifts)
    //   heights   one per story, or none (then no drift ratio is watched)
    //   ratio     the collapse drift ratio; 0 for none
    //   stop      end the run at the collapse: RunStopped with status 0 and
    //             StopCause::collapse, which is no error
    CollapseWatch(const Elements& el, int n, std::vector<double> heights, double ratio, bool stop);

    void point(const Point& p) override;
    const Collapse& collapse() const { return collapse_; }

private:
    int n_;
    std::vector<double> heights_;
    double ratio_;
    bool stop_;
    std::vector<double> ultimate_up_;    // m, beyond which a positive drift collapses the story; +inf when none
    std::vector<double> ultimate_down_;  // m, the same for negative drifts (a magnitude)
    Collapse collapse_;
};

}  // namespace shearsim
