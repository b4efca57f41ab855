// The peak tracker against demands known in closed form, and the EDP table's
// names.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "results/demands.h"

namespace shearsim {
namespace {

// Feeds the tracker one story's drift and shear history (floor values
// follow the drift), point by point from time dt on.
void feed(PeakTracker& tracker, const std::vector<double>& drift, const std::vector<double>& shear, double dt) {
    for (std::size_t k = 0; k < drift.size(); ++k) {
        const double zero = 0;
        const double ground = 0.1 * std::sin(0.3 * static_cast<double>(k));
        const Point p{static_cast<int>(k) + 2, (k + 1) * dt, 1, true, &zero, &drift[k], &drift[k],
                      &drift[k], &shear[k], ground};
        tracker.point(p);
    }
}

TEST(PeakTracker, OneCycleOfAnElasticPerfectlyPlasticStory) {
    // Stiffness k up to the yield force fy, then perfectly plastic: loaded
    // to dmax, one full cycle dmax -> -dmax -> dmax, then unloaded to zero
    // force. The plastic excursions add up to 5 (dmax - dy), each at fy;
    // the elastic work comes back; the drift left is dmax - dy.
    const double k = 1000, dy = 0.01, fy = k * dy, dmax = 0.04, step = 1e-4;
    Elements el{};
    el.cbilin.flag[0] = 1, el.cbilin.k1[0] = k, el.cbilin.k2[0] = 0, el.cbilin.dy[0] = dy;

    std::vector<double> drift, shear;
    double d = 0, f = 0;
    auto move_to = [&](double target) {
        const double direction = target > d ? 1 : -1;
        while (std::fabs(target - d) > step / 2) {
            d += direction * step;
            f = std::clamp(f + direction * k * step, -fy, fy);
            drift.push_back(d);
            shear.push_back(f);
        }
    };
    move_to(dmax);
    move_to(-dmax);
    move_to(dmax);
    move_to(dmax - dy);

    PeakTracker tracker(el, 1, {3.0});
    feed(tracker, drift, shear, 0.01);
    const Demands demands = tracker.demands(true);
    const StoryDemands& story = demands.stories[0];
    EXPECT_NEAR(story.peak_drift, dmax, 1e-12);
    EXPECT_NEAR(story.ductility, dmax / dy, 1e-9);
    EXPECT_NEAR(story.hysteretic_energy, 5 * fy * (dmax - dy), 1e-3 * fy * (dmax - dy));
    EXPECT_NEAR(shear.back(), 0, 1e-9);
    EXPECT_NEAR(story.peak_shear, fy, 1e-9);
    EXPECT_NEAR(story.peak_drift_ratio, dmax / 3.0, 1e-12);
    EXPECT_NEAR(story.residual_drift, dmax - dy, 1e-9);
    EXPECT_EQ(demands.max_drift_story, 1);
    EXPECT_NEAR(demands.roof_drift_ratio, dmax / 3.0, 1e-12);
}

TEST(PeakTracker, PeakTimeIsTheFirstTimeTheMagnitudeIsReached) {
    Elements el{};
    PeakTracker tracker(el, 1, {});
    feed(tracker, {0.1, -0.3, 0.2, 0.3, -0.3}, {1, 2, 3, 4, 5}, 0.5);
    const Demands d = tracker.demands(false);
    EXPECT_EQ(d.stories[0].peak_drift, 0.3);
    EXPECT_EQ(d.stories[0].peak_drift_time, 1.0);
    EXPECT_EQ(d.stories[0].residual_drift, -0.3);
    EXPECT_TRUE(std::isnan(d.stories[0].ductility)) << "no element yields";
    EXPECT_TRUE(std::isnan(d.stories[0].peak_drift_ratio)) << "no heights";
    EXPECT_FALSE(d.complete);
}

TEST(EdpTable, NamesTheColumnsAsLossToolsReadThem) {
    Elements el{};
    PeakTracker with(el, 3, {4.0, 3.5, 3.5});
    PeakTracker without(el, 3, {});
    auto names = [](const Demands& d) {
        std::vector<std::string> list;
        for (const auto& [name, value] : edp_columns(d)) list.push_back(name);
        return list;
    };
    const std::vector<std::string> base = {"1-PFA-0-1", "1-PFA-1-1", "1-PFA-2-1", "1-PFA-3-1",
                                           "1-PFV-1-1", "1-PFV-2-1", "1-PFV-3-1", "1-PFD-1-1",
                                           "1-PFD-2-1", "1-PFD-3-1"};
    std::vector<std::string> full = base;
    for (const char* name : {"1-PID-1-1", "1-PID-2-1", "1-PID-3-1", "1-RID-1-1", "1-RID-2-1", "1-RID-3-1"})
        full.push_back(name);
    EXPECT_EQ(names(with.demands(true)), full);
    EXPECT_EQ(names(without.demands(true)), base);
    EXPECT_EQ(missing_edp_columns(with.demands(true)), "");
    EXPECT_NE(missing_edp_columns(without.demands(true)).find("story heights"), std::string::npos);
    EXPECT_EQ(edp_csv(without.demands(true)).substr(0, 20), "1-PFA-0-1,1-PFA-1-1,");
}

}  // namespace
}  // namespace shearsim
