// `shearsim run` end to end: the real binary in a temporary folder on real
// files, against the classic run and against the method written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

// Runs the binary without arguments and through `run` in the same folder, so that the classic
// output is the reference for the history file, and the history in turn for the demands in
// summary.json. classic_cases supplies the shared decks and records, and rows_of turns either CSV
// into numbers. One test steps a single degree of freedom by hand instead, as the classic run has
// no substeps to compare with. The remaining tests cover analyses that stop early, which keep
// their results, and refused input or options, which must leave no output folder.
const std::string program = SHEARSIM_BINARY;

// `header` is true for history.csv and false for the classic output, which starts with numbers.
// Empty text gives no rows in either case.
std::vector<std::vector<double>> rows_of(const std::string& text, bool header) {
    std::vector<std::vector<double>> rows;
    std::vector<std::string> lines = lines_of(text);
    for (std::size_t k = header ? 1 : 0; k < lines.size(); ++k) rows.push_back(parse_line(lines[k]));
    return rows;
}

// Decks for the comparisons: both damping forms, yielding stories, and one
// that stops on a singular effective stiffness after a few steps.
struct NamedCase {
    const char* name;
    std::string deck;
    std::string record;
};

// The order is part of the contract: other tests take front() as the three-story case that runs to
// its end, with three story heights to match, and back() as the one that stops.
std::vector<NamedCase> classic_cases() {
    std::vector<double> shaking;
    for (int k = 1; k <= 400; ++k) shaking.push_back(300 * std::sin(0.05 * k) + 80 * std::cos(0.31 * k));
    // The story has three kinds of element at once, the last two switched on by their flags, so a
    // single deck exercises them together.
    StoryElements mixed = bilinear_story(20000, 2000, 0.004);
    mixed.slip_flag = 1, mixed.slip_k1 = 8000, mixed.slip_k2 = 200, mixed.slip_dy = 0.002;
    mixed.dtri_flag = 1, mixed.dtri_k1 = 9000, mixed.dtri_k2 = 3000, mixed.dtri_k3 = 100;
    mixed.dtri_dc = 0.002, mixed.dtri_dy = 0.006;
    // The effective stiffness is the story stiffness plus this mass term plus a damping term. The
    // third deck has no damping and a second stiffness of -mass_term, so the sum vanishes once the
    // story yields. For mass 2 and interval 0.02 the term is 5.99988 / 0.0004 * 2 = 29999.4; an
    // exact 1/6 would make it 30000 and the sum would not cancel. Mass and interval here must stay
    // those of that deck and record.
    const double mass_term = (1.0 / 0.16667 / (0.02 * 0.02)) * 2;
    // A deck gives either a damping ratio with an empty matrix, or a ratio of 0 with a full
    // matrix: four terms for two stories, one for a single story.
    return {
        {"damping ratio, three yielding stories", deck_text({30, 25, 20}, 0.05, {}, {mixed, mixed, mixed}),
         record_text(0.01, shaking)},
        {"damping matrix", deck_text({10, 8}, 0, {20, -5, -5, 15}, {mixed, bilinear_story(9000, 900, 0.003)}),
         record_text(0.02, shaking)},
        {"singular effective stiffness",
         deck_text({2}, 0, {0.0}, {bilinear_story(3000, -mass_term, 1e-6)}),
         record_text(0.02, std::vector<double>(20, 150.0))},
    };
}

TEST(RunCommand, ClassicHistoryIsTheClassicRunByteForByte) {
    for (const NamedCase& c : classic_cases()) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.write("input.txt", c.deck);
        dir.write("wave.txt", c.record);
        const Outcome classic = dir.run(program);
        const Outcome run = dir.run(program, "run input.txt wave.txt -o out --history classic --integrator classic");
        // The statuses are compared with each other and not with 0, because the last case must
        // stop in both programs alike.
        EXPECT_EQ(run.status, classic.status) << run.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both histories in full.
        EXPECT_TRUE(dir.read("out/output.csv") == classic.csv);
        // The classic message comes first on standard error.
        const std::vector<std::string> classic_err = lines_of(classic.err);
        if (classic.status != 0) {
            // `run` may add lines of its own after the classic message, so its first line is held
            // against the last line of the classic run.
            EXPECT_EQ(lines_of(run.err).front(), classic_err.back());
        }
    }
}

