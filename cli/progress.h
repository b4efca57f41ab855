// A line of progress on standard error for analyses that take a while.
#pragma once

#include <chrono>

#include "driver/analysis.h"

namespace shearsim {

// Shows "points done / total, elapsed" once the run has taken about a
// second, refreshed a few times a second; nothing on a run that ends sooner.
class ProgressLine : public PointObserver {
public:
    explicit ProgressLine(int total);
    ~ProgressLine() override;  // clears the line
    void point(const Point& p) override;

private:
    int total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point next_;
    bool shown_ = false;
};

}  // namespace shearsim
