// What `shearsim run` tells a new user, end to end with the real binary: the
// first period, scale and intensity above the demands table; every column's
// unit; why the drift ratios are missing without story heights; what the
// units and the ductility are; each element's own ductility against the
// history; and the comment line that marks the edp.csv of a run that
// stopped early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;
const fs::path frame5 = fs::path(SHEARSIM_SOURCE) / "examples" / "frame5";
const fs::path collapse_model = fs::path(SHEARSIM_SOURCE) / "examples" / "frame5-collapse" / "building.toml";

std::string g4(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The whitespace-separated words of a line.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

// Runs the five-story example in `dir` with `options`, the deck and record
// copied in.
Outcome run_frame5(const WorkDir& dir, const std::string& options) {
    dir.write("input.txt", read_file(frame5 / "input.txt"));
    dir.write("wave.txt", read_file(frame5 / "wave.txt"));
    return dir.run(program, "run input.txt wave.txt " + options);
}

TEST(RunLabels, TheTerminalSaysTheFirstPeriodScaleAndIntensityAboveTheTable) {
    WorkDir dir;
    const Outcome outcome = run_frame5(dir, "-o out --story-height 3.5 --sa T1:0.5 --history none");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    const std::vector<std::string> lines = lines_of(outcome.out);
    ASSERT_GE(lines.size(), 4u);
    const double t1 = summary["periods"][0];
    EXPECT_EQ(lines[0], "T1 = " + g4(t1) + " s (first period of the initial structure)");
    const auto& scaling = summary["inputs"]["scaling"];
    EXPECT_EQ(lines[1], "scale factor " + g4(scaling["factor"]) + " (to Sa(T1) = 0.5 g): PGA " + g4(scaling["pga_g"]) +
                            " g, Sa(T1, 5%) " + g4(scaling["sa_t1_g"]) + " g");
    EXPECT_EQ(g4(scaling["sa_t1_g"]), "0.5");
    // Then the table's header and its units.
    EXPECT_EQ(words(lines[2]),
              (std::vector<std::string>{"story", "peak", "drift", "drift", "ratio", "ductility", "peak", "shear",
                                        "floor", "acc"}));
    EXPECT_EQ(words(lines[3]), (std::vector<std::string>{"(m)", "(m/m)", "(-)", "(force", "unit)", "(g)"}));

    // With no target, the factor alone; --pga names its target.
    const Outcome plain = run_frame5(dir, "-o plain --history none");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(contains(lines_of(plain.out)[1], "scale factor 1: PGA ")) << plain.out;
    const Outcome pga = run_frame5(dir, "-o pga --history none --pga 0.3");
    ASSERT_EQ(pga.status, 0) << pga.err;
    EXPECT_TRUE(contains(lines_of(pga.out)[1], " (to PGA 0.3 g): PGA 0.3 g, Sa(T1, 5%) ")) << pga.out;

    // --quiet prints none of it.
    const Outcome quiet = run_frame5(dir, "-o quiet --history none -q");
    EXPECT_EQ(quiet.out, "");
}

TEST(RunLabels, AClassicDeckSaysOnceWhatItsForceUnitIsAndAModelFileGivesItsOwn) {
    WorkDir dir;
    const Outcome deck = run_frame5(dir, "-o deck --story-height 3.5 --history none");
    ASSERT_EQ(deck.status, 0) << deck.err;
    const std::string note = "force unit: the deck's own, its mass unit x m/s2: kN when masses are in t and "
                             "stiffnesses in kN/m";
    const std::vector<std::string> lines = lines_of(deck.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1) << deck.out;
    EXPECT_TRUE(contains(deck.out, "ductility: peak drift / the smallest yield drift among the story's elements"))
        << deck.out;
    const auto summary = nlohmann::json::parse(dir.read("deck/summary.json"));
    const auto& units = summary["demands"]["units"];
    EXPECT_EQ(units["shear"], "force unit");
    EXPECT_EQ(units["energy"], "force unit x m");
    EXPECT_EQ(units["drift"], "m");
    EXPECT_EQ(units["drift_ratio"], "m/m");
    EXPECT_EQ(units["acceleration_g"], "g");
    EXPECT_EQ(summary["demands"]["definitions"]["force_unit"], note);
    EXPECT_TRUE(contains(summary["demands"]["definitions"]["residual_drift"], "signed"));
    EXPECT_TRUE(contains(summary["demands"]["definitions"]["ductility"], "smallest yield drift"));
    EXPECT_EQ(summary["inputs"]["deck"]["units"]["force"], "force unit");
    EXPECT_EQ(summary["inputs"]["deck"]["units"]["declared"], false);
    EXPECT_EQ(summary["energy"]["unit"], "force unit x m");

    // A model file's declared units: kN in the table, in summary.json, no note.
    const Outcome model = dir.run(program, "run '" + collapse_model.string() + "' wave.txt -o model --history none");
    ASSERT_EQ(model.status, 0) << model.err;
    EXPECT_EQ(words(lines_of(model.out)[3]), (std::vector<std::string>{"(m)", "(m/m)", "(-)", "(kN)", "(g)"}));
    EXPECT_FALSE(contains(model.out, "force unit")) << model.out;
    const auto model_summary = nlohmann::json::parse(dir.read("model/summary.json"));
    EXPECT_EQ(model_summary["demands"]["units"]["shear"], "kN");
    EXPECT_EQ(model_summary["demands"]["units"]["energy"], "kN m");
    EXPECT_EQ(model_summary["inputs"]["deck"]["units"],
              nlohmann::json({{"mass", "t"}, {"length", "m"}, {"force", "kN"}, {"declared", true}}));
}

TEST(RunLabels, WithoutStoryHeightsTheTableSaysWhyTheDriftRatiosAreMissing) {
    WorkDir dir;
    const Outcome outcome = run_frame5(dir, "-o out --history none");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(contains(outcome.out,
                         "\ndrift ratios need story heights: give --story-height or heights in a model file\n"))
        << outcome.out;
    // Every story's drift ratio is shown as missing.
    const std::vector<std::string> lines = lines_of(outcome.out);
    for (std::size_t k = 4; k < 9; ++k) EXPECT_EQ(words(lines[k])[2], "-") << lines[k];

    const Outcome heights = run_frame5(dir, "-o heights --history none --story-height 3.5");
    EXPECT_FALSE(contains(heights.out, "need story heights")) << heights.out;
    EXPECT_TRUE(contains(heights.out, "largest drift ratio")) << heights.out;
}

// Each element's own ductility is the story's peak drift, worked out here
// from history.csv, over that element's yield drift in the deck; the
// story's is over the smallest of them. The classic integrator at one
// sub-step computes only the record points, so the history holds every
// point the peaks are taken over.
TEST(RunLabels, EachElementsDuctilityIsThePeakDriftOverItsOwnYieldDrift) {
    WorkDir dir;
    const Outcome outcome = run_frame5(dir, "-o out --integrator classic --substeps 1 -q");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> history = lines_of(dir.read("out/history.csv"));
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    const double yield[] = {0.012, 0.004, 0.015};  // bilinear, slip, trilinear dy of every story of the deck
    const char* rules[] = {"bilinear", "slip", "trilinear"};
    for (int j = 1; j <= 5; ++j) {
        SCOPED_TRACE("story " + std::to_string(j));
        double peak = 0;
        for (std::size_t r = 1; r < history.size(); ++r)
            peak = std::max(peak, std::fabs(parse_line(history[r])[4 + 5 * (j - 1)]));
        const auto& story = summary["demands"]["stories"][j - 1];
        ASSERT_EQ(story["elements"].size(), 3u);
        for (int e = 0; e < 3; ++e) {
            const auto& element = story["elements"][e];
            EXPECT_EQ(element["rule"], rules[e]);
            EXPECT_EQ(element["yield_drift"].get<double>(), yield[e]);
            EXPECT_NEAR(element["ductility"].get<double>(), peak / yield[e], 1e-6 * peak / yield[e]);
        }
        EXPECT_NEAR(story["ductility"].get<double>(), peak / 0.004, 1e-6 * peak / 0.004);
    }
}

TEST(RunLabels, AnElasticSpringHasNoDuctility) {
    WorkDir dir;
    dir.write("two.toml",
              "damping = { ratio = 0.05 }\n[[story]]\nmass = 20\nheight = 3\nsprings = [ { rule = \"bilinear\", k1 = 20000.0, k2 = 1000.0, dy = "
              "0.005 }, { rule = \"elastic\", k = 4000.0 } ]\n"
              "[[story]]\nmass = 15\nheight = 3\nsprings = [ { rule = \"elastic\", k = 15000.0 } ]\n");
    dir.write("wave.txt", read_file(frame5 / "wave.txt"));
    const Outcome outcome = dir.run(program, "run two.toml wave.txt -o out --history none -q");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    const auto& first = summary["demands"]["stories"][0];
    ASSERT_EQ(first["elements"].size(), 2u);
    EXPECT_EQ(first["elements"][0]["rule"], "bilinear");
    EXPECT_NEAR(first["elements"][0]["ductility"].get<double>(), first["peak_drift"].get<double>() / 0.005, 1e-12);
    EXPECT_EQ(first["elements"][1], nlohmann::json({{"rule", "elastic"}, {"yield_drift", nullptr}, {"ductility", nullptr}}));
    const auto& second = summary["demands"]["stories"][1];
    EXPECT_TRUE(second["ductility"].is_null());
    EXPECT_EQ(second["elements"], nlohmann::json::parse(R"([{"rule": "elastic", "yield_drift": null, "ductility": null}])"));
}

// A run that stopped early marks its edp.csv with a first line that begins
// with '#' (pandas.read_csv(comment="#") skips it); a complete run's has the
// header and the values only.
TEST(RunLabels, TheEdpCsvOfAStoppedRunSaysWhereAndWhy) {
    WorkDir dir;
    const Outcome complete = run_frame5(dir, "-o complete --story-height 3.5 --history none -q");
    ASSERT_EQ(complete.status, 0) << complete.err;
    const std::vector<std::string> whole = lines_of(dir.read("complete/edp.csv"));
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0].substr(0, 10), "1-PFA-0-1,");

    // A numerical failure: status 3.
    dir.write("input.txt", deck_text({1.0}, 0.05, {}, {bilinear_story(1000, -100, 1e-6)}));
    dir.write("wave.txt", record_text(0.01, {1.0, 2.0, 3.0}));
    const Outcome failed = dir.run(program, "run input.txt wave.txt -o failed --story-height 3 --integrator classic -q");
    EXPECT_EQ(failed.status, 3);
    const std::vector<std::string> edp = lines_of(dir.read("failed/edp.csv"));
    ASSERT_EQ(edp.size(), 3u);
    EXPECT_EQ(edp[0].substr(0, 17), "# stopped at t = ") << edp[0];
    EXPECT_TRUE(contains(edp[0], "(status 3): ")) << edp[0];
    EXPECT_TRUE(contains(edp[0], "tangent stiffness of story 1 is negative")) << edp[0];
    EXPECT_EQ(edp[1], "1-PFA-0-1,1-PFA-1-1,1-PFV-1-1,1-PFD-1-1,1-PID-1-1,1-RID-1-1");
    EXPECT_EQ(std::count(edp[2].begin(), edp[2].end(), ','), 5);

    // A collapse with --stop-at-collapse: status 0, but stopped all the same.
    dir.write("wave.txt", read_file(frame5 / "wave.txt"));
    const Outcome collapsed = dir.run(program, "run '" + collapse_model.string() +
                                                   "' wave.txt -o collapsed --scale 8 --stop-at-collapse "
                                                   "--collapse-drift-ratio 0.06 --history none -q");
    ASSERT_EQ(collapsed.status, 0) << collapsed.err;
    const auto summary = nlohmann::json::parse(dir.read("collapsed/summary.json"));
    ASSERT_EQ(summary["run"]["stopped_at_collapse"], true);
    const std::vector<std::string> at_collapse = lines_of(dir.read("collapsed/edp.csv"));
    ASSERT_EQ(at_collapse.size(), 3u);
    char time[32];
    std::snprintf(time, sizeof time, "%.7g", summary["run"]["time_reached"].get<double>());
    EXPECT_EQ(at_collapse[0].substr(0, 17 + std::string(time).size() + 13),
              std::string("# stopped at t = ") + time + " s (status 0)")
        << at_collapse[0];
    EXPECT_TRUE(contains(at_collapse[0], "collapse of story " + std::to_string(summary["collapse"]["story"].get<int>())))
        << at_collapse[0];
    EXPECT_EQ(at_collapse[1].substr(0, 10), "1-PFA-0-1,");
}

}  // namespace
}  // namespace shearsim::testing
