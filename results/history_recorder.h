// The response history of every record point kept in memory, for callers
// that work on it as arrays (the Python module, plots) rather than a file.
#pragma once

#include <cstddef>
#include <vector>

#include "integrators/analysis.h"

namespace shearsim {

// Keeps, for every record point from time 0 (the building at rest) on, its
// time and the story vectors that history.csv writes: absolute floor
// acceleration (m/s^2), relative velocity (m/s), relative displacement (m),
// drift (m) and shear. Each quantity is one array of points x stories, the
// point's stories together (entry (k, j) at k * n + j, both from 0).
// Sub-step points are passed over, as in history.csv.
class HistoryRecorder : public PointObserver {
public:
    // n stories; `points` the record points the run will reach (room for
    // them is reserved here, so that no point allocates). The row of time 0
    // is kept at once.
    HistoryRecorder(int n, std::size_t points);
    void point(const Point& p) override;

    int stories() const { return n_; }
    std::size_t points() const { return time.size(); }

    std::vector<double> time;
    std::vector<double> acceleration;
    std::vector<double> velocity;
    std::vector<double> displacement;
    std::vector<double> drift;
    std::vector<double> shear;

private:
    int n_;
};

}  // namespace shearsim
