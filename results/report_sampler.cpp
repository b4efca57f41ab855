#include "results/report_sampler.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/shearsim.h"

namespace shearsim {

namespace {

// The same value, a value that is not a number matching another.
bool same(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

}  // namespace

PathReducer::PathReducer(std::size_t capacity, Key key)
    : capacity_(capacity), key_(key), a_(capacity), b_(capacity) {
    if (capacity < 4 || capacity % 4 != 0) throw std::invalid_argument("PathReducer: capacity must be a multiple of 4");
}

void PathReducer::keep(double a, double b) {
    a_[kept_] = a;
    b_[kept_] = b;
    ++kept_;
}

// Merges every four kept points into two: the smallest and the largest key
// of the four, in their order. Four kept points are one run of 4 points
// while every point was kept, else two runs, each held by its two points.
void PathReducer::halve() {
    std::size_t out = 0;
    for (std::size_t g = 0; g < kept_; g += 4) {
        std::size_t low = g, high = g;
        for (std::size_t i = g + 1; i < g + 4; ++i) {
            if (key(a_[i], b_[i]) < key(a_[low], b_[low])) low = i;
            if (key(a_[i], b_[i]) >= key(a_[high], b_[high])) high = i;
        }
        const std::size_t first = std::min(low, high), second = std::max(low, high);
        const double a1 = a_[first], b1 = b_[first], a2 = a_[second], b2 = b_[second];
        a_[out] = a1, b_[out] = b1, a_[out + 1] = a2, b_[out + 1] = b2;
        out += 2;
    }
    kept_ = out;
    run_ = run_ == 1 ? 4 : 2 * run_;
}

void PathReducer::add(double a, double b) {
    ++added_;
    last_a_ = a, last_b_ = b;
    if (run_ == 1) {
        keep(a, b);
        if (kept_ == capacity_) halve();
        return;
    }
    // 1. Follow the run in progress. A key that is not a number never
    //    replaces an extreme, but the run's first point is always taken.
    const double k = key(a, b);
    if (in_run_ == 0) {
        low_a_ = high_a_ = a, low_b_ = high_b_ = b;
        low_at_ = high_at_ = 0;
    } else {
        if (k < key(low_a_, low_b_)) low_a_ = a, low_b_ = b, low_at_ = in_run_;
        if (k >= key(high_a_, high_b_)) high_a_ = a, high_b_ = b, high_at_ = in_run_;
    }
    ++in_run_;
    if (in_run_ < run_) return;

    // 2. A complete run gives its two points, in their order (the same point
    //    twice when the run's first point is both: it keeps the pairs aligned).
    if (low_at_ <= high_at_) {
        keep(low_a_, low_b_);
        keep(high_a_, high_b_);
    } else {
        keep(high_a_, high_b_);
        keep(low_a_, low_b_);
    }
    in_run_ = 0;
    if (kept_ == capacity_) halve();
}

void PathReducer::points(std::vector<double>& a, std::vector<double>& b) const {
    a.assign(a_.begin(), a_.begin() + static_cast<std::ptrdiff_t>(kept_));
    b.assign(b_.begin(), b_.begin() + static_cast<std::ptrdiff_t>(kept_));
    if (run_ > 1 && in_run_ > 0) {
        const bool low_first = low_at_ <= high_at_;
        a.push_back(low_first ? low_a_ : high_a_);
        b.push_back(low_first ? low_b_ : high_b_);
        if (low_at_ != high_at_) {
            a.push_back(low_first ? high_a_ : low_a_);
            b.push_back(low_first ? high_b_ : low_b_);
        }
    }
    if (added_ > 0 && (a.empty() || !same(a.back(), last_a_) || !same(b.back(), last_b_))) {
        a.push_back(last_a_);
        b.push_back(last_b_);
    }
}

ReportSampler::ReportSampler(int n, const ReportLimits& limits)
    : n_(n),
      ground_(limits.history_points, PathReducer::Key::b),
      roof_(limits.history_points, PathReducer::Key::b) {
    loops_.reserve(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) loops_.emplace_back(limits.loop_points, PathReducer::Key::a);
    ground_.add(0, 0);
    roof_.add(0, 0);
    for (PathReducer& loop : loops_) loop.add(0, 0);
}

void ReportSampler::point(const Point& p) {
    ground_.add(p.time, p.ddx0);
    roof_.add(p.time, p.x[p.n - 1]);
    for (int j = 0; j < p.n; ++j) loops_[static_cast<std::size_t>(j)].add(p.disp[j], p.q[j]);
}

void ReportSampler::take_modes(const RunState& s) {
    const int n = s.deck.n;
    periods_.clear();
    shapes_.clear();
    // Column j of phi belongs to om(j); the eigenvalues ascend, so mode m
    // (the m-th longest period) is column n + 1 - m.
    for (int m = 1; m <= std::min(n, 3); ++m) {
        const int column = n + 1 - m;
        periods_.push_back(s.tp[column - 1]);
        std::vector<double> shape;
        for (int k = 1; k <= n; ++k) shape.push_back(s.phi[idx(k, column, nmax)]);
        shapes_.push_back(shape);
    }
}

}  // namespace shearsim
