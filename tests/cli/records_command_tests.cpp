// Records as engineers have them, end to end: `run` on every record format
// with each scaling option, and `spectrum`, with the real binary.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

// Writes a deck and a ground-motion record into a temporary folder, runs the binary on them and
// judges it by exit status, error text and the numbers it leaves. Numbers come back two ways:
// `run` leaves a summary.json that summary_of parses, and `spectrum` prints a table whose last
// line spectrum_row takes. Two tests check one command against the other, since a run of a linear
// building and a scaling factor must both agree with the spectrum of the same record. The last
// test needs record files from disk and is skipped where their folder is absent.
const std::string program = SHEARSIM_BINARY;
const fs::path raw_records = fs::path(SHEARSIM_SOURCE) / ".." / "shared" / "records" / "raw";

// `out` is the folder given to -o, relative to the work folder. The parser throws on malformed
// text, which fails the calling test.
nlohmann::json summary_of(const WorkDir& dir, const std::string& out) {
    return nlohmann::json::parse(dir.read(out + "/summary.json"));
}

// A two-column table in g: a decaying mixture of three periods.
std::string table_in_g(double interval, int values) {
    // The unit named here does not replace the option: the tests pass --units g, and a case
    // further down expects status 1 without it.
    std::string text = "# time (s), acceleration (g)\n";
    // Counting from 1 puts the first row at one interval, not at time 0; 3000 values at 0.005 s
    // end at 15 s. The amplitudes add up to 0.6, so no value exceeds 0.6 g.
    for (int k = 1; k <= values; ++k) {
        const double t = k * interval;
        const double a = std::exp(-0.15 * t) * (0.3 * std::sin(2 * M_PI * t / 0.45) + 0.2 * std::sin(2 * M_PI * t / 1.1) +
                                                0.1 * std::sin(2 * M_PI * t / 0.2 + 1));
        text += number(t) + ", " + number(a) + "\n";
    }
    return text;
}

// The spectrum row of one period, as `spectrum` prints it.
std::vector<double> spectrum_row(const WorkDir& dir, const std::string& record, double period,
                                 const std::string& options = "") {
    // `record` may carry its own options after the file name, as in "gm.csv --units g"; `options`
    // goes last.
    const Outcome outcome = dir.run(program, "spectrum " + record + " --periods " + number(period) + " " + options);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = lines_of(outcome.out);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "period_s,damping,sd_m,psv_m_s,psa_g,peak_abs_acc_g");
    return parse_line(lines.back());
}

// A linear one-story building with 5% damping is the oscillator of the
// spectrum: its peak drift is Sd at its period, to the integrator's error.
TEST(Spectrum, MatchesTheRunOfALinearOneStoryBuilding) {
    WorkDir dir;
    dir.write("gm.csv", table_in_g(0.005, 3000));
    const double m = 10, k = 1600;  // T = 2 pi sqrt(m / k) = 0.4967 s
    // Equal stiffnesses and a limit of 1e30 keep the story linear. With yielding, the drift would
    // no longer be that of the oscillator.
    dir.write("deck.txt", deck_text({m}, 0.05, {}, {bilinear_story(k, k, 1e30)}));
    const Outcome run = dir.run(program, "run deck.txt gm.csv --units g -o out -q");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto summary = summary_of(dir, "out");
    // The command line gives no --format, so the summary must name the format and say that it was
    // detected.
    EXPECT_EQ(summary["inputs"]["record"]["format"], "table");
    EXPECT_EQ(summary["inputs"]["record"]["format_detected"], true);
    // The spectrum is asked for at the period the run reports, so both sides describe the same
    // oscillator.
    const double period = summary["periods"][0];
    EXPECT_NEAR(period, 2 * M_PI * std::sqrt(m / k), 1e-9);

    const std::vector<double> row = spectrum_row(dir, "gm.csv --units g", period);
    // Columns 2 and 4 are sd_m and psa_g. Here w^2 = k / m = 160, so an Sd of 0.05 m would give
    // 160 * 0.05 / 9.80665 = 0.816 g.
    const double sd = row[2];
    const double drift = summary["demands"]["stories"][0]["peak_drift"];
    EXPECT_NEAR(drift, sd, 5e-3 * sd);
    // The pseudo-spectral acceleration is w^2 Sd.
    EXPECT_NEAR(row[4], std::pow(2 * M_PI / period, 2) * sd / 9.80665, 1e-9 * row[4]);
}

