// `shearsim campaign` end to end: the real binary in temporary folders on
// generated decks and records. The results table against single runs, the
// same files whatever the parallelism or the parts, resumption after a
// kill, an IDA whose collapse intensity is known, the Slurm script, and the
// refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;

// A record in the classic format: a decaying sum of two sines, cm/s^2.
std::string wave(int points, double period, double amplitude) {
    std::vector<double> values;
    for (int k = 1; k <= points; ++k) {
        const double t = k * 0.01;
        values.push_back(amplitude * std::exp(-0.05 * t) *
                         (std::sin(2 * M_PI * t / period) + 0.5 * std::sin(2 * M_PI * t / (0.37 * period) + 1)));
    }
    return record_text(0.01, values);
}

// Three stories that yield under the stronger scales.
std::string frame3() {
    return deck_text({40, 40, 30}, 0.05, {},
                     {bilinear_story(60000, 3000, 0.01), bilinear_story(50000, 2500, 0.01),
                      bilinear_story(35000, 1750, 0.01)});
}

// A folder with the frame, two records and a plan of 2 records x 3 scales.
void write_study(const WorkDir& dir, int points = 1500) {
    fs::create_directories(dir.path() / "gm");
    dir.write("frame.txt", frame3());
    dir.write("gm/a.txt", wave(points, 0.6, 150));
    dir.write("gm/b.txt", wave(points, 0.9, 120));
    dir.write("plan.toml",
              "deck = \"frame.txt\"\nstory_height = 3\nrecords = [\"gm/*.txt\"]\n"
              "[stripes]\nmeasure = \"scale\"\nvalues = [0.5, 1.5, 3]\n");
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        out.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

std::string join_from(const std::vector<std::string>& f, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < f.size(); ++i) text += (i == first ? "" : ",") + f[i];
    return text;
}

TEST(Campaign, RowsAreTheEdpRowsOfSingleRuns) {
    for (const std::string integrator : {"equilibrium", "classic"}) {
        SCOPED_TRACE(integrator);
        WorkDir dir;
        write_study(dir);
        dir.write("plan.toml", "integrator = \"" + integrator + "\"\n" + dir.read("plan.toml"));
        const Outcome campaign = dir.run(program, "campaign plan.toml -o out --jobs 2 --keep-runs");
        ASSERT_EQ(campaign.status, 0) << campaign.err;
        const std::vector<std::string> rows = lines_of(dir.read("out/results.csv"));
        ASSERT_EQ(rows.size(), 7u);

        std::size_t row = 1;
        for (const char* record : {"gm/a.txt", "gm/b.txt"}) {
            for (const char* scale : {"0.5", "1.5", "3"}) {
                const Outcome single = dir.run(program, std::string("run frame.txt ") + record + " --scale " + scale +
                                                            " --story-height 3 --history none -q -o single --integrator " + integrator);
                ASSERT_EQ(single.status, 0) << single.err;
                const std::vector<std::string> edp = lines_of(dir.read("single/edp.csv"));
                ASSERT_EQ(edp.size(), 2u);
                EXPECT_EQ(rows[0], "deck,record,measure,value,scale,status," + edp[0]);
                const std::vector<std::string> f = fields(rows[row]);
                EXPECT_EQ(f[0], "frame.txt");
                EXPECT_EQ(f[1], record);
                EXPECT_EQ(f[2], "scale");
                EXPECT_EQ(f[3], scale);
                EXPECT_EQ(f[4], scale);
                EXPECT_EQ(f[5], "0");
                EXPECT_EQ(join_from(f, 6), edp[1]) << record << " x " << scale;
                // The kept run folder holds the same demands.
                const std::string kept = std::string("out/runs/1-frame/") + (record[3] == 'a' ? "1-a" : "2-b") +
                                         "/scale-" + scale + "/edp.csv";
                EXPECT_EQ(dir.read(kept), dir.read("single/edp.csv")) << kept;
                ++row;
            }
        }
    }
}

TEST(Campaign, SameFilesWhateverTheParallelismOrTheParts) {
    WorkDir dir;
    write_study(dir);
    ASSERT_EQ(dir.run(program, "campaign plan.toml -o one --jobs 1").status, 0);
    const std::string reference = dir.read("one/results.csv");
    ASSERT_FALSE(reference.empty());

    const Outcome four = dir.run(program, "campaign plan.toml -o four --jobs 4");
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(dir.read("four/results.csv"), reference);

    // Parts 1 and 3 of 3: the collection says what is missing.
    for (const char* part : {"1/3", "3/3"})
        ASSERT_EQ(dir.run(program, std::string("campaign plan.toml -o parts --shard ") + part).status, 0);
    const Outcome partial = dir.run(program, "campaign plan.toml -o parts --collect");
    EXPECT_EQ(partial.status, 1);
    EXPECT_NE(partial.err.find("2 analyses of 6 missing; incomplete part 2 of 3"), std::string::npos) << partial.err;

    ASSERT_EQ(dir.run(program, "campaign plan.toml -o parts --shard 2/3").status, 0);
    const Outcome collected = dir.run(program, "campaign plan.toml -o parts --collect");
    ASSERT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(dir.read("parts/results.csv"), reference);
    // Each part ran only its own analyses: 2 lines after its heading.
    for (int part = 1; part <= 3; ++part)
        EXPECT_EQ(lines_of(dir.read("parts/parts/" + std::to_string(part) + "-of-3.csv")).size(), 3u);

    // A second local call finds every analysis done.
    const Outcome again = dir.run(program, "campaign plan.toml -o one --jobs 2");
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(dir.read("one/results.csv"), reference);
    EXPECT_EQ(lines_of(dir.read("one/parts/1-of-1.csv")).size(), 7u);
}

