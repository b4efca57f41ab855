// The exact integrator end to end against closed forms: one undamped story
// under a record that ramps to a constant ground acceleration. Its drift is
// known in closed form at every instant, so peaks between the samples, their
// times, residuals and the time a drift limit is reached can be checked to
// round-off. Springs whose branches all have one stiffness (a bilinear one
// with k2 = k1, a slip one with k2 = k1) are elastic, yet every knee of their
// paths is an event: the same closed form then checks events on the way, on
// a sample, two in one interval, and in the last interval.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;
constexpr double pi = 3.141592653589793;

// u'' + w^2 u = -ag, at rest at 0, ag rising linearly from 0 to a over
// [0, ramp] and held at a after it (m/s^2).
struct RampedSdof {
    double w;     // rad/s
    double a;     // m/s^2
    double ramp;  // s

    double drift(double t) const {
        if (t <= ramp) return -a / (ramp * w * w) * (t - std::sin(w * t) / w);
        const double s = t - ramp;
        return -a / (w * w) + c1() * std::cos(w * s) + c2() * std::sin(w * s);
    }
    double c1() const { return drift(ramp) + a / (w * w); }
    double c2() const { return -a / (ramp * w * w) * (1 - std::cos(w * ramp)) / w; }
    // The largest magnitude after the ramp, and when it is first reached.
    double peak() const { return a / (w * w) + std::hypot(c1(), c2()); }
    double peak_time() const { return ramp + (std::atan2(c2(), c1()) + pi) / w; }
    // The first time after the ramp at which -drift reaches `limit`.
    double first_reach(double limit) const {
        double lo = ramp;
        double hi = peak_time();
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (lo + hi);
            (-drift(mid) >= limit ? hi : lo) = mid;
        }
        return hi;
    }
};

struct Sdof {
    double mass = 20;        // t
    double period = 0.5;     // s
    double interval = 0.02;  // s
    double ground = 300;     // cm/s^2, held from the second record value on
    int values = 60;

    double stiffness() const { return mass * std::pow(2 * pi / period, 2); }
    RampedSdof closed_form() const { return {2 * pi / period, ground / 100.0, interval}; }
    std::string record() const { return record_text(interval, std::vector<double>(values, ground)); }
};

nlohmann::json run_exact(WorkDir& dir, const std::string& deck, const std::string& record,
                         const std::string& options = "") {
    dir.write("input.txt", deck);
    dir.write("wave.txt", record);
    const Outcome run = dir.run(program, "run input.txt wave.txt -o out --quiet --integrator exact " + options);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(dir.read("out/summary.json"));
}

// Knees that change nothing: a bilinear spring with k2 = k1 and a slip
// spring with k2 = k1, sharing the stiffness.
StoryElements elastic_with_knees(double k, double bilinear_dy, double slip_dy) {
    StoryElements s = bilinear_story(0.5 * k, 0.5 * k, bilinear_dy);
    s.slip_flag = 1;
    s.slip_k1 = 0.5 * k;
    s.slip_k2 = 0.5 * k;
    s.slip_dy = slip_dy;
    return s;
}

