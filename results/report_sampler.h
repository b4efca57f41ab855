// What the report plots, gathered while the analysis runs: the ground
// acceleration and roof displacement histories and every story's shear-drift
// loop, each kept within a fixed number of points whatever the record's
// length, and the shapes of the first modes.
#pragma once

#include <cstddef>
#include <vector>

#include "integrators/analysis.h"
#include "integrators/run_state.h"

namespace shearsim {

// A path of points (a, b) in the order they come, kept within `capacity`
// points however many are added. Up to `capacity` points every point is
// kept. Past that the path is cut into runs of consecutive points (4, then 8,
// 16, ... points each) and of each run only the point with the smallest and
// the point with the largest key are kept, in their order; the key is a (a
// loop: the drift, so that every reversal stays) or b (a history: the value,
// so that every peak stays; this is min/max per pixel column). Memory is
// taken once, by the constructor.
class PathReducer {
public:
    enum class Key { a, b };

    // capacity: a multiple of 4, at least 4
    PathReducer(std::size_t capacity, Key key);

    void add(double a, double b);

    // The kept points, then those of the run in progress, then the last
    // point added if it is not among them.
    void points(std::vector<double>& a, std::vector<double>& b) const;

    std::size_t capacity() const { return capacity_; }
    // Points added so far, and the length of the runs (1 while every point is kept).
    std::size_t added() const { return added_; }
    std::size_t run_length() const { return run_; }

private:
    double key(double a, double b) const { return key_ == Key::a ? a : b; }
    void keep(double a, double b);
    void halve();

    std::size_t capacity_;
    Key key_;
    std::vector<double> a_, b_;  // kept points, size capacity_
    std::size_t kept_ = 0;
    std::size_t run_ = 1;
    std::size_t added_ = 0;
    double last_a_ = 0, last_b_ = 0;

    // The run in progress: its point count, and its smallest (first of
    // equals) and largest (last of equals) key with the position of each.
    std::size_t in_run_ = 0;
    double low_a_ = 0, low_b_ = 0, high_a_ = 0, high_b_ = 0;
    std::size_t low_at_ = 0, high_at_ = 0;
};

// Sizes of what the sampler keeps.
struct ReportLimits {
    std::size_t history_points = 4000;  // per history: some 2000 to 4000 points, past a few screens' width
    std::size_t loop_points = 3200;     // per story loop
};

// The report's observer. Every history and loop starts with the building
// at rest, time 0.
class ReportSampler : public PointObserver {
public:
    ReportSampler(int n, const ReportLimits& limits = {});
    void point(const Point& p) override;

    // Keeps the periods and the shapes of the first three modes of the
    // initial structure, from the state as start_analysis leaves it.
    void take_modes(const RunState& s);

    int stories() const { return n_; }
    const PathReducer& ground() const { return ground_; }  // time (s), ground acceleration (m/s^2)
    const PathReducer& roof() const { return roof_; }      // time (s), roof displacement (m)
    const PathReducer& loop(int j) const { return loops_[static_cast<std::size_t>(j - 1)]; }  // drift, shear
    // periods()[m - 1] and shapes()[m - 1][k - 1]: mode m (1 the longest period), floor k.
    const std::vector<double>& periods() const { return periods_; }
    const std::vector<std::vector<double>>& shapes() const { return shapes_; }

private:
    int n_;
    PathReducer ground_, roof_;
    std::vector<PathReducer> loops_;
    std::vector<double> periods_;
    std::vector<std::vector<double>> shapes_;
};

}  // namespace shearsim