// `text` as one word of the shell that WorkDir::run uses.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts the program in `dir` with `arguments`, output discarded.
pid_t start(const WorkDir& dir, const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

TEST(Campaign, KilledMidwayThenRunAgainGivesTheSameFiles) {
    struct Case {
        int signal;
        int status;  // exit status of the killed campaign, -1 when the signal ends it
    };
    for (const Case c : {Case{SIGTERM, 128 + SIGTERM}, Case{SIGINT, 128 + SIGINT}, Case{SIGKILL, -1}}) {
        WorkDir dir;
        write_study(dir, 40000);
        ASSERT_EQ(dir.run(program, "campaign plan.toml -o whole --jobs 2").status, 0);

        const pid_t child = start(dir, {"campaign", "plan.toml", "-o", "cut", "--jobs", "2"});
        // Wait until at least one analysis is logged, and not all of them.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (lines_of(dir.read("cut/parts/1-of-1.csv")).size() < 2 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(child, c.signal);
        int raw = 0;
        waitpid(child, &raw, 0);
        if (c.status < 0) {
            EXPECT_TRUE(WIFSIGNALED(raw));
        } else {
            ASSERT_TRUE(WIFEXITED(raw));
            EXPECT_EQ(WEXITSTATUS(raw), c.status);
        }
        const std::size_t logged = lines_of(dir.read("cut/parts/1-of-1.csv")).size() - 1;
        EXPECT_GE(logged, 1u);
        EXPECT_LT(logged, 6u) << "the campaign ended before the signal";
        EXPECT_FALSE(fs::exists(dir.path() / "cut" / "results.csv"));

        const Outcome resumed = dir.run(program, "campaign plan.toml -o cut --jobs 2");
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        EXPECT_EQ(dir.read("cut/results.csv"), dir.read("whole/results.csv"));
        // The analyses done before the signal were not run again.
        EXPECT_EQ(lines_of(dir.read("cut/parts/1-of-1.csv")).size(), 7u);
    }
}

// An elastic-perfectly-plastic oscillator (k2 = 0, T = 1 s, yield drift
// 0.1 m, story height 1 m) under a resonant sine. Below yield the response
// is linear in the intensity; once it yields the story has no stiffness
// left and the analysis ends on a numerical failure, which is collapse. So
// from the peak drift D1 of one elastic run at scale 1 the collapse
// intensity is known: limit / D1 for a drift-ratio limit below the yield
// ratio, 0.1 m / D1 above it (times the record's PGA for the pga measure).
TEST(Campaign, IdaFindsTheCollapseIntensityOfAnElasticPlasticOscillator) {
    WorkDir dir;
    dir.write("sdof.txt", deck_text({1}, 0.05, {}, {bilinear_story(4 * M_PI * M_PI, 0, 0.1)}));
    std::vector<double> pulse;
    for (int k = 1; k <= 600; ++k) pulse.push_back(k <= 300 ? 50 * std::sin(2 * M_PI * k * 0.01) : 0.0);
    dir.write("pulse.txt", record_text(0.01, pulse));
    const Outcome elastic = dir.run(program, "run sdof.txt pulse.txt --story-height 1 --history none -q -o elastic");
    ASSERT_EQ(elastic.status, 0) << elastic.err;
    const auto summary = nlohmann::json::parse(dir.read("elastic/summary.json"));
    const double d1 = summary["demands"]["stories"][0]["peak_drift"];
    const double pga = summary["inputs"]["scaling"]["pga_g"];
    ASSERT_LT(d1, 0.1);

    struct Case {
        const char* measure;
        double limit;
        double precision;
        double capacity;  // the collapse intensity
        int collapse_status;
    };
    const Case cases[] = {
        {"scale", 0.03, 0.001, 0.03 / d1, 0},
        {"scale", 0.3, 0.01, 0.1 / d1, 3},
        {"pga", 0.3, 0.0005, 0.1 / d1 * pga, 3},
    };
    for (const Case& c : cases) {
        dir.write("ida.toml", std::string("deck = 'sdof.txt'\nstory_height = 1.0\nrecords = ['pulse.txt']\n[ida]\n") +
                                  "measure = '" + c.measure + "'\nstart = 0.2\nstep = 0.2\nstep_growth = 1.2\n" +
                                  "collapse_drift_ratio = " + number(c.limit) + "\nprecision = " +
                                  number(c.precision) + "\nmax_runs = 40\n");
        const Outcome ida = dir.run(program, "campaign ida.toml -o ida --restart -q");
        ASSERT_EQ(ida.status, 0) << ida.err;
        const std::vector<std::string> rows = lines_of(dir.read("ida/ida.csv"));
        ASSERT_GE(rows.size(), 3u);
        EXPECT_EQ(rows[0],
                  "deck,record,measure,collapse_value,outcome,value,max_drift_ratio,collapse,status,collapse_reason");
        const std::vector<std::string> first = fields(rows[1]);
        EXPECT_EQ(first[2], c.measure);
        EXPECT_EQ(first[4], "converged");
        const double found = std::stod(first[3]);
        EXPECT_LE(found, c.capacity) << c.measure << " " << c.limit;
        EXPECT_LT(c.capacity - found, c.precision) << c.measure << " " << c.limit;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string> f = fields(rows[i]);
            EXPECT_EQ(f[7], std::stod(f[5]) > found ? "1" : "0") << rows[i];
            if (f[7] == "1") {
                EXPECT_EQ(f[8], std::to_string(c.collapse_status)) << rows[i];
                // A failed analysis is a collapse and says so; the others
                // reached the collapse drift ratio.
                EXPECT_EQ(f[9], c.collapse_status == 3 ? "analysis stopped (status 3)" : "drift ratio") << rows[i];
            } else {
                EXPECT_EQ(f[9], "") << rows[i];
            }
        }
        // results.csv has a row for every point of the curve.
        EXPECT_EQ(lines_of(dir.read("ida/results.csv")).size(), rows.size());
    }
}

// The deteriorating five-story example (imk springs, P-Delta, its own story
// heights) under a record near its first period (1.02 s).
void write_model_study(const WorkDir& dir, const std::string& name = "building.toml") {
    fs::create_directories((dir.path() / name).parent_path());
    dir.write(name, read_file(fs::path(SHEARSIM_SOURCE) / "examples/frame5-collapse/building.toml"));
    dir.write("gm.txt", wave(1500, 1.0, 150));
}