TEST(RunCommand, HistoryColumnsHoldTheClassicFields) {
    for (const NamedCase& c : classic_cases()) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.write("input.txt", c.deck);
        dir.write("wave.txt", c.record);
        const Outcome classic = dir.run(program);
        // The status is not checked here, as the singular case ends with an error and its rows up
        // to the stop are still compared.
        dir.run(program, "run input.txt wave.txt -o out --integrator classic");
        const std::string history = dir.read("out/history.csv");
        const auto expected = rows_of(classic.csv, false);
        const auto rows = rows_of(history, true);
        ASSERT_EQ(rows.size(), expected.size() + 1) << "a row for time 0, then one per line";
        const std::string header = lines_of(history).front();
        EXPECT_EQ(header.substr(0, 9), "time (s),");
        EXPECT_NE(header.back(), ',');
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A row is the time and five columns per story, so 16 columns give n = 3. The division
            // drops a remainder, and the next check catches it: 13 columns give n = 2, which asks
            // for 11.
            const int n = static_cast<int>((rows[r].size() - 1) / 5);
            ASSERT_EQ(rows[r].size(), 1u + 5 * n);
            if (r == 0) {
                // The row for time 0 is the building at rest; the classic output has no such line,
                // hence the shift by one row below.
                for (double v : rows[r]) EXPECT_EQ(v, 0.0);
                continue;
            }
            const std::vector<double>& line = expected[r - 1];
            // Exact equality is right here, since both files are expected to print the same
            // digits, which parse to the same double.
            EXPECT_EQ(rows[r][0], line[0]);
            double below = 0;
            for (int j = 0; j < n; ++j) {
                // The classic line has four columns per story and the history five, with the drift
                // put in before the shear. For the second story (j = 1) the shear is therefore
                // column 10 here and column 8 there.
                EXPECT_EQ(rows[r][1 + 5 * j], line[1 + 4 * j]) << "row " << r;  // acceleration
                EXPECT_EQ(rows[r][2 + 5 * j], line[2 + 4 * j]) << "row " << r;  // velocity
                EXPECT_EQ(rows[r][3 + 5 * j], line[3 + 4 * j]) << "row " << r;  // displacement
                EXPECT_EQ(rows[r][5 + 5 * j], line[4 + 4 * j]) << "row " << r;  // shear
                // The drift: the difference of the floor displacements, to
                // the seven digits of each.
                const double drift = line[3 + 4 * j] - below;
                // Both displacements are already rounded, so the allowance follows their size and
                // not that of the drift: floors at 0.06 and 0.05 allow 1.1e-7 on a drift of 0.01.
                EXPECT_NEAR(rows[r][4 + 5 * j], drift, 1e-6 * (std::abs(line[3 + 4 * j]) + std::abs(below)));
                // Carries this floor up as the base of the next story. It starts at 0 for the
                // ground, so the first drift equals the first displacement.
                below = line[3 + 4 * j];
            }
        }
    }
}

