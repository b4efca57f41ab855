// Plans as written by hand: what is read from them, and every fault refused
// with the line that holds it. The IDA search on curves whose collapse
// intensity is known. The batch script's quoting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "campaign/ida.h"
#include "campaign/plan.h"
#include "campaign/slurm.h"
#include "common/shearsim.h"

namespace shearsim {
namespace {

TEST(Plan, ReadsEveryKey) {
    const Plan plan = parse_plan(R"(# a study
decks = ["a.txt", "b/*.txt"]
story_heights = [4.0, 3.5]
records = ["gm/*.AT2", { path = "t.csv", format = "table", units = "g", dt = 0.02 }]
units = "cm/s2"
substeps = 4
free_vibration = 5
history = "csv"
damping = "rayleigh:T1,0.2"
[ida]
measure = "pga"
start = 0.1
step = 0.05
step_growth = 1.25
collapse_drift_ratio = 0.08
precision = 0.01
max_runs = 12
mce_intensity = 0.45
)",
                                 "p.toml");
    ASSERT_EQ(plan.decks.size(), 2u);
    // A glob is kept as it was written; parsing does not expand it, so two entries stay two
    // whatever files exist. The line kept beside each pattern is that of its entry.
    EXPECT_EQ(plan.decks[1].pattern, "b/*.txt");
    EXPECT_EQ(plan.decks[1].line, 2);
    EXPECT_EQ(plan.story_heights, (std::vector<double>{4.0, 3.5}));
    // A list of heights is one per story, so the flag stays false; the single 'story_height' of
    // the next test sets it.
    EXPECT_FALSE(plan.uniform_height);
    ASSERT_EQ(plan.records.size(), 2u);
    // A record given as a bare string has no options of its own: its format is left to be detected
    // and its units come from the plan's 'units', here cm/s2.
    EXPECT_EQ(plan.records[0].options.format, RecordFormat::automatic);
    EXPECT_EQ(plan.records[0].options.units, AccelerationUnit::cm_s2);
    EXPECT_EQ(plan.records[1].path.pattern, "t.csv");
    EXPECT_EQ(plan.records[1].options.format, RecordFormat::table);
    // The units of a record's own table win over the plan-wide ones: "g" here although the plan
    // says "cm/s2".
    EXPECT_EQ(plan.records[1].options.units, AccelerationUnit::g);
    EXPECT_EQ(plan.records[1].options.dt, 0.02);
    EXPECT_EQ(plan.substeps, 4);
    EXPECT_EQ(plan.free_vibration, 5.0);
    EXPECT_EQ(plan.history, HistoryKind::csv);
    // A plan carries one kind of analysis, so with [ida] read the stripes must be empty.
    EXPECT_FALSE(plan.stripes.has_value());
    ASSERT_TRUE(plan.ida.has_value());
    EXPECT_EQ(plan.ida->measure, Measure::pga);
    EXPECT_EQ(plan.ida->step_growth, 1.25);
    EXPECT_EQ(plan.ida->collapse_drift_ratio, 0.08);
    EXPECT_EQ(plan.ida->max_runs, 12);
    EXPECT_EQ(plan.ida->mce_intensity, 0.45);
    // The text has no 'integrator' key, so this is the default. It is also the one integrator that
    // accepts the 'damping' key the text gives.
    EXPECT_EQ(plan.integrator, IntegratorKind::equilibrium);
    // "rayleigh:T1,0.2" is split at the comma. The word T1 is stored as 0.0, which therefore
    // stands as a marker and not as a number somebody wrote, while the second part is read as 0.2.
    EXPECT_EQ(plan.damping.form, DampingForm::rayleigh);
    EXPECT_EQ(plan.damping.ta, 0.0);  // T1
    EXPECT_EQ(plan.damping.tb, 0.2);
    EXPECT_EQ(plan.analysis_line, 10);
}

// Both plans give little beyond the keys that are required, so the other values checked come from
// the parser's defaults. They also show that 'records' takes a bare string as well as a list.
TEST(Plan, DefaultsOfStripesAndIda) {
    const Plan stripes = parse_plan("deck = 'd'\nrecords = 'r'\n[stripes]\nvalues = [1, 0.5]\n", "p");
    EXPECT_EQ(stripes.stripes->measure, Measure::scale);
    // The values stay in the order written, 1 before 0.5; parsing does not sort them.
    EXPECT_EQ(stripes.stripes->values, (std::vector<double>{1, 0.5}));
    EXPECT_EQ(stripes.history, HistoryKind::none);
    // Stripes are accepted without any story height, and the list is then left empty.
    EXPECT_TRUE(stripes.story_heights.empty());

    const Plan ida = parse_plan("deck = 'd'\nstory_height = 3\nrecords = ['r']\n[ida]\nmeasure = 'sa_t1'\n"
                                "start = 0.1\nstep = 0.1\nprecision = 0.01\n",
                                "p");
    // One 'story_height' stands for all stories, so the flag is what tells it from a list holding
    // a single height.
    EXPECT_TRUE(ida.uniform_height);
    EXPECT_EQ(ida.ida->collapse_drift_ratio, 0.10);
    EXPECT_EQ(ida.ida->max_runs, 20);
    EXPECT_EQ(ida.ida->step_growth, 1.0);
    EXPECT_EQ(ida.ida->mce_intensity, 0.0);  // none: no margin ratio
}

// Model files go under 'model' or 'models' as decks under 'deck' or 'decks'
// (each key takes either kind); an IDA without the plan's story heights is
// read, its models' heights being checked once they are loaded.
TEST(Plan, ModelKeysNameTheBuildings) {
    struct Case {
        const char* text;
        std::vector<std::string> patterns;
        const char* word;
    };
    const char* stripes = "records = 'r'\n[stripes]\nvalues = [1]\n";
    const Case cases[] = {
        {"model = 'm.toml'\n", {"m.toml"}, "model"},
        {"models = ['a.toml', 'b/*.toml']\n", {"a.toml", "b/*.toml"}, "model"},
        {"models = 'b/*.toml'\n", {"b/*.toml"}, "model"},
        {"deck = 'm.toml'\n", {"m.toml"}, "deck"},
        {"decks = ['a.txt', 'm.toml']\n", {"a.txt", "m.toml"}, "deck"},
    };
    for (const Case& c : cases) {
        // The word follows the key and not the file's extension: 'm.toml' under 'deck' still gives
        // "deck", and 'models' gives "model" even when its value is one glob. Whatever the key,
        // the patterns land in the same list, in the order written.
        const Plan plan = parse_plan(std::string(c.text) + stripes, "p.toml");
        ASSERT_EQ(plan.decks.size(), c.patterns.size()) << c.text;
        for (std::size_t i = 0; i < c.patterns.size(); ++i) EXPECT_EQ(plan.decks[i].pattern, c.patterns[i]) << c.text;
        EXPECT_EQ(plan.decks[0].line, 1);
        EXPECT_EQ(plan.building_word, c.word) << c.text;
    }
    const Plan ida = parse_plan("model = 'm.toml'\nrecords = ['r']\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
                                "precision = 0.1\n",
                                "p.toml");
    EXPECT_TRUE(ida.story_heights.empty());
    ASSERT_TRUE(ida.ida.has_value());
    EXPECT_EQ(ida.analysis_line, 3);
}

// A message ending in a space is only the beginning of the expected one; the loop over the faults
// then compares no further than that.
struct PlanFault {
    const char* text;
    const char* message;  // the whole message: plan name, line, what
};

// Each text should hold a single fault, since parsing stops with one message, and a second fault
// could be the one reported.
TEST(Plan, FaultsAreRefusedWithTheirLine) {
    const PlanFault faults[] = {
        {"deck = 'd'\nrecords = ['r']\nspeed = 3\n[stripes]\nvalues = [1]\n", "p.toml:3: unknown key 'speed'"},
        {"deck = 'd'\nrecords = ['r']\n[stripes]\nvalues = [1]\nmesure = 'pga'\n",
         "p.toml:5: unknown key 'mesure' in [stripes]"},
        {"deck = 'd'\nrecords = ['r']\n[stripes]\nvalues = [1\n", "p.toml:4: "},
        // Faults that once stopped the TOML parser itself.
        {"deck = 'd'\nrecords = ['r']\n[\n", "p.toml:3: "},
        {"deck = 'd'\nrecords = ['r']\n[ # stripes\n", "p.toml:3: "},
        {"deck = 'd'\nstory_height = 3\xc3\xa9\n", "p.toml:2: "},
        {"deck = 'd'\nstory_height = 3\xef\xbb\xbd.5\n", "p.toml:2: "},
        {"deck = 'd'\nrecords = ['r']\n[\x01stripes]\nvalues = [1]\n",
         "p.toml:3: control character 0x01 (a plan is text)"},
        {"records = ['r']\n[stripes]\nvalues = [1]\n",
         "p.toml:1: the plan names no building: give 'deck' or 'model' (a file), or 'decks' or 'models' (a list or "
         "glob)"},
        {"deck = 'd'\ndecks = ['e']\nrecords = ['r']\n[stripes]\nvalues = [1]\n",
         "p.toml:2: give either 'deck' or 'decks', not both"},
        {"deck = 'd'\nmodel = 'm.toml'\nrecords = ['r']\n[stripes]\nvalues = [1]\n",
         "p.toml:2: give either 'deck' or 'model', not both"},
        {"models = ['m.toml']\nrecords = ['r']\nmodel = 'n.toml'\n[stripes]\nvalues = [1]\n",
         "p.toml:3: give either 'models' or 'model', not both"},
        {"decks = ['d']\nrecords = ['r']\nmodels = ['m.toml']\n[stripes]\nvalues = [1]\n",
         "p.toml:3: give either 'decks' or 'models', not both"},
        {"model = 3\nrecords = ['r']\n[stripes]\nvalues = [1]\n", "p.toml:1: 'model' must be a string"},
        {"models = []\nrecords = ['r']\n[stripes]\nvalues = [1]\n", "p.toml:1: 'models' must name at least one file"},
        {"models = ['']\nrecords = ['r']\n[stripes]\nvalues = [1]\n", "p.toml:1: 'models' holds an empty file name"},
        {"models = { path = 'm.toml' }\nrecords = ['r']\n[stripes]\nvalues = [1]\n",
         "p.toml:1: 'models' must be a string or an array of strings"},
        {"deck = 'd'\nrecords = []\n[stripes]\nvalues = [1]\n", "p.toml:2: 'records' must name at least one file"},
        {"deck = 'd'\nrecords = [{ file = 'r' }]\n[stripes]\nvalues = [1]\n",
         "p.toml:2: unknown key 'file' in a record entry"},
        {"deck = 'd'\nrecords = [{ path = 'r', format = 'mp3' }]\n[stripes]\nvalues = [1]\n",
         "p.toml:2: 'format' must be one of auto, wave, at2, smc, table"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = -3\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'story_height' must be positive, found -3"},
        {"deck = 'd'\nrecords = ['r']\n", "p.toml:1: the plan asks for no analysis: add [stripes] or [ida]"},
        {"deck = 'd'\nrecords = ['r']\n[stripes]\nmeasure = 'sa'\nvalues = [1]\n",
         "p.toml:4: 'measure' must be \"scale\", \"pga\" or \"sa_t1\", found \"sa\""},
        {"deck = 'd'\nrecords = ['r']\n[stripes]\nvalues = [1,\n 2,\n 1]\n", "p.toml:6: 'values' holds 1 twice"},
        {"deck = 'd'\nrecords = ['r']\n[stripes]\nvalues = ['1']\n", "p.toml:4: 'values' must be a number"},
        {"deck = 'd'\nrecords = ['r']\nsubsteps = 0\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'substeps' must be from 1 to 1000000"},
        {"deck = 'd'\nrecords = ['r']\nfree_vibration = nan\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'free_vibration' must be a finite number"},
        {"deck = 'd'\nrecords = ['r']\nfree_vibration = 2e17\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'free_vibration' must be at most 1e+06 s, found 2e+17"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = inf\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'story_height' must be a finite number"},
        {"deck = 'd'\nrecords = [{ path = 'r', dt = 1e-320 }]\n[stripes]\nvalues = [1]\n",
         "p.toml:2: 'dt' must be from 1e-06 to 1000 s, found 9.99989e-321"},
        {"deck = 'd'\nrecords = ['r']\n[stripes]\nvalues = [nan]\n", "p.toml:4: 'values' must be a finite number"},
        {"deck = 'd'\nrecords = ['r']\nintegrator = 'implicit'\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'integrator' must be \"equilibrium\", \"exact\" or \"classic\""},
        {"deck = 'd'\nrecords = ['r']\ndamping = 'rayleigh:1'\n[stripes]\nvalues = [1]\n",
         "p.toml:3: 'damping' must be \"deck\", \"initial\", \"tangent\" or \"rayleigh:TA,TB\""},
        {"deck = 'd'\nrecords = ['r']\nintegrator = 'classic'\ndamping = 'initial'\n[stripes]\nvalues = [1]\n",
         "p.toml:4: 'damping' belongs to the equilibrium integrator"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nprecision = 0.1\n",
         "p.toml:4: [ida] needs 'step'"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\ncollapse_drift_ratio = 0\n",
         "p.toml:9: 'collapse_drift_ratio' must be positive, found 0"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\nmax_runs = 0\n",
         "p.toml:9: 'max_runs' must be from 1 to 100000"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\nmce_intensity = 0\n",
         "p.toml:9: 'mce_intensity' must be positive, found 0"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\nmce_intensity = -0.5\n",
         "p.toml:9: 'mce_intensity' must be positive, found -0.5"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\nmce_intensity = '1.5'\n",
         "p.toml:9: 'mce_intensity' must be a number"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\nmce_intensity = nan\n",
         "p.toml:9: 'mce_intensity' must be a finite number"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[stripes]\nvalues = [1]\nmce_intensity = 1\n",
         "p.toml:6: unknown key 'mce_intensity' in [stripes]"},
        {"deck = 'd'\nrecords = ['r']\nstory_height = 3\n[stripes]\nvalues = [1]\n[ida]\nmeasure = 'scale'\n",
         "p.toml:6: give either [stripes] or [ida], not both"},
    };
    for (const PlanFault& fault : faults) {
        try {
            parse_plan(fault.text, "p.toml");
            // Reached only when parsing returned, that is, when the faulty plan was accepted. The
            // failure is recorded without leaving the loop, so the remaining faults are still
            // tried.
            ADD_FAILURE() << "accepted:\n" << fault.text;
        } catch (const RunStopped& stop) {
            EXPECT_EQ(stop.status, status_input_error);
            // Cutting the message to the length of the expected text makes this a comparison of
            // beginnings, which holds for both kinds of entry.
            EXPECT_EQ(stop.message.substr(0, std::string(fault.message).size()), fault.message) << fault.text;
            // For syntax errors the expected text stops after "p.toml:4: ", so the plan's name and
            // the line are pinned but the wording is not. The other entries must match to the last
            // character.
            if (std::string(fault.message).back() != ' ') {
                EXPECT_EQ(stop.message, fault.message);
            }
        }
    }
}

// A curve that collapses from `capacity` on: the drift ratio grows with the
// intensity as an elastic-perfectly-plastic oscillator's would.
struct SteppedCurve {
    // The intensity from which the curve collapses, that value included. It must not be zero, as
    // the drift ratio is divided by it.
    double capacity;
    // Counts the calls, to be compared with the points the search reports. It counts on the
    // caller's object only if the curve is passed by reference.
    int runs = 0;
    IdaPoint operator()(double value) {
        ++runs;
        IdaPoint p;
        // The ratio reaches the limit of 0.1 just when the intensity reaches the capacity: with a
        // capacity of 1.234, an intensity of 0.617 gives 0.05 and stands, and 1.234 gives 0.1 and
        // collapses.
        p.max_drift_ratio = 0.1 * value / capacity;
        p.collapse = is_collapse(0, p.max_drift_ratio, 0.1, false);
        return p;
    }
};

TEST(Ida, BracketsTheCollapseIntensityWithinThePrecision) {
    struct Case {
        double capacity, start, step, growth, precision;
        int max_runs;
    };
    // In the first case the hunt stands at 0.1 to 1.2 and collapses at 1.3, its 13th run. The gap
    // of 0.1 then needs four halvings to fall below 0.01 (0.00625), so 17 runs are enough and the
    // limit of 40 is not met. In the last case the hunt collapses at 3.0 itself, and halving the
    // gap from 2.5 moves only its lower end.
    const Case cases[] = {
        {1.234, 0.1, 0.1, 1.0, 0.01, 40},   // hunt of 13 steps, then bisection
        {1.234, 0.1, 0.1, 1.5, 0.001, 40},  // growing steps overshoot further; more bisection
        {0.05, 0.1, 0.1, 1.0, 0.001, 40},   // the first run collapses: the gap is from 0
        {3.0, 0.5, 0.5, 1.0, 0.01, 40},     // the capacity on a hunt value: that value is collapse
    };
    for (const Case& c : cases) {
        IdaSettings ida;
        ida.start = c.start;
        ida.step = c.step;
        ida.step_growth = c.growth;
        ida.precision = c.precision;
        ida.max_runs = c.max_runs;
        SteppedCurve curve{c.capacity};
        // std::ref keeps the search working on this very object; a copy would take the count of
        // runs with it and leave curve.runs at 0.
        const IdaCurve result = trace_ida(ida, std::ref(curve));
        EXPECT_EQ(result.outcome, IdaOutcome::converged) << c.capacity;
        // The two ends are compared differently because the capacity itself collapses: the highest
        // standing value must lie strictly below it, while the lowest collapsing one may equal it,
        // as in the case of 3.0.
        EXPECT_LT(result.collapse_value, c.capacity);
        EXPECT_GE(result.collapse_bound, c.capacity);
        EXPECT_LT(result.collapse_bound - result.collapse_value, c.precision);
        // Every run shows up as one point, those of the hunt and those of the bisection alike, so
        // none is dropped or run unrecorded.
        EXPECT_EQ(static_cast<int>(result.points.size()), curve.runs);
    }
}

TEST(Ida, StopsAtTheRunLimit) {
    IdaSettings ida;
    ida.start = 0.1;
    ida.step = 0.1;
    // So fine a precision cannot be reached in five runs, which leaves the run limit as what ends
    // both searches below.
    ida.precision = 1e-6;
    ida.max_runs = 5;
    // With a capacity of 100 the five runs at 0.1 to 0.5 reach a drift ratio of 0.0005 at most, so
    // the hunt ends without having met a collapse.
    SteppedCurve never{100};
    const IdaCurve hunt = trace_ida(ida, std::ref(never));
    EXPECT_EQ(hunt.outcome, IdaOutcome::no_collapse);
    // An assertion that ends the test, because the next check reads the third point.
    ASSERT_EQ(hunt.points.size(), 5u);
    // Hunt values read as written: 0.1 + 0.2 is 0.3.
    EXPECT_EQ(hunt.points[2].value, 0.3);
    // Without a collapse this holds the highest intensity the building stood, here the fifth and
    // last hunt value.
    EXPECT_EQ(hunt.collapse_value, 0.5);

    // The runs at 0.1 and 0.2 stand and the one at 0.3 collapses, which leaves two for closing the
    // gap. Two halvings bring it from 0.1 to 0.025, far above the precision: a collapse was found
    // but not narrowed down, hence a different outcome from the hunt above.
    SteppedCurve early{0.25};
    const IdaCurve fill = trace_ida(ida, std::ref(early));
    EXPECT_EQ(fill.outcome, IdaOutcome::run_limit);
    EXPECT_EQ(fill.points.size(), 5u);
}

TEST(Ida, NumericalFailureIsCollapse) {
    // The status decides by itself: a drift ratio of 0.01, well under the limit, does not save a
    // run that failed numerically.
    EXPECT_TRUE(is_collapse(status_numerical_failure, 0.01, 0.1, false));
    // Reaching the limit exactly is already collapse.
    EXPECT_TRUE(is_collapse(0, 0.1, 0.1, false));
    // NaN compares false with every number, so a plain "ratio >= limit" would take this run for
    // one that stood; it has to be caught on purpose.
    EXPECT_TRUE(is_collapse(0, NAN, 0.1, false));
    EXPECT_FALSE(is_collapse(0, 0.0999, 0.1, false));
}

// A run that saw a story pass its imk spring's ultimate drift collapsed,
// whatever its drift ratio.
TEST(Ida, TheRunsOwnCollapseIsCollapse) {
    EXPECT_TRUE(is_collapse(0, 0.02, 0.1, true));
    EXPECT_TRUE(is_collapse(0, 0.0, 0.1, true));
    EXPECT_TRUE(is_collapse(status_numerical_failure, 0.02, 0.1, true));
}

// Each collapse names its cause: the analysis stopped, the collapse drift
// ratio reached, or (below that ratio) a story past its imk spring's
// ultimate drift; a run without collapse names none.
TEST(Ida, CollapseReasons) {
    struct Case {
        int status;
        double max_drift_ratio;
        bool collapsed;
        const char* reason;
    };
    // The causes are tried in a fixed order. A status other than 0 comes first, whatever the drift
    // ratio; then the ratio, which wins over the run's own collapse flag (0.12 with the flag set
    // is "drift ratio"); the flag is named only when the ratio is below the limit. A numerical
    // failure is worded "stopped" and another error "failed".
    const Case cases[] = {
        {0, 0.05, false, ""},
        {0, 0.10, false, "drift ratio"},
        {0, 0.12, true, "drift ratio"},
        {0, 0.05, true, "ultimate drift"},
        {status_numerical_failure, 0.03, false, "analysis stopped (status 3)"},
        {status_numerical_failure, NAN, false, "analysis stopped (status 3)"},
        {status_input_error, NAN, false, "analysis failed (status 1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(collapse_reason(c.status, c.max_drift_ratio, 0.1, c.collapsed), c.reason)
            << c.status << " " << c.max_drift_ratio << " " << c.collapsed;
        // The two functions must agree: a reason is given exactly when the run counts as collapse.
        // A change to one of them that the other does not follow fails here.
        EXPECT_EQ(is_collapse(c.status, c.max_drift_ratio, 0.1, c.collapsed), *c.reason != '\0');
    }
}

TEST(Slurm, ScriptQuotesEveryPath) {
    EXPECT_EQ(shell_quote("plain"), "'plain'");
    // Nothing can be escaped inside single quotes, so the apostrophe closes the quoted text, is
    // written as \' and opens it again. The $(...) needs no change, as the shell does not expand
    // it there.
    EXPECT_EQ(shell_quote("it's $(rm -rf /)"), "'it'\\''s $(rm -rf /)'");
    EXPECT_TRUE(plain_option("--comment=a b 'c' $(d)"));
    // Blanks, quotes and $ are accepted, but a line break is not: the options are also written
    // into a comment line of the script, and what follows the break would become a line of its
    // own.
    EXPECT_FALSE(plain_option("--comment=a\nrm -rf /"));

    SlurmJob job;
    job.program = "/opt/shear sim/shearsim";
    job.plan = "/data/it's.toml";
    job.out_dir = "/data/out";
    job.array_size = 3;
    job.sbatch_options = {"--comment=$(reboot)"};
    const std::string script = sbatch_script(job);
    // The array counts from 1, so that a task's number can serve directly as the first part of
    // "--shard k/3".
    EXPECT_NE(script.find("#SBATCH --array=1-3\n"), std::string::npos);
    // The paths are in single quotes and taken literally, while the Slurm variables are in double
    // quotes because the shell must expand them when the task runs. Without SLURM_CPUS_PER_TASK
    // the job count falls back to 1.
    EXPECT_NE(script.find("exec '/opt/shear sim/shearsim' campaign '/data/it'\\''s.toml' -o '/data/out' --shard "
                          "\"${SLURM_ARRAY_TASK_ID}/3\" --jobs \"${SLURM_CPUS_PER_TASK:-1}\"\n"),
              std::string::npos);
    // The further options appear once, quoted, in a comment line.
    const std::size_t at = script.find("'--comment=$(reboot)'");
    ASSERT_NE(at, std::string::npos);
    // The opening quote and "--comment=" take 11 characters, so the text is expected 11 after the
    // start. The first and the last occurrence being at that same place shows there is only one.
    EXPECT_EQ(script.find("$(reboot)"), at + 11);
    EXPECT_EQ(script.rfind("$(reboot)"), at + 11);
    // Steps back to the line break before the option and looks at how that line begins, to see
    // that the shell reads it as a comment.
    EXPECT_EQ(script.substr(script.rfind('\n', at) + 1, 4), "#   ");
    const std::vector<std::string> arguments = sbatch_arguments(job, "/data/out/campaign.sbatch");
    // These are separate arguments and not shell text, so the option appears without quotes. The
    // script comes last, since sbatch hands whatever follows it to the script. Slurm replaces %A
    // with the array's job id and %a with the task's number.
    EXPECT_EQ(arguments, (std::vector<std::string>{"sbatch", "--output=/data/out/slurm/task-%A_%a.out",
                                                   "--comment=$(reboot)", "/data/out/campaign.sbatch"}));
    job.out_dir = "/data/100%";
    // A % in the folder's name is doubled, or sbatch would read it as the start of a pattern like
    // %A; the patterns meant for sbatch stay single.
    EXPECT_EQ(sbatch_arguments(job, "s")[1], "--output=/data/100%%/slurm/task-%A_%a.out");
}

}  // namespace
}  // namespace shearsim
