// The equilibrium integrator against the stability limit of its Newmark
// constants, and every run's energy balance check, end to end: the real
// binary in a temporary folder. Beta 1/6 diverges once a step passes 0.551
// of a period; a nearly rigid story or a tiny mass on a stiff spring has a
// period far below the record interval, so the integrator takes beta 1/4
// rather than run unstable, and says so. A run whose energy balance does not
// close warns wherever warnings are shown.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;
const std::string frame5_deck = std::string(SHEARSIM_SOURCE) + "/examples/frame5/input.txt";
const std::string frame5_wave = std::string(SHEARSIM_SOURCE) + "/examples/frame5/wave.txt";
constexpr double pi = 3.141592653589793;

nlohmann::json summary_of(const WorkDir& dir, const std::string& out) {
    return nlohmann::json::parse(dir.read(out + "/summary.json"));
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first warning of the summary that holds `part`, or "".
std::string warning_with(const nlohmann::json& summary, const std::string& part) {
    for (const auto& warning : summary["warnings"])
        if (contains(warning.get<std::string>(), part)) return warning.get<std::string>();
    return "";
}

std::vector<double> peak_drifts(const nlohmann::json& summary) {
    std::vector<double> out;
    for (const auto& story : summary["demands"]["stories"]) out.push_back(story["peak_drift"].get<double>());
    return out;
}

// Peak absolute floor accelerations, floor 1 first, m/s^2.
std::vector<double> floor_accelerations(const nlohmann::json& summary) {
    std::vector<double> out;
    for (const auto& floor : summary["demands"]["floors"]) out.push_back(floor["peak_acceleration"].get<double>());
    return out;
}

std::string story_toml(double mass, const std::string& spring) {
    return "[[story]]\nmass = " + number(mass) + "\nheight = 3.5\nsprings = [ " + spring + " ]\n";
}

std::string bilinear_spring(double k1, double dy) {
    return "{ rule = \"bilinear\", k1 = " + number(k1) + ", k2 = " + number(k1 / 10) + ", dy = " + number(dy) + " }";
}

std::string elastic_spring(double k) { return "{ rule = \"elastic\", k = " + number(k) + " }"; }

const std::string model_head = "units = { mass = \"t\", length = \"m\", force = \"kN\" }\n"
                               "damping = { ratio = 0.05, form = \"initial\" }\n";

// A four-story frame whose first story, a podium, is nearly rigid
// (k = 1e13 kN/m under 200 t: a period of 2.8e-5 s), and the same frame
// above a fixed base: the podium's floor moves with the ground, so the
// stories above it answer as the fixed-base frame does.
const std::string frame_stories = story_toml(60, bilinear_spring(90000, 0.012)) +
                                  story_toml(60, bilinear_spring(80000, 0.012)) +
                                  story_toml(50, bilinear_spring(70000, 0.012));
const std::string podium_model = model_head + story_toml(200, elastic_spring(1e13)) + frame_stories;
const std::string fixed_base_model = model_head + frame_stories;

// A record interval of 0.01 s asks beta 1/6 for 1068 sub-steps on the
// podium (3 per shortest period), beyond the 256 the integrator chooses:
// it runs at beta 1/4 and says so on standard error, in summary.json's
// integrator block and warnings. Its drifts are those of the fixed-base
// frame (largest drift ratio 0.00787; 0.0603 unguarded), and its floor
// moves with the ground (9.7e6 g unguarded).
TEST(EquilibriumStability, RigidPodiumRunsAtAverageAccelerationAsTheFrameAboveAFixedBase) {
    WorkDir dir;
    dir.write("podium.toml", podium_model);
    dir.write("fixed.toml", fixed_base_model);
    const Outcome run = dir.run(program, "run podium.toml '" + frame5_wave + "' -o out --quiet --history none");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "warning: the equilibrium integrator ran with beta 1/4")) << run.err;
    const nlohmann::json s = summary_of(dir, "out");
    const nlohmann::json& i = s["integrator"];
    EXPECT_EQ(i["beta"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(i["beta_asked"].get<double>(), 1.0 / 6.0);
    ASSERT_TRUE(i["beta_change"].is_string());
    EXPECT_TRUE(contains(i["beta_change"], "--substeps 1068 keeps beta 1/6")) << i["beta_change"];
    EXPECT_EQ(i["substeps"], 256);
    EXPECT_FALSE(warning_with(s, "ran with beta 1/4").empty());
    EXPECT_LT(s["energy"]["balance_error"].get<double>(), 1e-6);
    EXPECT_TRUE(warning_with(s, "energy balance").empty());

    const Outcome fixed = dir.run(program, "run fixed.toml '" + frame5_wave +
                                               "' -o fixed --quiet --history none --beta 1/4 --substeps 1024");
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    const nlohmann::json f = summary_of(dir, "fixed");
    const std::vector<double> drift = peak_drifts(s);
    const std::vector<double> fixed_drift = peak_drifts(f);
    const std::vector<double> acc = floor_accelerations(s);
    const std::vector<double> fixed_acc = floor_accelerations(f);
    ASSERT_EQ(drift.size(), 4u);
    ASSERT_EQ(fixed_drift.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE("story " + std::to_string(j + 2));
        EXPECT_NEAR(drift[j + 1], fixed_drift[j], 1e-3 * fixed_drift[j]);
        EXPECT_NEAR(acc[j + 1], fixed_acc[j], 1e-3 * fixed_acc[j]);
    }
    EXPECT_NEAR(s["demands"]["max_drift_ratio"].get<double>(), 0.00787, 0.00002);
    // The podium floor: the ground's acceleration, its drift the shear over 1e13.
    const double pga = s["demands"]["pga"].get<double>();
    EXPECT_NEAR(acc[0], pga, 1e-4 * pga);
    EXPECT_LT(drift[0], 1e-9);
}

// A 1-gram appendage (1.24e-6 t on 1e4 kN/m: a period of 7e-5 s) on the
// roof of the five-story example asks beta 1/6 for 429 sub-steps. With
// Rayleigh damping, which leaves that mode nearly undamped, beta 1/6 at 256
// sub-steps sends the roof to 6.6e18 g; the run takes beta 1/4 and answers
// as the frame without the appendage, which the appendage follows.
TEST(EquilibriumStability, RoofAppendageFollowsTheRoofOfTheFrameWithoutIt) {
    WorkDir dir;
    const Outcome converted = dir.run(program, "convert '" + frame5_deck + "' -o frame5.toml");
    ASSERT_EQ(converted.status, 0) << converted.err;
    dir.write("appendage.toml", dir.read("frame5.toml") + "\n" + story_toml(1.24e-6, elastic_spring(1e4)));
    const std::string options = " --quiet --history none --damping rayleigh:T1,0.1";
    const Outcome run = dir.run(program, "run appendage.toml '" + frame5_wave + "' -o out" + options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "ran with beta 1/4")) << run.err;
    const nlohmann::json s = summary_of(dir, "out");
    EXPECT_EQ(s["integrator"]["beta"].get<double>(), 0.25);
    EXPECT_TRUE(contains(s["integrator"]["beta_change"], "--substeps 429 keeps beta 1/6"));
    EXPECT_TRUE(warning_with(s, "energy balance").empty());

    const Outcome alone = dir.run(program, "run frame5.toml '" + frame5_wave + "' -o alone" + options +
                                               " --beta 1/4 --substeps 1024");
    ASSERT_EQ(alone.status, 0) << alone.err;
    const nlohmann::json f = summary_of(dir, "alone");
    const std::vector<double> drift = peak_drifts(s);
    const std::vector<double> alone_drift = peak_drifts(f);
    const std::vector<double> acc = floor_accelerations(s);
    const std::vector<double> alone_acc = floor_accelerations(f);
    ASSERT_EQ(acc.size(), 6u);
    ASSERT_EQ(alone_acc.size(), 5u);
    for (std::size_t j = 0; j < 5; ++j) {
        SCOPED_TRACE("story " + std::to_string(j + 1));
        EXPECT_NEAR(drift[j], alone_drift[j], 5e-3 * alone_drift[j]);
        EXPECT_NEAR(acc[j], alone_acc[j], 5e-3 * alone_acc[j]);
    }
    // The appendage's drift is its inertia over its stiffness: it moves with the roof.
    EXPECT_NEAR(acc[5], acc[4], 1e-5 * acc[4]);
}