// The linear-acceleration method for one degree of freedom, textbook form,
// with the interval halved and the ground acceleration linear across it.
TEST(RunCommand, SubstepsHalveTheStepOfTheMethod) {
    const double m = 2.0, k = 800.0, c = 1.5, interval = 0.02;
    std::vector<double> record;
    for (int s = 1; s <= 200; ++s) record.push_back(250 * std::sin(0.07 * s) + 40 * std::cos(0.23 * s));
    WorkDir dir;
    // The damping is given as a matrix term and the story is linear, so the hand calculation needs
    // no yielding and no conversion from a ratio.
    dir.write("input.txt", deck_text({m}, 0, {c}, {bilinear_story(k, k, 1e30)}));
    dir.write("wave.txt", record_text(interval, record));
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out --substeps 2 --integrator classic");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto rows = rows_of(dir.read("out/history.csv"), true);
    ASSERT_EQ(rows.size(), record.size() + 1);

    // The hand calculation advances by half an interval, the step that --substeps 2 asks for.
    TextbookSdof sdof{m, k, c, interval / 2};
    double previous = 0;
    for (std::size_t s = 0; s < record.size(); ++s) {
        // The change of ground acceleration over one substep: half the change over the interval,
        // and / 100 brings the record to the unit of the hand calculation. The first value is
        // 56.43, so each of the first two substeps gets 0.282.
        const double dground = (record[s] - previous) / 2 / 100;
        previous = record[s];
        // The history has rows only at the record's own times, so the comparison waits until both
        // halves are done.
        for (int half = 0; half < 2; ++half) sdof.step(dground);
        // In the order of the history columns. The floor acceleration is absolute, relative plus
        // ground, and the displacement stands twice because with one story it is also the drift.
        const std::vector<double> expected = {(s + 1) * interval, sdof.a + sdof.ground, sdof.v, sdof.u, sdof.u,
                                              sdof.shear};
        // The relative part covers the seven printed digits; the small constant keeps values near
        // zero from needing an exact match.
        for (std::size_t f = 0; f < expected.size(); ++f)
            EXPECT_NEAR(rows[s + 1][f], expected[f], 2e-6 * std::abs(expected[f]) + 1e-12)
                << "row " << s + 1 << " column " << f + 1;
    }
}

TEST(RunCommand, OneSubstepAndCsvHistoryGiveTheSameNumbersAsTheDefault) {
    WorkDir dir;
    const NamedCase c = classic_cases().front();
    dir.write("input.txt", c.deck);
    dir.write("wave.txt", c.record);
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o a --integrator classic").status, 0);
    // Spells out what the first run leaves to the defaults, so a change of either default shows up
    // as a difference. --quiet must not alter the files.
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o b --integrator classic --substeps 1 --history csv --quiet").status, 0);
    EXPECT_TRUE(dir.read("a/history.csv") == dir.read("b/history.csv"));
    EXPECT_EQ(dir.read("a/modes.txt"), dir.read("b/modes.txt"));
}

TEST(RunCommand, FreeVibrationAppendsRestingGround) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", record_text(0.01, std::vector<double>(50, 300.0)));
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o out --free-vibration 0.25").status, 0);
    const auto rows = rows_of(dir.read("out/history.csv"), true);
    // One row for time 0, 50 for the record and 0.25 / 0.01 = 25 for the resting ground; the last
    // time is 75 * 0.01 = 0.75 s.
    ASSERT_EQ(rows.size(), 1u + 50 + 25);
    EXPECT_NEAR(rows.back()[0], 0.75, 1e-9);
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    EXPECT_EQ(summary["inputs"]["free_vibration"]["points"], 25);
}

TEST(RunCommand, RecordsBeyondTheClassicCapacityRun) {
    WorkDir dir;
    dir.write("input.txt", deck_text({2}, 0.05, {}, {bilinear_story(800, 80, 0.01)}));
    std::vector<double> values(120000);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = 100 * std::sin(0.01 * k);
    dir.write("wave.txt", record_text(0.005, values));
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out --history none --substeps 1");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    // 120000 record values and the point at time 0.
    EXPECT_EQ(summary["run"]["points_computed"], 120001);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "history.csv"));
}

