// Model files end to end: the real binary in a temporary folder. A model of
// the classic rules runs as its deck does, bit for bit, with either
// integrator; convert carries a deck there and back; P-Delta lowers the
// periods as the closed form says; the deteriorating example collapses and
// says where and when.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

// Each test makes its own WorkDir, runs the compiled program there with a command line and judges
// it by exit status, stderr and the files it leaves in the folder given to -o. Inputs come from
// the example folders or are written by the test, and later commands read what earlier ones wrote,
// so the order of the runs matters. Statuses are asserted before the outputs of a run are read,
// since summary_of needs a finished summary.json.
const std::string program = SHEARSIM_BINARY;
const fs::path source = SHEARSIM_SOURCE;

// Throws if the file is empty or not valid JSON, which fails the calling test. The result is a
// fresh non-const value, so a missing key reads as null when indexed directly.
nlohmann::json summary_of(const WorkDir& dir, const std::string& out) {
    return nlohmann::json::parse(dir.read(out + "/summary.json"));
}

TEST(ModelFiles, AModelOfTheClassicRulesRunsAsItsDeck) {
    WorkDir dir;
    const std::string deck = (source / "examples/frame5/input.txt").string();
    const std::string wave = (source / "examples/frame5/wave.txt").string();
    // The heights are given here because a deck has none; the model keeps them, so its own run
    // below needs no such option.
    ASSERT_EQ(dir.run(program, "convert '" + deck + "' -o frame5.toml --story-height 3.5").status, 0);
    ASSERT_EQ(dir.run(program, "convert frame5.toml --to deck -o back.txt").status, 0);
    for (const std::string integrator : {"classic", "equilibrium"}) {
        SCOPED_TRACE(integrator);
        const std::string options = " -q --history classic --integrator " + integrator;
        ASSERT_EQ(dir.run(program, "run '" + deck + "' '" + wave + "' --story-height 3.5 -o deck" + options).status, 0);
        const Outcome model = dir.run(program, "run frame5.toml '" + wave + "' -o model" + options);
        ASSERT_EQ(model.status, 0) << model.err;
        // Going back to a deck drops the heights, so they are given again.
        ASSERT_EQ(dir.run(program, "run back.txt '" + wave + "' --story-height 3.5 -o back" + options).status, 0);
        const std::string reference = dir.read("deck/output.csv");
        // Without this check, empty outputs would compare equal and pass.
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(dir.read("model/output.csv"), reference);
        EXPECT_EQ(dir.read("back/output.csv"), reference);
        // The model's heights stand in for --story-height.
        EXPECT_EQ(dir.read("model/edp.csv"), dir.read("deck/edp.csv"));
        EXPECT_EQ(summary_of(dir, "model")["demands"]["units"]["shear"], "kN");
    }
}

// One elastic story with P-Delta: T = 2 pi sqrt(m / (k - P / h)), P the
// floor's weight g m and its extra gravity load.
TEST(ModelFiles, PDeltaLengthensThePeriodAsTheClosedFormSays) {
    WorkDir dir;
    // The run needs a record, but the period checked depends only on mass, stiffness, height and
    // gravity load.
    dir.write("wave.txt", record_text(0.01, std::vector<double>(200, 10.0)));
    // These repeat the mass, k and height spelled out in the model text below; change both
    // together.
    const double m = 10, k = 4000, h = 3;
    // With load 900 and P-Delta, P = 98.07 + 900 = 998.07, P / h = 332.69, and T grows from 0.3142
    // to about 0.3281. Without P-Delta the three loads must all give 0.3142; with load 0 the
    // weight alone still lengthens it.
    for (const double load : {0.0, 50.0, 900.0}) {
        for (const bool p_delta : {false, true}) {
            SCOPED_TRACE(std::to_string(load) + (p_delta ? " with P-Delta" : ""));
            dir.write("one.toml", std::string("damping = { ratio = 0.05, form = \"initial\" }\np_delta = ") +
                                      (p_delta ? "true" : "false") + "\n[[story]]\nmass = 10\nheight = 3\ngravity_load = " +
                                      number(load) + "\nsprings = [ { rule = \"elastic\", k = 4000 } ]\n");
            const Outcome run = dir.run(program, "run one.toml wave.txt -q -o out");
            ASSERT_EQ(run.status, 0) << run.err;
            const double p = p_delta ? 9.80665 * m + load : 0.0;
            const double expected = 2 * M_PI * std::sqrt(m / (k - p / h));
            EXPECT_NEAR(summary_of(dir, "out")["periods"][0].get<double>(), expected, 1e-12 * expected);
        }
    }
}