// Sub-steps given: beta 1/6 stays where they keep it stable; too few, and
// the run takes beta 1/4 unless --beta was given too, which it then keeps
// with a warning.
TEST(EquilibriumStability, GivenSubstepsKeepBetaWhereStableAndWarnWhereBothAreGiven) {
    WorkDir dir;
    dir.write("podium.toml", podium_model);
    struct Case {
        const char* options;
        double beta;         // the run's
        const char* change;  // in beta_change, or nullptr for none
        const char* warning; // on standard error, or nullptr for none
    };
    const Case cases[] = {
        {"--substeps 4", 0.25, "--substeps 4 makes them 0.0025 s; --substeps 1068 keeps beta 1/6",
         "ran with beta 1/4"},
        {"--substeps 1068", 1.0 / 6.0, nullptr, nullptr},
        {"--beta 1/6 --substeps 1068", 1.0 / 6.0, nullptr, nullptr},
        {"--beta 1/4 --substeps 4", 0.25, nullptr, nullptr},
        {"--beta 1/6 --substeps 4", 1.0 / 6.0, nullptr,
         "--beta 1/6 with --substeps 4 is unstable here: its steps, 0.0025 s, are past 0.551 of the shortest "
         "period, 2.81e-05 s, and the response can grow without bound; give --substeps 1068 or more, or --beta 1/4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Outcome run = dir.run(program, "run podium.toml '" + frame5_wave + "' -o out --quiet --history none " +
                                                 c.options);
        const nlohmann::json s = summary_of(dir, "out");
        EXPECT_DOUBLE_EQ(s["integrator"]["beta"].get<double>(), c.beta);
        if (c.change) {
            ASSERT_TRUE(s["integrator"]["beta_change"].is_string());
            EXPECT_TRUE(contains(s["integrator"]["beta_change"], c.change)) << s["integrator"]["beta_change"];
        } else {
            EXPECT_TRUE(s["integrator"]["beta_change"].is_null());
        }
        if (c.warning) {
            EXPECT_TRUE(contains(run.err, c.warning)) << run.err;
            EXPECT_FALSE(warning_with(s, c.warning).empty());
        } else {
            EXPECT_EQ(run.err, "");
        }
        // A stable run is near the converged drift ratio; an unstable one
        // is not, and its energy balance says so.
        if (c.beta == 1.0 / 6.0 && c.warning) {
            EXPECT_FALSE(warning_with(s, "energy balance").empty());
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NEAR(s["demands"]["max_drift_ratio"].get<double>(), 0.00787, 0.0001);
        }
    }
}