TEST(RunCommand, FailedAnalysisKeepsItsRowsAndSaysWhy) {
    WorkDir dir;
    const NamedCase c = classic_cases().back();
    dir.write("input.txt", c.deck);
    dir.write("wave.txt", c.record);
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out --integrator classic");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("the effective stiffness is singular at step"), std::string::npos) << outcome.err;
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    EXPECT_EQ(summary["run"]["status"], 3);
    EXPECT_EQ(summary["run"]["completed"], false);
    const int points = summary["run"]["points_computed"];
    // Both counts include the point at time 0, so the history must hold exactly the points the
    // summary reports as computed.
    EXPECT_EQ(rows_of(dir.read("out/history.csv"), true).size(), static_cast<std::size_t>(points));

    // A mass that is not positive: an input error at its line, nothing written.
    dir.write("input.txt", deck_text({5, -1}, 0.05, {}, {bilinear_story(800, 80, 0.01), bilinear_story(800, 80, 0.01)}));
    const Outcome modal = dir.run(program, "run input.txt wave.txt -o modal");
    EXPECT_EQ(modal.status, 1);
    EXPECT_NE(modal.err.find("input.txt:4: the mass of story 2 must be positive, found -1"), std::string::npos)
        << modal.err;
    EXPECT_FALSE(fs::exists(dir.path() / "modal"));
}