TEST(ModelFiles, TheDeterioratingExampleCollapses) {
    WorkDir dir;
    const std::string model = (source / "examples/frame5-collapse/building.toml").string();
    const std::string wave = (source / "examples/frame5/wave.txt").string();
    const Outcome weak = dir.run(program, "run '" + model + "' '" + wave + "' -q -o weak");
    ASSERT_EQ(weak.status, 0) << weak.err;
    EXPECT_EQ(summary_of(dir, "weak")["collapse"]["collapsed"], false);

    // Stopping at collapse is a result, not an error: the status stays 0 and the message appears
    // on stderr even with -q.
    const Outcome strong = dir.run(program, "run '" + model + "' '" + wave + "' --scale 4 -q -o strong --stop-at-collapse");
    ASSERT_EQ(strong.status, 0) << strong.err;
    EXPECT_NE(strong.err.find("collapse: the drift of story"), std::string::npos) << strong.err;
    const nlohmann::json s = summary_of(dir, "strong");
    EXPECT_EQ(s["collapse"]["collapsed"], true);
    EXPECT_EQ(s["run"]["completed"], false);
    EXPECT_EQ(s["run"]["stopped_at_collapse"], true);
    // Stories are numbered from 1 in the summary, while the JSON array starts at 0.
    const int story = s["collapse"]["story"];
    const double peak = s["demands"]["stories"][story - 1]["peak_drift"];
    // The run ends at the first point past the ultimate drift, 0.28 m.
    EXPECT_GT(peak, 0.28);
    // The upper bound shows that the run stopped soon after the limit instead of drifting on.
    EXPECT_LT(peak, 0.30);
    EXPECT_LT(s["run"]["points_computed"].get<int>(), s["run"]["points_total"].get<int>());
    EXPECT_LT(s["energy"]["balance_error"].get<double>(), 0.01);
    // The model's units name every output.
    EXPECT_EQ(s["energy"]["unit"], "kN m");
    EXPECT_EQ(s["demands"]["units"]["shear"], "kN");
    EXPECT_NE(dir.read("strong/history.csv").find("story 1 shear (kN)"), std::string::npos);
}

// The collapse drift ratio of a run, for a building without imk springs.
TEST(ModelFiles, ACollapseDriftRatioEndsTheRunWhenAsked) {
    WorkDir dir;
    const std::string deck = (source / "examples/frame5/input.txt").string();
    const std::string wave = (source / "examples/frame5/wave.txt").string();
    const Outcome run = dir.run(program, "run '" + deck + "' '" + wave +
                                             "' --story-height 3.5 --scale 3 --collapse-drift-ratio 0.01 "
                                             "--stop-at-collapse -q -o out");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json s = summary_of(dir, "out");
    EXPECT_EQ(s["collapse"]["collapsed"], true);
    EXPECT_EQ(s["collapse"]["reason"], "its drift passed the collapse drift ratio 0.01");
    EXPECT_GE(s["demands"]["max_drift_ratio"].get<double>(), 0.01);
    // A drift ratio needs heights to divide by, so the same limit on a deck without them is
    // refused.
    EXPECT_EQ(dir.run(program, "run '" + deck + "' '" + wave + "' --collapse-drift-ratio 0.01 -q -o none").status, 1);
}

TEST(ModelFiles, WhatOnlyTheEquilibriumIntegratorRunsIsRefusedByTheClassic) {
    WorkDir dir;
    const std::string model = (source / "examples/frame5-collapse/building.toml").string();
    const std::string wave = (source / "examples/frame5/wave.txt").string();
    // Status 1 marks input that cannot be used as asked, 2 a bad option value. The text need only
    // occur somewhere in stderr.
    const struct {
        std::string arguments;
        int status;
        const char* said;
    } cases[] = {
        {"run '" + model + "' '" + wave + "' --integrator classic -o out", 1,
         "the classic integrator runs what a classic deck holds, and it has P-Delta; run it with the equilibrium "
         "integrator"},
        {"convert '" + model + "' --to deck", 1, "cannot be written as a classic deck: it has P-Delta"},
        {"convert '" + model + "' --story-heights 3,3", 1, "the model has 5 stories but 2 story heights were given"},
        {"convert missing.txt", 1, "missing.txt: cannot open"},
        {"convert '" + model + "' --to yaml", 2, "--to"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = dir.run(program, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.arguments << "\n" << outcome.err;
    }
    // The refused run must fail before it creates its output folder.
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace shearsim::testing