TEST(Scaling, EachOptionHitsItsTarget) {
    WorkDir dir;
    dir.write("gm.csv", table_in_g(0.01, 1500));
    dir.write("deck.txt", deck_text({30, 25}, 0.05, {}, {bilinear_story(30000, 3000, 0.01), bilinear_story(25000, 2500, 0.01)}));
    // The unscaled run gives the peak that the factor of 2.5 is checked against. Each run has its
    // own output folder, so no summary overwrites another.
    ASSERT_EQ(dir.run(program, "run deck.txt gm.csv --units g -o plain -q --history none").status, 0);
    const double pga = summary_of(dir, "plain")["inputs"]["scaling"]["pga_g"];

    ASSERT_EQ(dir.run(program, "run deck.txt gm.csv --units g -o factor -q --history none --scale 2.5").status, 0);
    // Plain `auto` copies the JSON out of the temporary that summary_of returns; a reference into
    // it would dangle after this statement.
    auto s = summary_of(dir, "factor")["inputs"]["scaling"];
    EXPECT_EQ(s["factor"], 2.5);
    EXPECT_NEAR(s["pga_g"].get<double>(), 2.5 * pga, 1e-12 * 2.5 * pga);

    ASSERT_EQ(dir.run(program, "run deck.txt gm.csv --units g -o pga -q --history none --pga 0.35").status, 0);
    s = summary_of(dir, "pga")["inputs"]["scaling"];
    EXPECT_EQ(s["measure"], "pga");
    EXPECT_NEAR(s["pga_g"].get<double>(), 0.35, 1e-12 * 0.35);

    ASSERT_EQ(dir.run(program, "run deck.txt gm.csv --units g -o sa1 -q --history none --sa T1:0.6").status, 0);
    s = summary_of(dir, "sa1")["inputs"]["scaling"];
    EXPECT_EQ(s["measure"], "sa_t1");
    EXPECT_NEAR(s["sa_t1_g"].get<double>(), 0.6, 1e-12 * 0.6);

    ASSERT_EQ(dir.run(program, "run deck.txt gm.csv --units g -o sa -q --history none --sa 0.3:0.8").status, 0);
    // This period is not the building's, so the target is checked from outside: the factor of the
    // run times the unscaled PSA at 0.3 s must give 0.8 g. A PSA of 0.5 g would need a factor of
    // 1.6. The check holds only while both commands use the same damping for the spectrum.
    const double factor = summary_of(dir, "sa")["inputs"]["scaling"]["factor"];
    const double psa = spectrum_row(dir, "gm.csv --units g", 0.3)[4];
    EXPECT_NEAR(factor * psa, 0.8, 1e-12 * 0.8);
}