// The limit itself: one elastic story of period T under one step per record
// interval h. Newmark's method with gamma 1/2 diverges once h / T passes
// 1 / (pi sqrt(1 - 4 beta)): 0.551 for beta 1/6, 0.712 for beta 0.2.
// Below it the run is quiet; past it, the warning that the steps are
// unstable comes with the energy balance's, on standard error, in
// summary.json and in the report. The integrator's own choice is stable
// whatever T.
TEST(EnergyBalance, AStepPastTheStabilityLimitWarnsAndOneBelowItDoesNot) {
    WorkDir dir;
    const double interval = 0.02;
    std::vector<double> wave;
    for (int k = 1; k <= 100; ++k)
        wave.push_back(300 * std::sin(pi * k / 100) * std::sin(2 * pi * k * interval / 0.5));
    dir.write("wave.txt", record_text(interval, wave));
    struct Case {
        const char* beta;
        double step_over_period;
        bool unstable;
    };
    const Case cases[] = {
        {"1/6", 0.54, false}, {"1/6", 0.56, true}, {"1/6", 0.6, true}, {"0.2", 0.69, false}, {"0.2", 0.73, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.beta) + " at h/T " + number(c.step_over_period));
        const double w = 2 * pi * c.step_over_period / interval;
        dir.write("story.toml", model_head + story_toml(1, elastic_spring(w * w)));
        const Outcome run = dir.run(program, std::string("run story.toml wave.txt -o out --quiet --history none") +
                                                 " --report --beta " + c.beta + " --substeps 1");
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json s = summary_of(dir, "out");
        const std::string energy = warning_with(s, "the energy balance is off by");
        const std::string steps = warning_with(s, "is unstable here");
        if (!c.unstable) {
            EXPECT_LT(s["energy"]["balance_error"].get<double>(), 1e-3);
            EXPECT_EQ(run.err, "");
            EXPECT_TRUE(s["warnings"].empty()) << s["warnings"];
        } else {
            EXPECT_GT(s["energy"]["balance_error"].get<double>(), 1e3);
            ASSERT_FALSE(energy.empty()) << s["warnings"];
            EXPECT_FALSE(steps.empty()) << s["warnings"];
            EXPECT_TRUE(contains(energy, "times the input energy")) << energy;
            EXPECT_TRUE(contains(energy, "rerun with more sub-steps (--substeps 2 or more; 1 now) or --beta 1/4 "
                                         "(stable at any step)"))
                << energy;
            EXPECT_TRUE(contains(run.err, "shearsim run: warning: " + energy)) << run.err;
            EXPECT_TRUE(contains(dir.read("out/report.html"), "the energy balance is off by"));
        }

        const Outcome chosen =
            dir.run(program, std::string("run story.toml wave.txt -o chosen --quiet --history none --beta ") + c.beta);
        ASSERT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_LT(summary_of(dir, "chosen")["energy"]["balance_error"].get<double>(), 1e-6);
        EXPECT_EQ(chosen.err, "");
    }
}

