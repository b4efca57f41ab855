// A line of progress on standard error for analyses that take a while.
#pragma once

#include <chrono>

#include "integrators/analysis.h"

namespace shearsim {

// Shows "time reached / duration of the record, elapsed" once the run has
// taken about a second, refreshed a few times a second; nothing on a run
// that ends sooner. Time, not points: the integrator may choose its steps.
class ProgressLine : public PointObserver {
public:
    explicit ProgressLine(double duration);
    ~ProgressLine() override;  // clears the line
    void point(const Point& p) override;

private:
    double duration_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point next_;
    bool shown_ = false;
};

}  // namespace shearsim
