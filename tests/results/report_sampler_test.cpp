// The report's data reduction: a short path passes unchanged, a long one
// stays within its capacity, keeps its points in order and loses no peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "results/report_sampler.h"

namespace shearsim {
namespace {

struct Path {
    std::vector<double> a, b;
};

Path reduce(const Path& in, std::size_t capacity, PathReducer::Key key) {
    PathReducer reducer(capacity, key);
    for (std::size_t i = 0; i < in.a.size(); ++i) reducer.add(in.a[i], in.b[i]);
    Path out;
    reducer.points(out.a, out.b);
    return out;
}

// Every kept point is a point of the input, in the input's order.
void expect_in_order_subset(const Path& in, const Path& out) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < out.a.size(); ++k) {
        while (i < in.a.size() && !(in.a[i] == out.a[k] && in.b[i] == out.b[k])) ++i;
        ASSERT_LT(i, in.a.size()) << "kept point " << k << " is not a later point of the input";
        ++i;
    }
}

bool contains(const Path& p, double a, double b) {
    for (std::size_t k = 0; k < p.a.size(); ++k)
        if (p.a[k] == a && p.b[k] == b) return true;
    return false;
}

// A noisy history with spikes well above the noise, up and down.
struct SpikyHistory {
    Path path;
    std::vector<std::size_t> spikes;
};

SpikyHistory spiky_history(std::size_t length, std::size_t spike_count) {
    // Spikes alternate in sign and lie at least half a segment of
    // length / spike_count apart: a run never holds two of one sign when
    // runs are shorter than a segment.
    SpikyHistory h;
    std::uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state / 4294967296.0;
    };
    for (std::size_t i = 0; i < length; ++i) {
        h.path.a.push_back(0.005 * static_cast<double>(i));
        h.path.b.push_back(0.1 * std::sin(0.01 * static_cast<double>(i)) + 0.05 * (next() - 0.5));
    }
    for (std::size_t s = 0; s < spike_count; ++s) {
        const std::size_t at = length / spike_count * s + static_cast<std::size_t>(next() * (length / spike_count));
        h.path.b[at] = (s % 2 == 0 ? 1.0 : -1.0) * (1.0 + 0.01 * static_cast<double>(s));
        h.spikes.push_back(at);
    }
    return h;
}

TEST(PathReducer, ShortPathsPassUnchanged) {
    struct Case {
        std::size_t capacity, length;
    } cases[] = {{4, 1}, {4, 3}, {8, 7}, {3200, 2001}, {3200, 3199}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", length " << c.length);
        const Path in = spiky_history(c.length, 1).path;
        const Path out = reduce(in, c.capacity, PathReducer::Key::b);
        EXPECT_EQ(out.a, in.a);
        EXPECT_EQ(out.b, in.b);
    }
}

TEST(PathReducer, LongHistoriesStayBoundedInOrderWithEveryPeak) {
    struct Case {
        std::size_t capacity, length, spikes;
    } cases[] = {{4000, 4001, 10}, {4000, 40000, 200}, {4000, 99999, 500}, {256, 1000003, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << ", length " << c.length);
        const SpikyHistory h = spiky_history(c.length, c.spikes);
        const Path out = reduce(h.path, c.capacity, PathReducer::Key::b);
        // The kept points, the two of the run in progress and the last point.
        EXPECT_LE(out.a.size(), c.capacity + 3);
        EXPECT_GE(out.a.size(), c.capacity / 2);
        expect_in_order_subset(h.path, out);
        for (std::size_t at : h.spikes) EXPECT_TRUE(contains(out, h.path.a[at], h.path.b[at])) << "spike at " << at;
        EXPECT_EQ(out.a.back(), h.path.a.back()) << "the last point is kept";
        const auto [low, high] = std::minmax_element(h.path.b.begin(), h.path.b.end());
        EXPECT_EQ(*std::min_element(out.b.begin(), out.b.end()), *low);
        EXPECT_EQ(*std::max_element(out.b.begin(), out.b.end()), *high);
    }
}

TEST(PathReducer, ValuesThatAreNotNumbersDoNotBreakTheRuns) {
    Path in;
    for (int i = 0; i < 1000; ++i) {
        in.a.push_back(i);
        in.b.push_back(i % 7 == 3 ? NAN : std::sin(0.1 * i));
    }
    in.b[500] = 5;
    const Path out = reduce(in, 64, PathReducer::Key::b);
    EXPECT_LE(out.a.size(), 64u + 3);
    EXPECT_TRUE(contains(out, 500, 5));
}

// A story loop of growing cycles: every reversal (the largest and smallest
// drift of each cycle) stays, and the loop stays within its limit.
TEST(ReportSampler, LoopsAreBoundedAndKeepEveryReversal) {
    const int n = 30;
    const ReportLimits limits{4000, 3200};
    ReportSampler sampler(n, limits);
    const int points = 99999;
    const int period = 400;  // points per cycle
    std::vector<double> ddx(n, 0), dx(n, 0), x(n, 0), disp(n, 0), q(n, 0);
    std::vector<double> reversal_drifts;
    for (int k = 2; k <= points; ++k) {
        const double phase = 6.283185307179586 * (k - 1) / period;
        const double amplitude = 0.001 * (1 + (k - 1) / period);
        for (int j = 0; j < n; ++j) {
            disp[j] = amplitude * std::sin(phase) * (1 + 0.01 * j);
            q[j] = 1000 * std::tanh(disp[j] / 0.01);
            x[j] = (j == 0 ? 0 : x[j - 1]) + disp[j];
        }
        if ((k - 1) % period == period / 4 || (k - 1) % period == 3 * period / 4) reversal_drifts.push_back(disp[0]);
        const Point p{k, 0.005 * (k - 1), n, true, ddx.data(), dx.data(), x.data(), disp.data(), q.data(), 0.3 * std::sin(phase)};
        sampler.point(p);
    }
    for (int j = 1; j <= n; ++j) {
        std::vector<double> d, s;
        sampler.loop(j).points(d, s);
        EXPECT_LE(d.size(), limits.loop_points + 3) << "story " << j;
        EXPECT_GE(d.size(), limits.loop_points / 2) << "story " << j;
    }
    std::vector<double> d, s;
    sampler.loop(1).points(d, s);
    for (double r : reversal_drifts) EXPECT_NE(std::find(d.begin(), d.end(), r), d.end()) << "reversal at drift " << r;

    std::vector<double> t, roof;
    sampler.roof().points(t, roof);
    EXPECT_LE(t.size(), limits.history_points + 3);
    EXPECT_EQ(t.front(), 0.0) << "the history starts at rest";
    EXPECT_EQ(t.back(), 0.005 * (points - 1));
}

TEST(PathReducer, CapacityMustBeAMultipleOfFour) {
    for (std::size_t capacity : {0u, 2u, 6u, 4001u}) EXPECT_THROW(PathReducer(capacity, PathReducer::Key::a), std::invalid_argument);
}

}  // namespace
}  // namespace shearsim