TEST(ExactIntegrator, FollowsTheClosedFormThroughEveryKindOfEvent) {
    const Sdof sdof;
    const RampedSdof exact = sdof.closed_form();
    const double k = sdof.stiffness();
    // The drift at a record point after the ramp, for a knee on a sample.
    const double at_sample = -exact.drift(7 * sdof.interval);
    ASSERT_LT(at_sample, exact.peak());
    struct Case {
        const char* name;
        StoryElements story;
        bool events;
    };
    const Case cases[] = {
        {"elastic: no knee within reach", elastic_with_knees(k, 10.0, 10.0), false},
        {"knees on the way", elastic_with_knees(k, 0.3 * exact.peak(), 0.55 * exact.peak()), true},
        {"a knee on a record point", elastic_with_knees(k, at_sample, 10.0), true},
        {"two knees in one interval", elastic_with_knees(k, 0.4 * exact.peak(), 0.4 * exact.peak() * (1 + 1e-6)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        const nlohmann::json s = run_exact(dir, deck_text({sdof.mass}, 0.0, {}, {c.story}), sdof.record());
        const nlohmann::json& story = s["demands"]["stories"][0];
        const nlohmann::json& floor = s["demands"]["floors"][0];
        const double end = (sdof.values) * sdof.interval;
        EXPECT_NEAR(story["peak_drift"].get<double>(), exact.peak(), 1e-12 * exact.peak());
        EXPECT_NEAR(story["peak_drift_time"].get<double>(), exact.peak_time(), 1e-9);
        EXPECT_NEAR(story["residual_drift"].get<double>(), exact.drift(end), 1e-11 * exact.peak());
        // The absolute acceleration of an undamped story is -w^2 times its drift.
        const double w2 = exact.w * exact.w;
        EXPECT_NEAR(floor["peak_acceleration"].get<double>(), w2 * exact.peak(), 1e-11 * w2 * exact.peak());
        EXPECT_LT(s["energy"]["balance_error"].get<double>(), 1e-12);
        EXPECT_EQ(s["integrator"]["events"].get<int>() > 0, c.events);
    }
}

TEST(ExactIntegrator, AnEventInTheLastIntervalEndsTheRunOnTheClosedForm) {
    Sdof sdof;
    const RampedSdof exact = sdof.closed_form();
    // The record ends in the interval where the drift first reaches the knee.
    const double knee = 0.5 * exact.peak();
    const double reached = exact.first_reach(knee);
    sdof.values = static_cast<int>(std::ceil(reached / sdof.interval));
    WorkDir dir;
    const nlohmann::json s = run_exact(dir, deck_text({sdof.mass}, 0.0, {}, {elastic_with_knees(sdof.stiffness(), knee, 10.0)}),
                                       sdof.record());
    const double end = sdof.values * sdof.interval;
    ASSERT_GT(end, reached);
    ASSERT_LT(end - reached, sdof.interval);
    EXPECT_EQ(s["integrator"]["events"], 1);
    EXPECT_NEAR(s["demands"]["stories"][0]["residual_drift"].get<double>(), exact.drift(end), 1e-12 * exact.peak());
}

// A collapse drift ratio stops the run at the instant the drift reaches it,
// not at the next record value.
TEST(ExactIntegrator, StopsAtTheExactTimeOfACollapseDrift) {
    const Sdof sdof;
    const RampedSdof exact = sdof.closed_form();
    const double height = 3.0;
    const double ratio = 0.6 * exact.peak() / height;
    WorkDir dir;
    const nlohmann::json s = run_exact(dir, deck_text({sdof.mass}, 0.0, {}, {elastic_with_knees(sdof.stiffness(), 10.0, 10.0)}),
                                       sdof.record(),
                                       "--story-height 3 --stop-at-collapse --collapse-drift-ratio " + number(ratio));
    ASSERT_TRUE(s["collapse"]["collapsed"].get<bool>());
    const double expected = exact.first_reach(ratio * height);
    EXPECT_NEAR(s["collapse"]["time"].get<double>(), expected, 1e-10);
    EXPECT_TRUE(s["run"]["stopped_at_collapse"].get<bool>());
    EXPECT_NEAR(s["demands"]["stories"][0]["peak_drift"].get<double>(), ratio * height, 1e-12);
}

// Damping of every form balances the energy to round-off, on the example
// frame with all three classic rules yielding.
TEST(ExactIntegrator, BalancesItsEnergyToRoundOffInEveryDampingForm) {
    WorkDir dir;
    const std::string deck = std::string(SHEARSIM_SOURCE) + "/examples/frame5/input.txt";
    const std::string wave = std::string(SHEARSIM_SOURCE) + "/examples/frame5/wave.txt";
    for (const char* form : {"deck", "initial", "tangent", "rayleigh:T1,0.1"}) {
        SCOPED_TRACE(form);
        const Outcome run = dir.run(program, "run '" + deck + "' '" + wave +
                                                 "' -o out --quiet --history none --scale 3 --integrator exact --damping " + form);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json s = nlohmann::json::parse(dir.read("out/summary.json"));
        EXPECT_LT(s["energy"]["balance_error"].get<double>(), 1e-11);
        EXPECT_GT(s["energy"]["hysteretic"].get<double>(), 0.0);
        EXPECT_GT(s["integrator"]["events"].get<int>(), 0);
    }
}

// The same analysis twice in one campaign, one and two at a time: every
// analysis owns its state, so the tables are the same bytes.
TEST(ExactIntegrator, RunsInACampaignWithTheSameBytesAtAnyNumberOfJobs) {
    WorkDir dir;
    const std::string deck = std::string(SHEARSIM_SOURCE) + "/examples/frame5/input.txt";
    const std::string wave = std::string(SHEARSIM_SOURCE) + "/examples/frame5/wave.txt";
    dir.write("plan.toml", "deck = '" + deck + "'\nstory_height = 3.5\nintegrator = \"exact\"\nrecords = ['" + wave +
                               "']\n[stripes]\nmeasure = \"scale\"\nvalues = [0.5, 1.0, 1.5, 2.0]\n");
    ASSERT_EQ(dir.run(program, "campaign plan.toml -q -o one --jobs 1").status, 0);
    ASSERT_EQ(dir.run(program, "campaign plan.toml -q -o two --jobs 2").status, 0);
    EXPECT_EQ(dir.read("one/results.csv"), dir.read("two/results.csv"));
}

}  // namespace
}  // namespace shearsim::testing
