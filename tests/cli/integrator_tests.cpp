// The two integrators of `shearsim run` end to end: the real binary in a
// temporary folder. The equilibrium integrator is the default; it converges
// at the order of its Newmark constants, balances its energy, says what it
// chose, and stops with status 3 where the damping cannot be formed.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

// The build must define SHEARSIM_BINARY as the path of the program; the tests hand it to
// WorkDir::run and judge the run by its exit status, its standard error and the summary it writes.
const std::string program = SHEARSIM_BINARY;

// `out` is the output folder inside `dir`, the same name the run got with -o. Text that is not
// valid JSON makes parse throw, which fails the test.
nlohmann::json summary_of(const WorkDir& dir, const std::string& out) {
    return nlohmann::json::parse(dir.read(out + "/summary.json"));
}

// A smooth ground motion: a sine under an envelope that rises and falls.
std::vector<double> smooth_motion(int values, double interval, double period, double peak) {
    std::vector<double> a;
    // Counting from 1 puts the first value one interval after time zero, and the envelope falls
    // back to about zero at the last value. With 300 values at 0.02 s the motion lasts 6 s and the
    // envelope is widest at k = 150, t = 3 s.
    for (int k = 1; k <= values; ++k) {
        const double t = k * interval;
        // Both factors stay within 1, so `peak` bounds the motion but need not be reached: at 3 s
        // with a period of 0.6 s the inner sine has done five whole cycles and is zero.
        a.push_back(peak * std::sin(3.141592653589793 * k / values) * std::sin(6.283185307179586 * t / period));
    }
    return a;
}

TEST(Integrators, EquilibriumIsTheDefaultAndSaysWhatItChose) {
    WorkDir dir;
    dir.write("input.txt", deck_text({30, 25}, 0.05, {}, {bilinear_story(20000, 2000, 0.004), bilinear_story(15000, 1500, 0.004)}));
    dir.write("wave.txt", record_text(0.02, smooth_motion(300, 0.02, 0.6, 400)));
    // No integrator, beta, sub-step or damping option is given, so the summary below shows the
    // program's own choices.
    const Outcome run = dir.run(program, "run input.txt wave.txt -o out --quiet");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json s = summary_of(dir, "out");
    const nlohmann::json& i = s["integrator"];
    EXPECT_EQ(i["name"], "equilibrium");
    EXPECT_EQ(i["gamma"], 0.5);
    EXPECT_DOUBLE_EQ(i["beta"].get<double>(), 1.0 / 6.0);
    EXPECT_TRUE(i["substeps_chosen"].get<bool>());
    EXPECT_GE(i["substeps"].get<int>(), 1);
    EXPECT_EQ(i["damping"]["form"], "ratio");
    EXPECT_LT(i["largest_residual"].get<double>(), 1e-8);
    EXPECT_EQ(i["retried_steps"], 0);
    EXPECT_LT(s["energy"]["balance_error"].get<double>(), 0.01);
    // Without yielding, the balance above would be tested on elastic energy alone.
    EXPECT_GT(s["energy"]["hysteretic"].get<double>(), 0.0);  // the springs yielded

    const Outcome classic = dir.run(program, "run input.txt wave.txt -o classic --quiet --integrator classic");
    ASSERT_EQ(classic.status, 0) << classic.err;
    EXPECT_EQ(summary_of(dir, "classic")["integrator"]["name"], "classic");
    EXPECT_FALSE(summary_of(dir, "classic").contains("energy"));
}

TEST(Integrators, ExampleBalancesItsEnergyInEveryDampingForm) {
    WorkDir dir;
    const std::string deck = std::string(SHEARSIM_SOURCE) + "/examples/frame5/input.txt";
    const std::string wave = std::string(SHEARSIM_SOURCE) + "/examples/frame5/wave.txt";
    for (const char* form : {"deck", "initial", "tangent", "rayleigh:T1,0.1"}) {
        SCOPED_TRACE(form);
        // The record is scaled by 3, and the damping form is the only thing that changes between
        // the runs.
        const Outcome run = dir.run(program, "run '" + deck + "' '" + wave + "' -o out --quiet --history none --scale 3 --integrator equilibrium --damping " + form);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json s = summary_of(dir, "out");
        EXPECT_LT(s["energy"]["balance_error"].get<double>(), 0.01);
        // Guards against a balance that closes only because no energy went in.
        EXPECT_GT(s["energy"]["input"].get<double>(), 0.0);
    }
}

