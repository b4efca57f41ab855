/*
 * Flattens each record point into growing arrays, n stories at a time, behind a row of zeros
 * stored for time 0 on construction.
 */
#include "results/history_recorder.h"

namespace shearsim {

HistoryRecorder::HistoryRecorder(int n, std::size_t points) : n_(n) {
    const std::size_t values = points * static_cast<std::size_t>(n);
    time.reserve(points);
    for (std::vector<double>* quantity : {&acceleration, &velocity, &displacement, &drift, &shear}) {
        quantity->reserve(values);
        // assign keeps the capacity reserved above, so the row of zeros just takes the first n
        // places.
        quantity->assign(static_cast<std::size_t>(n), 0.0);
    }
    time.push_back(0.0);
}

void HistoryRecorder::point(const Point& p) {
    if (!p.record_point) return;
    time.push_back(p.time);
    for (int j = 0; j < n_; ++j) {
        acceleration.push_back(p.ddx[j] + p.ddx0);
        velocity.push_back(p.dx[j]);
        displacement.push_back(p.x[j]);
        drift.push_back(p.disp[j]);
        shear.push_back(p.q[j]);
    }
}

}  // namespace shearsim