// The example as it ships, in every damping form: balanced, and silent.
TEST(EnergyBalance, TheExampleRunsWithoutAWarning) {
    WorkDir dir;
    for (const char* form : {"deck", "initial", "tangent", "rayleigh:T1,0.1"}) {
        SCOPED_TRACE(form);
        const Outcome run = dir.run(program, "run '" + frame5_deck + "' '" + frame5_wave +
                                                 "' -o out --quiet --history none --damping " + form);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const nlohmann::json s = summary_of(dir, "out");
        EXPECT_TRUE(s["warnings"].empty()) << s["warnings"];
        EXPECT_EQ(s["integrator"]["beta"].get<double>(), 1.0 / 6.0);
        EXPECT_LT(s["energy"]["balance_error"].get<double>(), 1e-4);
    }
}

// Past a collapse the drifts run away, and with them the balance at the
// end; the check is of the run up to the collapse, which is balanced.
TEST(EnergyBalance, IsCheckedUpToTheCollapse) {
    WorkDir dir;
    const std::string building = std::string(SHEARSIM_SOURCE) + "/examples/frame5-collapse/building.toml";
    const Outcome on =
        dir.run(program, "run '" + building + "' '" + frame5_wave + "' -o on --quiet --history none --scale 4");
    ASSERT_EQ(on.status, 0) << on.err;
    const nlohmann::json s = summary_of(dir, "on");
    ASSERT_TRUE(s["collapse"]["collapsed"].get<bool>());
    EXPECT_GT(s["energy"]["balance_error"].get<double>(), 1.0);
    EXPECT_LT(s["energy"]["balance_error_before_collapse"].get<double>(), 1e-4);
    EXPECT_TRUE(warning_with(s, "energy balance").empty()) << s["warnings"];

    const Outcome stopped = dir.run(program, "run '" + building + "' '" + frame5_wave +
                                                 "' -o stopped --quiet --history none --scale 4 --stop-at-collapse");
    ASSERT_EQ(stopped.status, 0) << stopped.err;
    const nlohmann::json t = summary_of(dir, "stopped");
    EXPECT_LT(t["energy"]["balance_error"].get<double>(), 1e-4);
    EXPECT_TRUE(t["warnings"].empty()) << t["warnings"];
}

}  // namespace
}  // namespace shearsim::testing