// Linear acceleration is of second order: on an elastic building under a
// smooth record, halving the step divides the error by about four.
TEST(Integrators, ElasticErrorFallsWithTheSquareOfTheStep) {
    WorkDir dir;
    // A yield drift of 10 is far out of reach, so both stories stay elastic; damping comes from
    // the 2 by 2 matrix, with the ratio left at 0.
    dir.write("input.txt", deck_text({40, 30}, 0, {60, -20, -20, 40},
                                     {bilinear_story(30000, 3000, 10.0), bilinear_story(20000, 2000, 10.0)}));
    dir.write("wave.txt", record_text(0.02, smooth_motion(150, 0.02, 0.8, 300)));
    auto last_drift = [&](int substeps) {
        const Outcome run = dir.run(program, "run input.txt wave.txt -o out --quiet --history none --integrator equilibrium --substeps " +
                                                 std::to_string(substeps));
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a lambda that returns a double.
        EXPECT_EQ(run.status, 0) << run.err;
        return summary_of(dir, "out")["demands"]["stories"][0]["residual_drift"].get<double>();
    };
    // This run stands for the exact answer. At second order its own error is about (8/512)^2, or
    // 1/4096, of that at 8 sub-steps, too small to disturb the ratios below.
    const double converged = last_drift(512);
    double previous = std::fabs(last_drift(1) - converged);
    for (int substeps : {2, 4, 8}) {
        const double error = std::fabs(last_drift(substeps) - converged);
        SCOPED_TRACE(substeps);
        // Second order gives 2^2 = 4, and the band is 20 percent either side. A first-order method
        // would give about 2 and a third-order one about 8, both outside it.
        EXPECT_GT(previous / error, 3.2);
        EXPECT_LT(previous / error, 4.8);
        // Each ratio must compare neighbouring step sizes; against the first error, 4 sub-steps
        // would already give about 16.
        previous = error;
    }
}

// An elastoplastic story loses its tangent at its first yield: the damping
// ratio's form, 2h/w1 K_t, then has no first frequency and the run stops
// with status 3, naming the forms that go on; they do.
TEST(Integrators, DampingThatCannotBeFormedStopsTheRunAndNamesTheWaysOn) {
    WorkDir dir;
    // The second stiffness is 0 and there is only one story, so yielding leaves the building with
    // no tangent stiffness at all.
    dir.write("input.txt", deck_text({50}, 0.05, {}, {bilinear_story(20000, 0, 0.005)}));
    dir.write("wave.txt", record_text(0.02, smooth_motion(200, 0.02, 0.5, 500)));
    const Outcome stopped = dir.run(program, "run input.txt wave.txt -o out --quiet --integrator equilibrium");
    EXPECT_EQ(stopped.status, 3);
    EXPECT_NE(stopped.err.find("no positive first frequency"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("--damping initial, tangent or rayleigh:TA,TB"), std::string::npos) << stopped.err;
    // A run stopped this way still leaves a summary, with the same status as the process.
    const nlohmann::json s = summary_of(dir, "out");
    EXPECT_EQ(s["run"]["status"], 3);
    // More than one point shows that the run got under way before it stopped.
    EXPECT_GT(s["run"]["points_computed"].get<int>(), 1);
    for (const char* form : {"initial", "tangent", "rayleigh:T1,0.2"}) {
        SCOPED_TRACE(form);
        const Outcome run = dir.run(program, std::string("run input.txt wave.txt -o out --quiet --integrator equilibrium --damping ") + form);
        EXPECT_EQ(run.status, 0) << run.err;
        // Ductility above 1.5 proves these runs went well past first yield, where the ratio's form
        // had to stop.
        EXPECT_GT(summary_of(dir, "out")["demands"]["stories"][0]["ductility"].get<double>(), 1.5);
    }
}

TEST(Integrators, OptionsThatDoNotFitAreRefused) {
    WorkDir dir;
    dir.write("ratio.txt", deck_text({30}, 0.05, {}, {bilinear_story(20000, 2000, 0.004)}));
    // The same story with a damping matrix in place of a ratio.
    dir.write("matrix.txt", deck_text({30}, 0, {40}, {bilinear_story(20000, 2000, 0.004)}));
    dir.write("wave.txt", record_text(0.02, smooth_motion(50, 0.02, 0.5, 100)));
    struct Case {
        const char* arguments;
        int status;
    };
    // Status 2 goes to options that are wrong in themselves or together, such as a Rayleigh form
    // with one period or two equal ones, or equilibrium options given to the classic integrator.
    // Status 1 goes to a valid option that does not fit the deck: the initial form on a damping
    // matrix. The last case must pass, so refusing everything would not satisfy the test.
    const Case cases[] = {
        {"run ratio.txt wave.txt --quiet --integrator implicit", 2},
        {"run ratio.txt wave.txt --quiet --integrator equilibrium --damping viscous", 2},
        {"run ratio.txt wave.txt --quiet --integrator equilibrium --damping rayleigh:0.5", 2},
        {"run ratio.txt wave.txt --quiet --integrator equilibrium --damping rayleigh:0.5,0.5", 2},
        {"run ratio.txt wave.txt --quiet --integrator equilibrium --beta 0.1", 2},
        {"run ratio.txt wave.txt --quiet --integrator classic --damping initial", 2},
        {"run ratio.txt wave.txt --quiet --integrator classic --beta 1/4", 2},
        {"run matrix.txt wave.txt --quiet --integrator equilibrium --damping initial", 1},
        {"run ratio.txt wave.txt --quiet --integrator equilibrium --beta 1/4 --damping rayleigh:T1,0.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(dir.run(program, c.arguments).status, c.status);
    }
}

}  // namespace
}  // namespace shearsim::testing