// Stripes of a model file: the rows are the EDP rows of single runs, the
// drift ratios taken with the model's own story heights.
TEST(Campaign, StripesOfAModelFileUseItsStoryHeights) {
    WorkDir dir;
    write_model_study(dir);
    dir.write("plan.toml", "model = 'building.toml'\nrecords = ['gm.txt']\n[stripes]\nvalues = [0.5, 1]\n");
    const Outcome campaign = dir.run(program, "campaign plan.toml -o out -q");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    const std::vector<std::string> rows = lines_of(dir.read("out/results.csv"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find(",1-PID-1-1,"), std::string::npos) << rows[0];
    for (const char* scale : {"0.5", "1"}) {
        const Outcome single = dir.run(program, std::string("run building.toml gm.txt --history none -q -o single --scale ") + scale);
        ASSERT_EQ(single.status, 0) << single.err;
        const std::vector<std::string> edp = lines_of(dir.read("single/edp.csv"));
        ASSERT_EQ(edp.size(), 2u);
        EXPECT_EQ(rows[0], "deck,record,measure,value,scale,status," + edp[0]);
        const std::vector<std::string> f = fields(rows[scale[0] == '0' ? 1 : 2]);
        EXPECT_EQ(f[0], "building.toml");
        EXPECT_EQ(f[3], scale);
        EXPECT_EQ(join_from(f, 6), edp[1]) << scale;
    }
}

// An IDA of the model under the default collapse drift ratio (0.10): its
// stories collapse at the ultimate drift of their imk springs, 0.28 m, a
// drift ratio of 0.08 only, so the collapses found are the runs' own. Each
// collapsing analysis stops there. The logs keep the verdicts: collecting
// again gives the same curve; a log of an earlier version is refused.
TEST(Campaign, IdaOfAModelEndsAtTheCollapseOfItsImkSprings) {
    WorkDir dir;
    write_model_study(dir, "frames/building.toml");
    dir.write("plan.toml", "models = ['frames/*.toml']\nrecords = ['gm.txt']\n[ida]\nmeasure = 'scale'\nstart = 1\n"
                           "step = 2\nprecision = 0.25\nmax_runs = 12\n");
    const Outcome ida = dir.run(program, "campaign plan.toml -o out -q --keep-runs");
    ASSERT_EQ(ida.status, 0) << ida.err;
    const std::vector<std::string> rows = lines_of(dir.read("out/ida.csv"));
    ASSERT_GE(rows.size(), 4u);
    const std::vector<std::string> first = fields(rows[1]);
    EXPECT_EQ(first[0], "frames/building.toml");
    EXPECT_EQ(first[4], "converged");
    const double found = std::stod(first[3]);
    EXPECT_GE(found, 1.0);
    int collapses = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> f = fields(rows[i]);
        const bool beyond = std::stod(f[5]) > found;
        EXPECT_EQ(f[7], beyond ? "1" : "0") << rows[i];
        EXPECT_EQ(f[8], "0") << rows[i];
        if (!beyond) continue;
        ++collapses;
        EXPECT_LT(std::stod(f[6]), 0.10) << rows[i];  // below the drift ratio limit: the imk verdict counted
        EXPECT_EQ(f[9], "ultimate drift") << rows[i];
        const auto summary =
            nlohmann::json::parse(dir.read("out/runs/1-building/1-gm/scale-" + f[5] + "/summary.json"));
        EXPECT_EQ(summary["run"]["stopped_at_collapse"], true) << rows[i];
        EXPECT_EQ(summary["collapse"]["collapsed"], true) << rows[i];
    }
    EXPECT_GE(collapses, 1);

    const std::string curve = dir.read("out/ida.csv");
    const Outcome collected = dir.run(program, "campaign plan.toml -o out -q --collect");
    ASSERT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(dir.read("out/ida.csv"), curve);

    // The log of an earlier version: the same lines without the collapse field.
    std::vector<std::string> log = lines_of(dir.read("out/parts/1-of-1.csv"));
    ASSERT_EQ(log[0].rfind("# shearsim campaign log 2 ", 0), 0u) << log[0];
    std::string old = "# shearsim campaign " + log[0].substr(std::string("# shearsim campaign log 2 ").size()) + "\n";
    for (std::size_t i = 1; i < log.size(); ++i) {
        std::vector<std::string> f = fields(log[i]);
        f.erase(f.begin() + 6);
        old += join_from(f, 0) + "\n";
    }
    dir.write("out/parts/1-of-1.csv", old);
    const Outcome refused = dir.run(program, "campaign plan.toml -o out -q");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("1-of-1.csv: written by an earlier shearsim"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("run again with --restart"), std::string::npos) << refused.err;
    const Outcome restarted = dir.run(program, "campaign plan.toml -o out -q --restart");
    ASSERT_EQ(restarted.status, 0) << restarted.err;
    EXPECT_EQ(dir.read("out/ida.csv"), curve);
}

// exp(mean of ln x) and sqrt(mean of (ln x - that mean)^2): the lognormal
// fit by maximum likelihood, written out again as the check.
struct LogStatistics {
    double median;
    double dispersion;
};
LogStatistics log_statistics(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += std::log(v);
    const double mean = sum / static_cast<double>(x.size());
    double squares = 0;
    for (double v : x) squares += (std::log(v) - mean) * (std::log(v) - mean);
    return {std::exp(mean), std::sqrt(squares / static_cast<double>(x.size()))};
}

// Three records near the deteriorating frame's first period (1.02 s).
void write_three_records(const WorkDir& dir) {
    fs::create_directories(dir.path() / "gm");
    dir.write("gm/a.txt", wave(1500, 0.9, 150));
    dir.write("gm/b.txt", wave(1500, 1.0, 120));
    dir.write("gm/c.txt", wave(1500, 1.2, 180));
}

// An IDA of the deteriorating frame under three records: each ends in the
// collapse of its imk springs. fragility.csv, collapse_intensities.csv and
// summary.json hold the records' collapse intensities as ida.csv gives
// them, their lognormal fit, the counted fractions and, with
// 'mce_intensity', the margin ratio; collecting again gives the same files.
TEST(Campaign, IdaOfTheDeterioratingFrameGivesItsFragilityAndMargin) {
    struct Case {
        const char* extra;  // of [ida]
        double mce;         // 0: none
    };
    const Case cases[] = {{"", 0}, {"mce_intensity = 1.5\n", 1.5}, {"mce_intensity = 0.8\n", 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mce);
        WorkDir dir;
        write_model_study(dir);
        write_three_records(dir);
        dir.write("plan.toml", std::string("model = 'building.toml'\nrecords = ['gm/*.txt']\n[ida]\nmeasure = 'scale'\n"
                                           "start = 1\nstep = 2\nprecision = 0.25\nmax_runs = 12\n") + c.extra);
        const Outcome ida = dir.run(program, "campaign plan.toml -o out -q --jobs 2");
        ASSERT_EQ(ida.status, 0) << ida.err;

        // 1. Each record's collapse intensity, from ida.csv.
        std::map<std::string, double> capacity;
        for (const std::string& row : lines_of(dir.read("out/ida.csv"))) {
            const std::vector<std::string> f = fields(row);
            if (f[0] == "deck") continue;
            EXPECT_EQ(f[4], "converged") << row;
            capacity[f[1]] = std::stod(f[3]);
            if (f[7] == "1") {
                EXPECT_EQ(f[9], "ultimate drift") << row;
            }
        }
        ASSERT_EQ(capacity.size(), 3u);
        std::vector<double> values;
        for (const auto& [record, value] : capacity) values.push_back(value);
        const LogStatistics expected = log_statistics(values);

        // 2. fragility.csv: the fit and the margin.
        const std::vector<std::string> fragility = lines_of(dir.read("out/fragility.csv"));
        ASSERT_EQ(fragility.size(), 2u);
        EXPECT_EQ(fragility[0], "deck,measure,records,collapsed,censored,median,dispersion,mce_intensity,"
                                "collapse_margin_ratio");
        const std::vector<std::string> fit = fields(fragility[1]);
        ASSERT_EQ(fit.size(), 9u);
        EXPECT_EQ(join_from(std::vector<std::string>(fit.begin(), fit.begin() + 5), 0), "building.toml,scale,3,3,0");
        const double median = std::stod(fit[5]);
        const double dispersion = std::stod(fit[6]);
        EXPECT_NEAR(median, expected.median, 1e-13 * expected.median);
        EXPECT_NEAR(dispersion, expected.dispersion, 1e-13);
        EXPECT_GT(dispersion, 0.0);
        if (c.mce > 0) {
            EXPECT_EQ(std::stod(fit[7]), c.mce);
            EXPECT_NEAR(std::stod(fit[8]), expected.median / c.mce, 1e-13 * expected.median / c.mce);
        } else {
            EXPECT_EQ(fit[7], "");
            EXPECT_EQ(fit[8], "");
        }

        // 3. collapse_intensities.csv: the records by collapse intensity,
        //    each with the fraction collapsed at or below it.
        const std::vector<std::string> points = lines_of(dir.read("out/collapse_intensities.csv"));
        ASSERT_EQ(points.size(), 4u);
        EXPECT_EQ(points[0], "deck,record,outcome,collapse_intensity,collapse_bound,collapse_reason,fraction_collapsed");
        std::sort(values.begin(), values.end());
        for (std::size_t i = 1; i < points.size(); ++i) {
            const std::vector<std::string> f = fields(points[i]);
            EXPECT_EQ(std::stod(f[3]), values[i - 1]) << points[i];
            EXPECT_EQ(std::stod(f[3]), capacity.at(f[1])) << points[i];
            EXPECT_EQ(f[5], "ultimate drift");
            EXPECT_NEAR(std::stod(f[6]), static_cast<double>(i) / 3, 1e-15) << points[i];
        }

        // 4. summary.json: the same numbers.
        const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
        EXPECT_EQ(summary["campaign"], "ida");
        EXPECT_EQ(summary["measure"], "scale");
        const auto& deck = summary["decks"][0];
        EXPECT_EQ(deck["records"], 3);
        EXPECT_EQ(deck["collapsed"], 3);
        EXPECT_EQ(deck["median"].get<double>(), median);
        EXPECT_EQ(deck["dispersion"].get<double>(), dispersion);
        if (c.mce > 0) {
            EXPECT_EQ(summary["mce_intensity"].get<double>(), c.mce);
            EXPECT_EQ(deck["collapse_margin_ratio"].get<double>(), std::stod(fit[8]));
        } else {
            EXPECT_TRUE(summary["mce_intensity"].is_null());
            EXPECT_TRUE(deck["collapse_margin_ratio"].is_null());
        }
        EXPECT_TRUE(deck["excluded_from_fit"].empty());
        ASSERT_EQ(deck["fractions"].size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(deck["fractions"][i]["intensity"].get<double>(), values[i]);
            EXPECT_NEAR(deck["fractions"][i]["fraction_collapsed"].get<double>(), (i + 1) / 3.0, 1e-15);
        }
        ASSERT_EQ(deck["record_collapses"].size(), 3u);
        for (const auto& record : deck["record_collapses"]) {
            EXPECT_EQ(record["collapse_intensity"].get<double>(), capacity.at(record["record"]));
            EXPECT_EQ(record["collapse_reason"], "ultimate drift");
        }

        const std::string written = dir.read("out/summary.json");
        const std::string csv = dir.read("out/fragility.csv");
        const Outcome collected = dir.run(program, "campaign plan.toml -o out -q --collect");
        ASSERT_EQ(collected.status, 0) << collected.err;
        EXPECT_EQ(dir.read("out/summary.json"), written);
        EXPECT_EQ(dir.read("out/fragility.csv"), csv);
    }
}