TEST(RecordOptions, UsageErrorsAndInputErrors) {
    WorkDir dir;
    dir.write("gm.csv", table_in_g(0.01, 50));
    dir.write("one-column.txt", "0.1\n0.2\n-0.1\n");
    dir.write("deck.txt", deck_text({30}, 0.05, {}, {bilinear_story(30000, 3000, 0.01)}));
    // Records without a single value, and intervals or values the method cannot take.
    dir.write("empty.csv", "");
    dir.write("comments.csv", "# time, acceleration\n\n# nothing recorded\n");
    dir.write("interval-only.txt", "0.01\n");
    // The literal is split because a hex escape swallows the hex digits after it, and E is one.
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    dir.write("junk.bin", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00\x03\x00\xff\xfe", 14));
    // 1e-320 is below the smallest normal double, about 2.2e-308, and keeps only a few digits.
    // That is why the expected message shows 9.99989e-321.
    dir.write("tiny-interval.txt", "1e-320\n5.0\n-3.0\n");
    dir.write("huge-interval.txt", "1e300\n5.0\n-3.0\n");
    // The interval is fine but the values are subnormal: bringing 2e-320 up to 0.5 would take a
    // factor of 2.5e319, beyond the largest double, about 1.8e308.
    dir.write("denormal.txt", "0.01\n1e-320\n-2e-320\n");
    struct Case {
        const char* arguments;
        int status;
        const char* said;  // a part of the message
    };
    // Status 2 stands for a command line that is wrong in itself, 1 for one that reads well but
    // whose record cannot serve it. So --scale 1e306 gives 1: the number is accepted, and only its
    // product with the record overflows.
    const Case cases[] = {
        {"run deck.txt gm.csv --units g --scale 2 --pga 0.3", 2, "excludes"},
        {"run deck.txt gm.csv --units g --sa 0.3", 2, "T:VALUE"},
        {"run deck.txt gm.csv --units g --sa T1:-1", 2, "T:VALUE"},
        {"run deck.txt gm.csv --units g --format xml", 2, "format"},
        {"run deck.txt gm.csv --units furlongs", 2, "units"},
        {"run deck.txt gm.csv", 1, "gm.csv"},
        {"run deck.txt one-column.txt --dt 0.01 --units g", 1, "--format"},
        {"spectrum gm.csv --units g --periods 1:0:3", 2, "periods"},
        {"spectrum gm.csv --units g --damping 1.5", 2, "damping"},
        {"spectrum missing.at2", 1, "missing.at2"},
        {"run deck.txt empty.csv --format table --units g --dt 0.01", 1, "empty.csv: the record holds no values"},
        {"run deck.txt comments.csv --units g --dt 0.01", 1, "comments.csv: the record holds no values"},
        {"run deck.txt interval-only.txt --format wave", 1, "interval-only.txt: the record holds no values"},
        {"run deck.txt junk.bin --format table --units g --dt 0.01", 1, "junk.bin: the record holds no values"},
        {"spectrum comments.csv --units g --dt 0.01", 1, "comments.csv: the record holds no values"},
        {"spectrum interval-only.txt --format wave", 1, "interval-only.txt: the record holds no values"},
        {"run deck.txt tiny-interval.txt --format wave", 1, "interval must be from 1e-06 to 1000 s, found 9.99989e-321"},
        {"run deck.txt huge-interval.txt --format wave", 1, "interval must be from 1e-06 to 1000 s, found 1e+300"},
        {"spectrum huge-interval.txt --format wave", 1, "huge-interval.txt: the record interval must be"},
        {"run deck.txt denormal.txt --format wave --pga 0.5", 1, "too small to be scaled to 0.5 g"},
        {"run deck.txt denormal.txt --format wave --sa T1:0.5", 1, "s is 0 g; it cannot be scaled to 0.5 g"},
        {"run deck.txt gm.csv --units g --scale 1e306", 1, "beyond the range of numbers"},
        {"spectrum gm.csv --units g -o ''", 2, "empty"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = dir.run(program, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.arguments << "\n" << outcome.err;
    }
    // None of the `run` cases passes -o, and no refused command may leave this folder behind.
    EXPECT_FALSE(fs::exists(dir.path() / "shearsim-out"));
}

// A wave file takes the first value of each line, as the classic program
// does; a line with more values is named on standard error, in summary.json
// and in the report, and the classic program itself stays silent about it.
TEST(RecordOptions, SeveralValuesOnAWaveLineAreReadAsTheClassicProgramReadsThemAndSaidSo) {
    WorkDir dir;
    // The names input.txt and wave.txt matter: the run without arguments further down takes no
    // paths and works on the same two files.
    dir.write("input.txt", deck_text({30}, 0.05, {}, {bilinear_story(30000, 3000, 0.01)}));
    dir.write("wave.txt", "0.01\n5.0\n-3.0 cm/s2\n2.0 7.0 1.0\n4.0\n1.0,2.0\n");
    const std::string warning =
        "wave.txt:4: several values on one line; a wave file takes the first value of each line and passes over "
        "the rest (2 such lines)";
    const Outcome outcome = dir.run(program, "run input.txt wave.txt -o out -q --report");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The whole of standard error is compared, so -q must let the warning through and nothing else
    // may be printed.
    EXPECT_EQ(outcome.err, "shearsim run: warning: " + warning + "\n");
    const auto summary = summary_of(dir, "out");
    EXPECT_EQ(summary["inputs"]["record"]["points"], 5);
    EXPECT_EQ(summary["warnings"], nlohmann::json::array({warning}));
    EXPECT_NE(dir.read("out/report.html").find(warning), std::string::npos);

    // Values and comments only: no warning. (The exact integrator, whose
    // energy balances to round-off even on a record this short.)
    dir.write("clean.txt", "0.01\n5.0\n-3.0 cm/s2\n2.0 x 7\n");
    const Outcome clean = dir.run(program, "run input.txt clean.txt -o clean -q --integrator exact");
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "");
    // An empty array is required: a missing key would read as null and not compare equal.
    EXPECT_EQ(summary_of(dir, "clean")["warnings"], nlohmann::json::array());

    // The classic program: its own output only.
    const Outcome classic = dir.run(program);
    ASSERT_EQ(classic.status, 0) << classic.err;
    EXPECT_EQ(classic.err.find("several"), std::string::npos) << classic.err;
    EXPECT_EQ(classic.csv, dir.run(SHEARSIM_BINARY).csv);
    EXPECT_EQ(lines_of(classic.csv).size(), 5u);

    // A campaign says it once for the record.
    dir.write("plan.toml", "deck = \"input.txt\"\nrecords = [\"wave.txt\"]\n[stripes]\nmeasure = \"scale\"\nvalues = [1.0, 2.0]\n");
    const Outcome campaign = dir.run(program, "campaign plan.toml -o study --jobs 1 -q");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    EXPECT_NE(campaign.err.find("shearsim campaign: warning: " + warning + "\n"), std::string::npos) << campaign.err;
    EXPECT_EQ(campaign.err.find(warning), campaign.err.rfind(warning)) << campaign.err;
}

TEST(RealRecords, EveryRawFileRunsScaledToSaT1AndHasASpectrum) {
    if (!fs::is_directory(raw_records)) GTEST_SKIP() << "no records at " << raw_records;
    WorkDir dir;
    const std::string deck = (fs::path(SHEARSIM_SOURCE) / "examples" / "frame5" / "input.txt").string();
    int seen = 0;
    for (const auto& folder : fs::directory_iterator(raw_records)) {
        // Only one level of folders is searched, and each entry of raw_records must itself be a
        // folder, as the iterator throws on a plain file.
        for (const auto& file : fs::directory_iterator(folder.path())) {
            if (file.path().filename() == "SOURCE.txt") continue;
            ++seen;
            const std::string name = file.path().filename().string();
            // Neither --units nor --format is given, so each file must tell both by itself. The
            // quotes keep a path with spaces in one piece.
            const Outcome run = dir.run(program, "run '" + deck + "' '" + file.path().string() +
                                                     "' --sa T1:0.4 --history none -q -o '" + name + "'");
            EXPECT_EQ(run.status, 0) << name << "\n" << run.err;
            const auto scaling = summary_of(dir, name)["inputs"]["scaling"];
            EXPECT_NEAR(scaling["sa_t1_g"].get<double>(), 0.4, 1e-12 * 0.4) << name;

            const Outcome spectrum = dir.run(program, "spectrum '" + file.path().string() + "' --periods 0.01:10:200");
            EXPECT_EQ(spectrum.status, 0) << name << "\n" << spectrum.err;
            // 200 periods and the header line.
            EXPECT_EQ(lines_of(spectrum.out).size(), 201u) << name;
        }
    }
    // The exact count keeps the loops from passing on an empty or partly filled folder; adding a
    // record file means changing it.
    EXPECT_EQ(seen, 10);
}

}  // namespace
}  // namespace shearsim::testing