TEST(RunCommand, InputErrorsWriteNothing) {
    WorkDir dir;
    dir.write("input.txt", "deck\n2\nmasses\n1.0 x\n");
    dir.write("wave.txt", record_text(0.01, {1.0}));
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("input.txt:4:"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out"));

    // The deck is now valid, so only the negative interval of the record can cause the refusal.
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", record_text(-0.01, {1.0}));
    const Outcome interval = dir.run(program, "run input.txt wave.txt -o out");
    EXPECT_EQ(interval.status, 1);
    EXPECT_NE(interval.err.find("interval must be positive"), std::string::npos) << interval.err;
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

// The demands against the history of the same run: every peak is the
// largest magnitude of its column, at the first row that reaches it, to the
// seven digits of the history; the residual drift is the last row's.
TEST(RunDemands, PeaksAndResidualsAreThoseOfTheHistory) {
    WorkDir dir;
    const NamedCase c = classic_cases().front();
    dir.write("input.txt", c.deck);
    dir.write("wave.txt", c.record);
    // The heights are needed for the drift ratios and for the drift columns of edp.csv checked at
    // the end.
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out --story-heights 4,3.5,3.5 --integrator classic");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("ductility"), std::string::npos) << "the table on standard output";
    const auto rows = rows_of(dir.read("out/history.csv"), true);
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    const auto& demands = summary["demands"];
    EXPECT_EQ(demands["complete"], true);

    auto peak_of = [&rows](std::size_t column) {
        double peak = 0, time = 0;
        for (const auto& row : rows) {
            // The strict comparison keeps the earliest row that reaches the peak, and a column of
            // zeros gives peak 0 at time 0.
            if (std::abs(row[column]) > peak) peak = std::abs(row[column]), time = row[0];
        }
        return std::pair{peak, time};
    };
    auto expect_peak = [&](std::size_t column, const nlohmann::json& value, const nlohmann::json& time) {
        const auto [peak, when] = peak_of(column);
        EXPECT_NEAR(value.get<double>(), peak, 1e-6 * peak) << "column " << column;
        // Two points may tie at seven digits: the time must be one of them.
        if (std::abs(time.get<double>() - when) > 1e-9) {
            bool tie = false;
            for (const auto& row : rows)
                if (std::abs(row[0] - time.get<double>()) < 1e-9) tie = std::abs(std::abs(row[column]) - peak) <= 1e-6 * peak;
            EXPECT_TRUE(tie) << "column " << column << ": " << time << " against " << when;
        }
    };
    const double heights[] = {4, 3.5, 3.5};
    for (int j = 0; j < 3; ++j) {
        const auto& story = demands["stories"][j];
        const auto& floor = demands["floors"][j];
        // Five columns per story after the time: the first three belong to the floor, the last two
        // to the story below it. For j = 1 the drift is column 9.
        expect_peak(1 + 5 * j, floor["peak_acceleration"], floor["peak_acceleration_time"]);
        expect_peak(2 + 5 * j, floor["peak_velocity"], floor["peak_velocity_time"]);
        expect_peak(3 + 5 * j, floor["peak_displacement"], floor["peak_displacement_time"]);
        expect_peak(4 + 5 * j, story["peak_drift"], story["peak_drift_time"]);
        expect_peak(5 + 5 * j, story["peak_shear"], story["peak_shear_time"]);
        // The residual keeps its sign, unlike the peaks, so it is compared with the last row as it
        // stands.
        const double residual = rows.back()[4 + 5 * j];
        EXPECT_NEAR(story["residual_drift"].get<double>(), residual, 1e-6 * std::abs(residual));
        // Both numbers come from the summary at full precision, so the tolerance is far tighter
        // than for the history. A drift of 0.02 over the first height of 4 gives 0.005.
        EXPECT_NEAR(story["peak_drift_ratio"].get<double>(), story["peak_drift"].get<double>() / heights[j], 1e-15);
    }

    // edp.csv holds the same numbers under the SimCenter names.
    const std::vector<std::string> edp = lines_of(dir.read("out/edp.csv"));
    ASSERT_EQ(edp.size(), 2u);
    EXPECT_EQ(edp[0].substr(0, 10), "1-PFA-0-1,");
    // The commas make the name match as a whole column; the next check leaves out the one at the
    // end, so that column may be the last.
    EXPECT_NE(edp[0].find(",1-PID-3-1,"), std::string::npos);
    EXPECT_NE(edp[0].find(",1-RID-3-1"), std::string::npos);
}

TEST(RunDemands, WithoutHeightsTheRatiosAreMissingAndSaidSo) {
    WorkDir dir;
    const NamedCase c = classic_cases().front();
    dir.write("input.txt", c.deck);
    dir.write("wave.txt", c.record);
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o out -q").status, 0);
    // edp.csv is still written, only without its drift columns; the summary gives the reason as
    // text and the ratio as null.
    EXPECT_EQ(dir.read("out/edp.csv").find("PID"), std::string::npos);
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    EXPECT_TRUE(summary["demands"]["edp_missing"].is_string());
    EXPECT_TRUE(summary["demands"]["stories"][0]["peak_drift_ratio"].is_null());

    // Heights that do not fit the deck are refused before anything runs.
    const Outcome wrong = dir.run(program, "run input.txt wave.txt -o other --story-heights 3,3");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("3 stories but 2 story heights"), std::string::npos) << wrong.err;
    EXPECT_FALSE(fs::exists(dir.path() / "other"));
}

TEST(RunDemands, StoppedAnalysisKeepsItsDemandsUpToTheStop) {
    WorkDir dir;
    // The limit of 1e-6 takes the story onto its falling branch even under this tiny record. The
    // mass term, about 60000 for mass 1 and 0.01 s, outweighs -100, so the effective stiffness is
    // not singular; the analysis stops on the negative tangent itself, a different stop from that
    // of classic_cases.
    dir.write("input.txt", deck_text({1.0}, 0.05, {}, {bilinear_story(1000, -100, 1e-6)}));
    dir.write("wave.txt", record_text(0.01, {1.0, 2.0, 3.0}));
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out --story-height 3 --integrator classic");
    EXPECT_EQ(outcome.status, 3);
    EXPECT_NE(outcome.err.find("tangent stiffness of story 1 is negative"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("stopped early"), std::string::npos) << outcome.out;
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    EXPECT_EQ(summary["demands"]["complete"], false);
    EXPECT_TRUE(fs::exists(dir.path() / "out" / "edp.csv"));
}

TEST(RunCommand, UsageErrorsAndHelp) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", record_text(0.01, {1.0}));
    struct Usage {
        const char* arguments;
        int status;
    };
    const Usage cases[] = {
        {"run input.txt wave.txt --substeps 0", 2},
        {"run input.txt wave.txt --substeps two", 2},
        {"run input.txt wave.txt --free-vibration -1", 2},
        {"run input.txt wave.txt --history xml", 2},
        {"run input.txt wave.txt --story-height 0", 2},
        {"run input.txt wave.txt --story-height 3 --story-heights 3", 2},
        {"run input.txt wave.txt --no-such-option", 2},
        {"run input.txt wave.txt -o ''", 2},
        {"run input.txt", 2},
        {"walk input.txt wave.txt", 2},
        {"--help", 0},
        {"run --help", 0},
        {"--version", 0},
    };
    for (const Usage& c : cases) {
        const Outcome outcome = dir.run(program, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        // Usage errors speak on standard error, while help and version go to standard output.
        if (c.status == 2) {
            EXPECT_FALSE(outcome.err.empty()) << c.arguments;
        } else {
            EXPECT_FALSE(outcome.out.empty()) << c.arguments;
        }
    }
    // No case names an output folder, so this is where a wrongly accepted run would show.
    EXPECT_FALSE(fs::exists(dir.path() / "shearsim-out"));
    EXPECT_EQ(dir.run(program, "--version").out, std::string("shearsim ") + SHEARSIM_VERSION + "\n");
}

// A number option that is not finite or lies beyond what the analysis can
// take is a usage error on every command, named in a short message.
TEST(RunCommand, OptionValuesOutsideTheirRangeAreUsageErrors) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", record_text(0.01, {1.0, 2.0}));
    struct Case {
        const char* arguments;
        const char* option;
    };
    // The values cover not-a-number, infinities, numbers too large for a double such as 1e999, and
    // finite ones out of range. The last case names a plan that is never written: status 2 with
    // --jobs in the message shows that the option is judged before the missing file.
    const Case cases[] = {
        {"run input.txt wave.txt --scale nan", "--scale"},
        {"run input.txt wave.txt --scale inf", "--scale"},
        {"run input.txt wave.txt --scale -1", "--scale"},
        {"run input.txt wave.txt --scale 1e999", "--scale"},
        {"run input.txt wave.txt --pga nan", "--pga"},
        {"run input.txt wave.txt --pga -inf", "--pga"},
        {"run input.txt wave.txt --story-height nan", "--story-height"},
        {"run input.txt wave.txt --story-height inf", "--story-height"},
        {"run input.txt wave.txt --story-heights 3,nan", "--story-heights"},
        {"run input.txt wave.txt --dt nan", "--dt"},
        {"run input.txt wave.txt --dt 1e-320", "--dt"},
        {"run input.txt wave.txt --dt 1e300", "--dt"},
        {"run input.txt wave.txt --free-vibration nan", "--free-vibration"},
        {"run input.txt wave.txt --free-vibration inf", "--free-vibration"},
        {"run input.txt wave.txt --free-vibration 2e17", "--free-vibration"},
        {"run input.txt wave.txt --free-vibration 2.1e7", "--free-vibration"},
        {"run input.txt wave.txt --substeps 1000001", "--substeps"},
        {"run input.txt wave.txt --sa T1:nan", "--sa"},
        {"run input.txt wave.txt --sa nan:0.5", "--sa"},
        {"run input.txt wave.txt --beta nan", "--beta"},
        {"spectrum wave.txt --damping nan", "--damping"},
        {"spectrum wave.txt --damping 1", "--damping"},
        {"spectrum wave.txt --dt inf", "--dt"},
        {"spectrum wave.txt --periods nan:10:10", "--periods"},
        {"spectrum wave.txt --periods 0.1,nan", "--periods"},
        {"spectrum wave.txt --periods 0.01:10:2000000000", "--periods"},
        {"campaign plan.toml --jobs 1e300", "--jobs"},
    };
    for (const Case& c : cases) {
        // Every case gets the same output folder, so the check below applies to all commands
        // alike, and a folder left by one case would fail the later ones too.
        const Outcome outcome = dir.run(program, std::string(c.arguments) + " -o out");
        EXPECT_EQ(outcome.status, 2) << c.arguments << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.option), std::string::npos) << c.arguments << "\n" << outcome.err;
        // The bounds as short numbers, not the 309 digits of the largest double.
        EXPECT_LT(outcome.err.size(), 300u) << c.arguments << "\n" << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << c.arguments;
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.arguments;
    }
}

}  // namespace
}  // namespace shearsim::testing