// The same under three real records scaled to Sa(T1), when they are here:
// each ends in collapse, and the fit is that of ida.csv's intensities.
TEST(Campaign, IdaOfTheDeterioratingFrameUnderRealRecords) {
    const fs::path shared = "/work/shared/records/wave";
    std::error_code error;
    if (!fs::is_directory(shared, error)) GTEST_SKIP() << shared << " is absent";
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(shared, error))
        if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
    if (files.size() < 3) GTEST_SKIP() << "fewer than three records in " << shared;
    std::sort(files.begin(), files.end());
    WorkDir dir;
    write_model_study(dir);
    dir.write("plan.toml", "model = 'building.toml'\nrecords = ['" + files[0] + "', '" + files[1] + "', '" + files[2] +
                               "']\n[ida]\nmeasure = 'sa_t1'\nstart = 0.2\nstep = 0.4\nprecision = 0.05\n"
                               "max_runs = 20\nmce_intensity = 0.6\n");
    const Outcome ida = dir.run(program, "campaign plan.toml -o out -q --jobs 2");
    ASSERT_EQ(ida.status, 0) << ida.err;
    std::map<std::string, double> capacity;
    for (const std::string& row : lines_of(dir.read("out/ida.csv"))) {
        const std::vector<std::string> f = fields(row);
        if (f[0] == "deck") continue;
        EXPECT_EQ(f[4], "converged") << row;
        capacity[f[1]] = std::stod(f[3]);
    }
    ASSERT_EQ(capacity.size(), 3u);
    std::vector<double> values;
    for (const auto& [record, value] : capacity) values.push_back(value);
    const LogStatistics expected = log_statistics(values);
    const auto deck = nlohmann::json::parse(dir.read("out/summary.json"))["decks"][0];
    EXPECT_EQ(deck["collapsed"], 3);
    EXPECT_NEAR(deck["median"].get<double>(), expected.median, 1e-13 * expected.median);
    EXPECT_NEAR(deck["dispersion"].get<double>(), expected.dispersion, 1e-13);
    EXPECT_NEAR(deck["collapse_margin_ratio"].get<double>(), expected.median / 0.6, 1e-13 * expected.median);
}

// A record that does not collapse within max_runs is censored at the
// highest intensity it stood; it counts in the fractions' denominator. With
// at most four runs from scale 1 by 0.5: record c converges at 1.125, a
// collapses at 2.5 (the gap to 2 stays open), b stands up to 2.5.
TEST(Campaign, RecordsWithoutCollapseAreCensored) {
    WorkDir dir;
    write_model_study(dir);
    write_three_records(dir);
    dir.write("plan.toml", "model = 'building.toml'\nrecords = ['gm/*.txt']\n[ida]\nmeasure = 'scale'\nstart = 1\n"
                           "step = 0.5\nprecision = 0.25\nmax_runs = 4\nmce_intensity = 0.5\n");
    const Outcome ida = dir.run(program, "campaign plan.toml -o out -q");
    ASSERT_EQ(ida.status, 0) << ida.err;
    EXPECT_EQ(dir.read("out/collapse_intensities.csv"),
              "deck,record,outcome,collapse_intensity,collapse_bound,collapse_reason,fraction_collapsed\n"
              "building.toml,gm/c.txt,converged,1.125,1.25,ultimate drift,0.3333333333333333\n"
              "building.toml,gm/a.txt,run_limit,2,2.5,ultimate drift,0.6666666666666666\n"
              "building.toml,gm/b.txt,no_collapse,,,,\n");
    const std::vector<std::string> fit = fields(lines_of(dir.read("out/fragility.csv"))[1]);
    EXPECT_EQ(join_from(std::vector<std::string>(fit.begin(), fit.begin() + 5), 0), "building.toml,scale,3,2,1");
    const double median = std::stod(fit[5]);
    EXPECT_GT(median, std::sqrt(1.125 * 2.0));  // the censored record pulls the median up
    EXPECT_NEAR(std::stod(fit[8]), median / 0.5, 1e-13 * median);
    const auto deck = nlohmann::json::parse(dir.read("out/summary.json"))["decks"][0];
    EXPECT_EQ(deck["records"], 3);
    EXPECT_EQ(deck["collapsed"], 2);
    EXPECT_EQ(deck["censored"], 1);
    EXPECT_EQ(deck["median"].get<double>(), median);
    ASSERT_EQ(deck["fractions"].size(), 2u);
    EXPECT_NEAR(deck["fractions"][1]["fraction_collapsed"].get<double>(), 2.0 / 3, 1e-15);
    EXPECT_TRUE(deck["record_collapses"][2]["collapse_intensity"].is_null());
    EXPECT_EQ(deck["record_collapses"][2]["highest_intensity"].get<double>(), 2.5);

    // With one collapse beside a censored record there is no fit.
    dir.write("plan.toml", "model = 'building.toml'\nrecords = ['gm/*.txt']\n[ida]\nmeasure = 'scale'\nstart = 1\n"
                           "step = 0.5\nprecision = 0.25\nmax_runs = 3\n");
    const Outcome few = dir.run(program, "campaign plan.toml -o out -q --restart");
    ASSERT_EQ(few.status, 0) << few.err;
    EXPECT_EQ(lines_of(dir.read("out/fragility.csv"))[1], "building.toml,scale,3,1,2,,,,");
    const auto none = nlohmann::json::parse(dir.read("out/summary.json"))["decks"][0];
    EXPECT_TRUE(none["median"].is_null());
    EXPECT_TRUE(none["no_fit"].is_string());
}

// Stripes: at each intensity, each EDP column's median and dispersion over
// the records (as worked out here from results.csv) and the fraction of
// runs that collapsed. The frame of bilinear stories never collapses; the
// deteriorating frame does under the stronger scale.
TEST(Campaign, StripesGiveEachDemandsMedianAndDispersion) {
    struct Case {
        bool model;
        std::vector<double> collapsed;  // fraction per stripe value
    };
    const Case cases[] = {{false, {0, 0, 0}}, {true, {0, 2.0 / 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        WorkDir dir;
        if (c.model) {
            write_model_study(dir);
            write_three_records(dir);
            dir.write("plan.toml", "model = 'building.toml'\nrecords = ['gm/*.txt']\n[stripes]\nvalues = [1, 3]\n");
        } else {
            write_study(dir);
        }
        const Outcome run = dir.run(program, "campaign plan.toml -o out -q --jobs 2");
        ASSERT_EQ(run.status, 0) << run.err;

        // 1. The runs of each value, from results.csv.
        const std::vector<std::string> rows = lines_of(dir.read("out/results.csv"));
        const std::vector<std::string> header = fields(rows[0]);
        std::map<double, std::vector<std::vector<std::string>>> by_value;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string> f = fields(rows[i]);
            by_value[std::stod(f[3])].push_back(f);
        }
        ASSERT_EQ(by_value.size(), c.collapsed.size());

        // 2. stripes.csv, row by row.
        const std::vector<std::string> stripes = lines_of(dir.read("out/stripes.csv"));
        EXPECT_EQ(stripes[0], "deck,measure,value,runs,collapses,fraction_collapsed,edp,count,median,dispersion");
        ASSERT_EQ(stripes.size(), 1 + by_value.size() * (header.size() - 6));
        const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
        EXPECT_EQ(summary["campaign"], "stripes");
        std::size_t line = 1;
        std::size_t stripe = 0;
        for (const auto& [value, runs] : by_value) {
            const auto& entry = summary["stripes"][stripe];
            EXPECT_EQ(entry["value"].get<double>(), value);
            EXPECT_NEAR(entry["fraction_collapsed"].get<double>(), c.collapsed[stripe], 1e-15);
            const int collapses = entry["collapses"];
            for (std::size_t column = 6; column < header.size(); ++column, ++line) {
                const std::vector<std::string> f = fields(stripes[line]);
                EXPECT_EQ(std::stod(f[2]), value);
                EXPECT_EQ(f[3], std::to_string(runs.size()));
                EXPECT_EQ(f[4], std::to_string(collapses));
                EXPECT_EQ(f[6], header[column]);
                EXPECT_EQ(f[7], std::to_string(runs.size() - static_cast<std::size_t>(collapses)));
                if (collapses > 0) continue;  // which runs stood is the campaign's to say
                std::vector<double> x;
                for (const auto& run_fields : runs) x.push_back(std::stod(run_fields[column]));
                EXPECT_EQ(f[7], std::to_string(x.size()));
                const LogStatistics expected = log_statistics(x);
                EXPECT_NEAR(std::stod(f[8]), expected.median, 1e-13 * expected.median) << stripes[line];
                EXPECT_NEAR(std::stod(f[9]), expected.dispersion, 1e-13) << stripes[line];
                EXPECT_EQ(entry["demands"][header[column]]["median"].get<double>(), std::stod(f[8]));
            }
            ++stripe;
        }
    }
}

TEST(Campaign, PlanFaultsAreRefusedBeforeAnyAnalysis) {
    struct Case {
        const char* plan;
        const char* message;
    };
    const Case cases[] = {
        {"deck = 'frame.txt'\nstory_height = 3\nrecords = ['gm/a.txt',\n 'gm/missing.txt']\n"
         "[stripes]\nvalues = [1]\n",
         "plan.toml:4: no record file matches 'gm/missing.txt'"},
        {"deck = 'frame.txt'\nrecords = ['gm/*.AT2']\n[stripes]\nvalues = [1]\n",
         "plan.toml:2: no record file matches 'gm/*.AT2'"},
        {"deck = 'nothing.txt'\nrecords = ['gm/a.txt']\n[stripes]\nvalues = [1]\n",
         "plan.toml:1: no deck file matches 'nothing.txt'"},
        {"deck = 'frame.txt'\nrecords = ['gm/a.txt', 'gm/*.txt']\n[stripes]\nvalues = [1]\n",
         "plan.toml:2: '"},
        {"deck = 'frame.txt'\nstory_heights = [3, 3]\nrecords = ['gm/a.txt']\n[stripes]\nvalues = [1]\n",
         "plan.toml:2: 'story_heights' gives 2 heights but frame.txt has 3 stories"},
        {"deck = 'frame.txt'\nrecords = ['gm/a.txt']\n\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\nprecision = 0.1\n",
         "plan.toml:4: an IDA needs a collapse criterion: frame.txt gives no story heights; give 'story_height'"},
        // A model file without heights, under either key.
        {"models = ['frame.txt', 'flat.toml']\nrecords = ['gm/a.txt']\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\n"
         "precision = 0.1\n",
         "plan.toml:3: an IDA needs a collapse criterion: frame.txt gives no story heights"},
        {"deck = 'flat.toml'\nrecords = ['gm/a.txt']\n[ida]\nmeasure = 'scale'\nstart = 1\nstep = 1\nprecision = 0.1\n",
         "plan.toml:3: an IDA needs a collapse criterion: flat.toml gives no story heights"},
        {"model = 'nothing.toml'\nrecords = ['gm/a.txt']\n[stripes]\nvalues = [1]\n",
         "plan.toml:1: no model file matches 'nothing.toml'"},
        {"model = 'broken.toml'\nrecords = ['gm/a.txt']\n[stripes]\nvalues = [1]\n",
         "plan.toml:1: broken.toml:3: "},
        {"model = 'flat.toml'\nstory_heights = [3, 3]\nrecords = ['gm/a.txt']\n[stripes]\nvalues = [1]\n",
         "plan.toml:2: 'story_heights' gives 2 heights but flat.toml has 1 stories"},
        {"deck = 'frame.txt'\nrecords = ['gm/a.txt']\n[stripes]\nvalues = [1]\ncolor = 'red'\n",
         "plan.toml:5: unknown key 'color' in [stripes]"},
        {"deck = 'frame.txt'\nstory_height = 3\nrecords = ['gm/a.txt']\n[ida]\nmeasure = 'sa_t1'\nstart = 0.1\n"
         "step = 0.1\nprecision = 0.01\nmce_intensity = -1.5\n",
         "plan.toml:9: 'mce_intensity' must be positive, found -1.5"},
        {"deck = 'frame.txt'\nrecords = [{ path = 'gm/a.txt', format = 'at2' }]\n[stripes]\nvalues = [1]\n",
         "plan.toml:2: gm/a.txt:"},
    };
    for (const Case& c : cases) {
        WorkDir dir;
        write_study(dir, 100);
        dir.write("flat.toml", "damping = { ratio = 0.05 }\n[[story]]\nmass = 10\nsprings = [{ rule = 'elastic', k = 1000 }]\n");
        dir.write("broken.toml", "damping = { ratio = 0.05 }\n[[story]]\nmass = -1\nsprings = [{ rule = 'elastic', k = 1000 }]\n");
        dir.write("plan.toml", c.plan);
        const Outcome outcome = dir.run(program, "campaign plan.toml -o out");
        EXPECT_EQ(outcome.status, 1) << c.plan;
        EXPECT_EQ(outcome.err.substr(0, std::string(c.message).size()), c.message) << outcome.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << c.plan;
    }
}

TEST(Campaign, RecordFaultsAreReportedInNameOrderWhateverTheJobs) {
    // The records are read side by side; the fault reported is still the
    // one of the first file in name order, and so is the whole message.
    WorkDir dir;
    write_study(dir, 100);
    fs::remove_all(dir.path() / "gm");
    fs::create_directories(dir.path() / "gm");
    for (int r = 0; r < 6; ++r) dir.write("gm/r" + std::to_string(r) + ".txt", wave(3000, 0.5 + 0.1 * r, 100));
    dir.write("gm/r1.txt", "0.01 3\n1.0 two 3.0\n");
    dir.write("gm/r4.txt", "not a record\n");
    dir.write("plan.toml",
              "deck = 'frame.txt'\nstory_height = 3\nrecords = ['gm/*.txt']\n[stripes]\nvalues = [1]\n");
    std::string first_message;
    for (const char* jobs : {"1", "2", "3"}) {
        const Outcome outcome = dir.run(program, std::string("campaign plan.toml -o out --jobs ") + jobs);
        EXPECT_EQ(outcome.status, 1) << jobs;
        EXPECT_EQ(outcome.err.rfind("plan.toml:3: gm/r1.txt:", 0), 0u) << outcome.err;
        if (first_message.empty()) first_message = outcome.err;
        EXPECT_EQ(outcome.err, first_message) << jobs;
        EXPECT_FALSE(fs::exists(dir.path() / "out")) << jobs;
    }
}

// Logs that came back from elsewhere: CR LF line ends read as they are; a
// field that is not a number leaves its analysis missing, never copied into
// the results; the same analysis with two different results is refused,
// naming both places; the same result twice is one analysis.
TEST(Campaign, CollectChecksWhatThePartLogsHold) {
    WorkDir dir;
    write_study(dir, 300);
    ASSERT_EQ(dir.run(program, "campaign plan.toml -o one -q").status, 0);
    const std::string reference = dir.read("one/results.csv");
    const std::vector<std::string> log = lines_of(dir.read("one/parts/1-of-1.csv"));
    ASSERT_EQ(log.size(), 7u);
    auto joined = [](const std::vector<std::string>& lines, const std::string& end) {
        std::string text;
        for (const std::string& line : lines) text += line + end;
        return text;
    };
    std::vector<std::string> unquoted = log;
    unquoted[2] = unquoted[2].substr(0, unquoted[2].rfind(',') + 1) + "\"";
    std::vector<std::string> changed = {log[0], log[3]};
    changed[1] = changed[1].substr(0, changed[1].rfind(',') + 1) + "0.5";
    const struct {
        const char* name;
        std::string first;   // parts/1-of-2.csv
        std::string second;  // parts/2-of-2.csv, none when empty
        int status;
        const char* message;
    } cases[] = {
        {"crlf", joined(log, "\r\n"), "", 0, ""},
        {"not a number", joined(unquoted, "\n"), "", 1, "1 analyses of 6 missing"},
        {"conflicting", joined(log, "\n"), joined(changed, "\n"), 1, "2-of-2.csv:2: the analysis logged at x-conflicting/parts/1-of-2.csv:4"},
        {"repeated", joined(log, "\n"), joined({log[0], log[3]}, "\n"), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string("x-") + c.name;
        fs::create_directories(dir.path() / folder / "parts");
        dir.write(folder + "/parts/1-of-2.csv", c.first);
        if (!c.second.empty()) dir.write(folder + "/parts/2-of-2.csv", c.second);
        const Outcome collected = dir.run(program, "campaign plan.toml --collect -o " + quoted(folder));
        EXPECT_EQ(collected.status, c.status) << collected.err;
        EXPECT_NE(collected.err.find(c.message), std::string::npos) << collected.err;
        if (c.status == 0) {
            EXPECT_EQ(dir.read(folder + "/results.csv"), reference);
        }
        EXPECT_EQ(dir.read(folder + "/results.csv").find('"'), std::string::npos);
    }
}

// Results that cannot be written (here a limit on file sizes, as a full
// disk would) are no result: the campaign ends with the error and logs
// nothing for those analyses, which the next call runs.
TEST(Campaign, AnAnalysisWhoseFilesCannotBeWrittenRunsAgain) {
    WorkDir dir;
    write_study(dir, 1500);
    dir.write("plan.toml", "history = \"csv\"\n" + dir.read("plan.toml"));
    const Outcome full = dir.run("/bin/bash", "-c \"trap '' XFSZ; ulimit -f 40; exec '" + program +
                                                  "' campaign plan.toml -q --keep-runs --jobs 1\"");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("history.csv: write failed (File too large); the analysis is left to run again"),
              std::string::npos)
        << full.err;
    EXPECT_EQ(lines_of(dir.read("campaign-out/parts/1-of-1.csv")).size(), 1u);  // the heading alone

    const Outcome resumed = dir.run(program, "campaign plan.toml -q --keep-runs --jobs 1");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    const std::vector<std::string> rows = lines_of(dir.read("campaign-out/results.csv"));
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(fields(rows[r])[5], "0") << rows[r];
}

// Far more jobs than cores, under a limit of address space: no more threads
// start than the machine runs at once, and a thread that cannot start is an
// error with a message, never an abort.
TEST(Campaign, ManyJobsUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
#endif
    WorkDir dir;
    write_study(dir, 100);
    std::string values;
    for (int k = 1; k <= 200; ++k) values += (k == 1 ? "" : ", ") + std::to_string(0.01 * k);
    dir.write("plan.toml", "deck = \"frame.txt\"\nrecords = [\"gm/*.txt\"]\n[stripes]\nmeasure = \"scale\"\nvalues = [" +
                               values + "]\n");
    const Outcome outcome = dir.run(
        "/bin/sh", "-c " + quoted("ulimit -v 600000 && exec '" + program + "' campaign plan.toml -q --jobs 4096"));
    if (outcome.status == 0) {
        EXPECT_EQ(lines_of(dir.read("campaign-out/results.csv")).size(), 401u);
    } else {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("cannot start thread"), std::string::npos) << outcome.err;
    }
}

TEST(Campaign, UsageErrorsAreStatusTwo) {
    WorkDir dir;
    write_study(dir, 100);
    for (const char* arguments :
         {"campaign", "campaign plan.toml --shard 4/3", "campaign plan.toml --shard 0/3", "campaign plan.toml --shard x",
          "campaign plan.toml --shard 4294967297/4294967298", "campaign plan.toml --shard 1/2x",
          "campaign plan.toml --shard 1/", "campaign plan.toml --shard +1/2",
          "campaign plan.toml --jobs 0", "campaign plan.toml --colour", "campaign plan.toml extra",
          "campaign plan.toml --collect --shard 1/2", "campaign plan.toml --array-size 3",
          "campaign plan.toml --slurm --shard 1/2", "campaign plan.toml -o ''"}) {
        const Outcome outcome = dir.run(program, arguments);
        EXPECT_EQ(outcome.status, 2) << arguments << "\n" << outcome.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "campaign-out"));
}

// Every file of a campaign folder is written under a fresh name and renamed
// into place: a link planted at any name, to a victim outside the folder,
// is replaced or refused, never followed.
TEST(Campaign, PlantedLinksAreNeverFollowed) {
    struct Case {
        const char* link;       // in the output folder
        const char* arguments;  // after "campaign plan.toml -o out -q"
        int status;
    };
    const Case cases[] = {
        {"results.csv", "", 0},
        {"campaign.sha256", "", 1},
        {"campaign.sha256", "--restart", 0},
        {"campaign.sbatch", "--slurm --dry-run", 0},
        {"runs/1-frame/1-a/scale-0.5/summary.json", "--keep-runs", 0},
        {"runs/1-frame/2-b/scale-3/history.csv.partial", "--keep-runs", 0},
        {"parts/1-of-1.csv", "", 1},
        {".shearsim.lock", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        WorkDir dir;
        write_study(dir, 200);
        dir.write("victim.txt", "victim\n");
        fs::permissions(dir.path() / "victim.txt", fs::perms::owner_read | fs::perms::owner_write);
        const fs::path link = dir.path() / "out" / c.link;
        fs::create_directories(link.parent_path());
        fs::create_symlink(dir.path() / "victim.txt", link);

        const Outcome outcome = dir.run(program, std::string("campaign plan.toml -o out -q ") + c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(dir.read("victim.txt"), "victim\n");
        EXPECT_EQ(fs::status(dir.path() / "victim.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        if (c.status != 0) {
            EXPECT_NE(outcome.err.find(std::string("out/") + c.link), std::string::npos) << outcome.err;
            continue;
        }
        const std::string name = c.link;
        if (name.find("partial") == std::string::npos)
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
}

// A link planted at a folder the campaign makes, to a folder outside: the
// campaign is refused, naming it, and writes nothing there.
TEST(Campaign, PlantedFolderLinksAreRefused) {
    struct Case {
        const char* link;
        const char* arguments;
        bool refused;  // else each analysis under the link fails, saying why
    };
    for (const Case c : {Case{"parts", "", true}, Case{"runs", "--keep-runs", true},
                         Case{"runs/1-frame", "--keep-runs", false}, Case{"slurm", "--slurm --dry-run", true}}) {
        SCOPED_TRACE(c.link);
        WorkDir dir;
        write_study(dir, 200);
        fs::create_directories(dir.path() / "victim");
        const fs::path link = dir.path() / "out" / c.link;
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(dir.path() / "victim", link);
        const Outcome outcome = dir.run(program, std::string("campaign plan.toml -o out -q ") + c.arguments);
        if (c.refused) {
            EXPECT_EQ(outcome.status, 1);
        }
        EXPECT_NE(outcome.err.find(std::string("out/") + c.link + ": is not a folder"), std::string::npos) << outcome.err;
        EXPECT_TRUE(fs::is_empty(dir.path() / "victim"));
    }
}

// Holds an flock on `path` (created if missing) while it lives.
class HeldLock {
public:
    HeldLock(const fs::path& path, int operation) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        EXPECT_GE(fd_, 0) << path;
        EXPECT_EQ(flock(fd_, operation | LOCK_NB), 0) << path;
    }
    ~HeldLock() { close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

// The locks a campaign takes: the folder shared by every process that runs
// a part (the tasks of a job array run side by side), exclusive to one that
// starts it afresh; each part's log on its own.
TEST(Campaign, ASecondWriterIsRefusedButPartsRunSideBySide) {
    WorkDir dir;
    write_study(dir, 200);
    ASSERT_EQ(dir.run(program, "campaign plan.toml -o out -q").status, 0);
    const std::string reference = dir.read("out/results.csv");
    const fs::path out = dir.path() / "out";
    struct Case {
        const char* held;   // the lock file held by another process
        int operation;      // LOCK_EX or LOCK_SH
        const char* arguments;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {".shearsim.lock", LOCK_EX, "campaign plan.toml -o out -q", 1,
         "out: another shearsim is writing into this folder; wait until it has ended, or choose another folder with -o"},
        {".shearsim.lock", LOCK_EX, "campaign plan.toml -o out -q --collect", 1, "out: another shearsim is writing"},
        {".shearsim.lock", LOCK_SH, "campaign plan.toml -o out -q --restart", 1,
         "out: another shearsim is writing into this folder; wait until it has ended before starting the campaign afresh"},
        {".shearsim.lock", LOCK_SH, "campaign plan.toml -o out -q", 0, ""},
        {"parts/1-of-1.csv", LOCK_EX, "campaign plan.toml -o out -q", 1,
         "out: another shearsim campaign is running in this folder"},
        {"parts/2-of-3.csv", LOCK_EX, "campaign plan.toml -o out -q --shard 2/3", 1,
         "out: part 2 of 3 of this campaign is running in another shearsim"},
        {"parts/2-of-3.csv", LOCK_EX, "campaign plan.toml -o out -q --shard 1/3", 0, ""},
        {".shearsim.lock", LOCK_SH, "run frame.txt gm/a.txt -o out -q", 1,
         "out: another shearsim is writing its results into this folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " " + c.arguments);
        const HeldLock held(out / c.held, c.operation);
        const Outcome outcome = dir.run(program, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_EQ(dir.read("out/results.csv"), reference);
    }

    // The parts of a job array, all at once, then merged.
    std::vector<pid_t> tasks;
    for (const char* part : {"1/3", "2/3", "3/3"})
        tasks.push_back(start(dir, {"campaign", "plan.toml", "-o", "array", "--shard", part, "--jobs", "1"}));
    for (pid_t task : tasks) {
        int raw = 0;
        waitpid(task, &raw, 0);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    }
    const Outcome collected = dir.run(program, "campaign plan.toml -o array --collect");
    ASSERT_EQ(collected.status, 0) << collected.err;
    EXPECT_EQ(dir.read("array/results.csv"), reference);
}

// A record whose name is not UTF-8 runs as any other; the summaries of its
// kept runs escape the name.
TEST(Campaign, ARecordNameThatIsNotUtf8RunsAsAnyOther) {
    WorkDir dir;
    write_study(dir, 200);
    fs::rename(dir.path() / "gm" / "b.txt", dir.path() / "gm" / "b\xff.txt");
    const Outcome outcome = dir.run(program, "campaign plan.toml -o out -q --keep-runs");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> rows = lines_of(dir.read("out/results.csv"));
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(fields(rows[r])[5], "0") << rows[r];
    const nlohmann::json summary = nlohmann::json::parse(dir.read("out/runs/1-frame/2-b_/scale-1.5/summary.json"));
    EXPECT_EQ(summary["inputs"]["record"]["path"], "gm/b\\xFF.txt");
}

TEST(Campaign, AChangedPlanOrInputIsRefusedUnlessRestarted) {
    WorkDir dir;
    write_study(dir, 200);
    ASSERT_EQ(dir.run(program, "campaign plan.toml -q").status, 0);
    const std::string first = dir.read("campaign-out/results.csv");

    // The same record name with other values.
    dir.write("gm/b.txt", wave(200, 0.7, 120));
    const Outcome changed = dir.run(program, "campaign plan.toml -q");
    EXPECT_EQ(changed.status, 1);
    EXPECT_NE(changed.err.find("holds a campaign of another plan or other input files"), std::string::npos);
    EXPECT_EQ(dir.read("campaign-out/results.csv"), first);

    const Outcome restarted = dir.run(program, "campaign plan.toml -q --restart");
    ASSERT_EQ(restarted.status, 0) << restarted.err;
    const std::string second = dir.read("campaign-out/results.csv");
    EXPECT_NE(second, first);
    EXPECT_EQ(second.substr(0, second.find("gm/b.txt")), first.substr(0, first.find("gm/b.txt")));
}

TEST(Campaign, SlurmScriptAndSubmissionWithoutAShell) {
    WorkDir dir;
    write_study(dir, 100);
    // A stand-in for sbatch that writes down the arguments it was given.
    fs::create_directories(dir.path() / "bin");
    dir.write("bin/sbatch", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$SBATCH_ARGS\"\n");
    fs::permissions(dir.path() / "bin" / "sbatch", fs::perms::owner_all);

    const Outcome dry = dir.run(program, "campaign plan.toml -o cluster --slurm --array-size 3 --dry-run");
    ASSERT_EQ(dry.status, 0) << dry.err;
    const std::string script = dir.read("cluster/campaign.sbatch");
    EXPECT_NE(script.find("#SBATCH --array=1-3\n"), std::string::npos);
    EXPECT_NE(script.find("--shard \"${SLURM_ARRAY_TASK_ID}/3\""), std::string::npos);
    EXPECT_NE(dry.out.find("sbatch"), std::string::npos);

    const std::string hostile = "--comment=x'; touch pwned; echo '$(touch pwned2)";
    const Outcome submitted =
        dir.run("/usr/bin/env", "PATH=\"$PWD/bin:$PATH\" SBATCH_ARGS=\"$PWD/args.txt\" '" + program +
                                    "' campaign plan.toml -o cluster --slurm -- --wait " + quoted(hostile));
    ASSERT_EQ(submitted.status, 0) << submitted.err;
    const std::vector<std::string> args = lines_of(dir.read("args.txt"));
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0].rfind("--output=", 0), 0u);
    EXPECT_EQ(args[1], "--wait");
    EXPECT_EQ(args[2], "--comment=x'; touch pwned; echo '$(touch pwned2)");
    EXPECT_EQ(args[3], (dir.path() / "cluster" / "campaign.sbatch").string());
    // Six analyses, so six tasks by default.
    EXPECT_NE(dir.read("cluster/campaign.sbatch").find("#SBATCH --array=1-6\n"), std::string::npos);
    // Running the script as a shell would: the comment line stays a comment.
    const Outcome task = dir.run("/usr/bin/env", "SLURM_ARRAY_TASK_ID=2 bash cluster/campaign.sbatch");
    EXPECT_EQ(task.status, 0) << task.err;
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists(dir.path() / "pwned2"));
    EXPECT_EQ(lines_of(dir.read("cluster/parts/2-of-6.csv")).size(), 2u);
}

// Every byte but NUL in the name of the output folder, which the script
// names three times: a control character is refused before anything is
// written; any other byte stays inside its quoted word, so the script runs
// exactly the one command it means to.
TEST(Campaign, SlurmScriptHoldsEveryByteOfAName) {
    WorkDir dir;
    write_study(dir, 100);
    const std::string binary = fs::canonical(program).string();
    for (int byte = 1; byte <= 255; ++byte) {
        const std::string name = std::string("o") + static_cast<char>(byte) + "x";
        SCOPED_TRACE("byte " + std::to_string(byte));
        const Outcome dry = dir.run(program, "campaign plan.toml -q --slurm --array-size 2 --dry-run -o " + quoted(name));
        if (byte < 0x20 || byte == 0x7f) {
            EXPECT_EQ(dry.status, 2);
            EXPECT_NE(dry.err.find("holds a control character"), std::string::npos) << dry.err;
            EXPECT_FALSE(fs::exists(dir.path() / name));
            continue;
        }
        ASSERT_EQ(dry.status, 0) << dry.err;
        const std::string script = dir.read(name + "/campaign.sbatch");
        std::vector<std::string> commands;
        for (const std::string& line : lines_of(script))
            if (line.rfind("#", 0) != 0) commands.push_back(line);
        ASSERT_EQ(commands.size(), 2u) << script;
        EXPECT_EQ(commands[0], "set -eu");
        ASSERT_EQ(commands[1].rfind("exec ", 0), 0u);
        // The command as bash splits it, printed a word a line in place of run.
        dir.write("words.sh", "printf '%s\\n' " + commands[1].substr(5) + "\n");
        const Outcome words = dir.run("/usr/bin/env", "SLURM_ARRAY_TASK_ID=2 bash words.sh");
        ASSERT_EQ(words.status, 0) << words.err;
        const std::string folder = (dir.path() / name).lexically_normal().string();
        EXPECT_EQ(words.out, binary + "\ncampaign\n" + (dir.path() / "plan.toml").string() + "\n-o\n" + folder +
                                 "\n--shard\n2/2\n--jobs\n1\n");
        // sbatch reads a % in --output as the start of a replacement.
        if (byte == '%') {
            EXPECT_NE(dry.out.find("o%%x/slurm/task-%A_%a.out"), std::string::npos) << dry.out;
        }
    }
}

}  // namespace
}  // namespace shearsim::testing
