// The program end to end: files in, exit status, messages and "output.csv" out.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

// Runs the program named by SHEARSIM_BINARY on small decks and records, and checks its exit
// status, both output streams and output.csv. Each test first fills a WorkDir with the input
// files, then calls run() and inspects the Outcome. The numerical tests turn the csv lines into
// rows with results_of and compare them with a solution stepped alongside in the test. Status 0
// goes with a finished run, 1 with input and file errors and 3 with numerical failures, where the
// lines of the completed steps remain in the file.
const std::string program = SHEARSIM_BINARY;

// One story of mass m with a linear spring k (its yield drift out of reach)
// and the damping coefficient c given as a matrix.
std::string linear_sdof(double m, double k, double c) {
    // Both slopes are k, so the spring would stay linear even beyond its yield drift.
    return deck_text({m}, 0, {c}, {bilinear_story(k, k, 1e30)});
}

bool ends_with(const std::string& text, const std::string& tail) {
    // The size test has to come first: with a tail longer than the text the unsigned subtraction
    // would wrap round.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Row s holds line s + 1. Field 0 is the time, followed by four fields per story: absolute
// acceleration, velocity, displacement and shear.
std::vector<std::vector<double>> results_of(const Outcome& outcome) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : lines_of(outcome.csv)) rows.push_back(parse_line(line));
    return rows;
}

// ---- Files and exit status ----

TEST(Files, MissingInputLeavesOutputUntouched) {
    for (const char* missing : {"input.txt", "wave.txt"}) {
        WorkDir dir;
        dir.write("input.txt", linear_sdof(1, 100, 0));
        dir.write("wave.txt", record_text(0.01, {1.0}));
        dir.write("output.csv", "earlier results\n");
        // Taking one file out of a complete set leaves its absence as the only cause of the
        // failure.
        std::filesystem::remove(dir.path() / missing);

        const Outcome outcome = dir.run(program);
        EXPECT_EQ(outcome.status, 1) << missing;
        EXPECT_NE(outcome.err.find(missing), std::string::npos) << outcome.err;
        // Opening the results file empties it, so the old text survives only if both inputs are
        // found to exist before that.
        EXPECT_EQ(outcome.csv, "earlier results\n") << missing;
    }
}

TEST(Files, BadDeckEmptiesExistingOutputAndNamesTheLine) {
    WorkDir dir;
    std::string deck = deck_text({1}, 0.05, {}, {bilinear_story(30000, 3000, 0.01)});
    // Letters O replace the zeros: a field that starts with a digit but is not a number must be
    // refused whole, not read as 3.
    deck.replace(deck.find("30000"), 5, "3OOOO.0");
    dir.write("input.txt", deck);
    dir.write("wave.txt", record_text(0.01, {1.0}));
    dir.write("output.csv", "earlier results\n");

    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 1);
    // rfind from position 0 can match only at the start, so the message must begin with the file
    // and line.
    EXPECT_EQ(outcome.err.rfind("input.txt:10: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("\"3OOOO.0\""), std::string::npos) << outcome.err;
    EXPECT_TRUE(outcome.csv_exists);
    // The results file is emptied even though the deck is refused, so earlier results cannot be
    // taken for those of this run.
    EXPECT_EQ(outcome.csv, "");
}

TEST(Files, InputRefusedBeforeAnyResultOrReport) {
    // Each refusal: one line on standard error, nothing on standard output,
    // no mode report, and "output.csv" emptied.
    const struct {
        const char* name;
        std::string deck;
        std::string record;
        // The whole of standard error, line end included. Since the mode report goes to the same
        // stream, this also proves that a good deck with a bad record prints no modes. Bytes
        // outside ASCII appear as escapes: the two bytes C2 B2 become eight characters.
        std::string message;
    } cases[] = {
        {"zero interval", linear_sdof(1, 100, 0), "0\n1.0\n",
         "wave.txt:1: the record interval must be positive, found \"0\"\n"},
        {"negative interval", linear_sdof(1, 100, 0), "-0.01\n1.0\n2.0\n",
         "wave.txt:1: the record interval must be positive, found \"-0.01\"\n"},
        {"empty record", linear_sdof(1, 100, 0), "", "wave.txt: the file is empty\n"},
        {"empty deck", "", record_text(0.01, {1.0}), "input.txt: the file is empty\n"},
        {"units in the record", linear_sdof(1, 100, 0), "0.01\n9.81m/s\xC2\xB2\n",
         "wave.txt:2: expected a number (record value 1), found \"9.81m/s\\xC2\\xB2\"\n"},
    };
    for (const auto& c : cases) {
        WorkDir dir;
        dir.write("input.txt", c.deck);
        dir.write("wave.txt", c.record);
        dir.write("output.csv", "earlier results\n");
        const Outcome outcome = dir.run(program);
        EXPECT_EQ(outcome.status, 1) << c.name;
        EXPECT_EQ(outcome.err, c.message) << c.name;
        EXPECT_EQ(outcome.out, "") << c.name;
        EXPECT_TRUE(outcome.csv_exists) << c.name;
        EXPECT_EQ(outcome.csv, "") << c.name;
    }
}

TEST(Files, EveryKindOfLineEndGivesTheSameRun) {
    // A two-story frame and a short record, written with LF line ends and
    // then with every other line end in both files.
    const std::string deck = deck_text({10, 8}, 0.05, {}, {bilinear_story(400, 40, 0.01),
                                                          bilinear_story(300, 30, 0.01)});
    const std::string record = record_text(0.02, {120, 35, -80, -210, -60, 90, 150, 40, -20, 0});
    auto with_line_ends = [](const std::string& text, const std::string& end) {
        std::string converted;
        // Each LF becomes the whole of `end`, so CR CR LF stands for one line end here, not for
        // two.
        for (char c : text) converted += c == '\n' ? end : std::string(1, c);
        return converted;
    };

    WorkDir reference_dir;
    reference_dir.write("input.txt", deck);
    reference_dir.write("wave.txt", record);
    const Outcome reference = reference_dir.run(program);
    ASSERT_EQ(reference.status, 0) << reference.err;
    // Ten values give ten lines. Without this check, runs that all wrote nothing would compare as
    // equal.
    ASSERT_EQ(lines_of(reference.csv).size(), 10u);

    for (const char* end : {"\r", "\r\n", "\r\r\n"}) {
        WorkDir dir;
        dir.write("input.txt", with_line_ends(deck, end));
        dir.write("wave.txt", with_line_ends(record, end));
        const Outcome outcome = dir.run(program);
        // PrintToString makes the control characters of the line end readable in a failure
        // message.
        EXPECT_EQ(outcome.status, 0) << ::testing::PrintToString(end);
        EXPECT_EQ(outcome.err, reference.err) << ::testing::PrintToString(end);
        EXPECT_TRUE(outcome.csv == reference.csv) << ::testing::PrintToString(end);
    }
}

TEST(Files, CapacitiesStopBeforeAnythingIsComputed) {
    WorkDir dir;
    // One story above the capacity of 30; the message has to give both the number found and the
    // limit.
    dir.write("input.txt", "deck\n31\nmasses\n");
    dir.write("wave.txt", record_text(0.01, {1.0}));
    Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("31"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("30"), std::string::npos) << outcome.err;

    dir.write("input.txt", linear_sdof(1, 100, 0));
    // One value more than the 99999 that fit beside the zero at point 1.
    dir.write("wave.txt", record_text(0.01, std::vector<double>(100000, 1.0)));
    outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("99999"), std::string::npos) << outcome.err;
    // The first line end is also the last character, so there is exactly one line.
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
    EXPECT_EQ(outcome.csv, "");
}

TEST(Files, FullRecordRunsToTheEnd) {
    WorkDir dir;
    dir.write("input.txt", linear_sdof(2, 800, 0.5));
    std::vector<double> values(99999);
    for (size_t k = 0; k < values.size(); ++k) values[k] = 100 * std::sin(0.01 * k);
    dir.write("wave.txt", record_text(0.005, values));

    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = lines_of(outcome.csv);
    ASSERT_EQ(lines.size(), 99999u);
    // The last of the 99999 values lies at 99999 * 0.005 = 499.995. The 16 characters are the 15
    // of the field and its comma.
    EXPECT_EQ(lines.back().substr(0, 16), "  0.4999950E+03,");
}

TEST(Files, RecordWithoutValuesStillReportsModes) {
    WorkDir dir;
    dir.write("input.txt", linear_sdof(2, 8, 0));
    dir.write("wave.txt", "0.01\n");
    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.csv_exists);
    // The zero at point 1 gets no line of its own, so a record with an interval alone leaves the
    // file empty. The two lines of the mode report are the period and the one component of the
    // mode.
    EXPECT_EQ(outcome.csv, "");
    EXPECT_EQ(lines_of(outcome.err).size(), 2u) << outcome.err;
}

TEST(Files, FailedWriteOfResultsIsAnError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    WorkDir dir;
    dir.write("input.txt", linear_sdof(1, 100, 0));
    dir.write("wave.txt", record_text(0.01, std::vector<double>(5000, 3.0)));
    // Writes through the link fail for lack of space, but the message must name output.csv, the
    // path that the program opened.
    std::filesystem::create_symlink("/dev/full", dir.path() / "output.csv");
    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("output.csv"), std::string::npos) << outcome.err;
}

// ---- The step loop and the results file ----

TEST(Results, RecordOfZerosGivesLinesOfZeros) {
    WorkDir dir;
    dir.write("input.txt", deck_text({10, 8}, 0.05, {}, {bilinear_story(400, 40, 0.01),
                                                        bilinear_story(300, 30, 0.01)}));
    dir.write("wave.txt", record_text(0.02, {0, 0, 0}));
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    std::string zeros;
    // Four fields for each of the two stories. The comparison is by text, so a negative zero would
    // fail, as it prints with a minus sign.
    for (int field = 0; field < 8; ++field) zeros += "  0.0000000E+00,";
    EXPECT_EQ(outcome.csv, "  0.2000000E-01," + zeros + "\n" +
                           "  0.4000000E-01," + zeros + "\n" +
                           "  0.6000000E-01," + zeros + "\n");
}

TEST(Results, OneValueGivesOneLineAtTheInterval) {
    WorkDir dir;
    dir.write("input.txt", linear_sdof(1, 100, 0));
    dir.write("wave.txt", record_text(0.25, {-50}));
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto lines = lines_of(outcome.csv);
    ASSERT_EQ(lines.size(), 1u);
    // 16 characters for the time and its comma, then 64 for the story; the line end is already
    // stripped.
    EXPECT_EQ(lines[0].size(), 80u);
    EXPECT_EQ(lines[0].substr(0, 16), "  0.2500000E+00,");
}

// The linear-acceleration method in its textbook incremental form for one
// degree of freedom, against the program's lines.
TEST(Results, SingleStoryFollowsTheLinearAccelerationMethod) {
    const double m = 2.0, k = 800.0, c = 1.5, dt = 0.01;
    std::vector<double> record;
    for (int s = 1; s <= 300; ++s) record.push_back(250 * std::sin(0.07 * s) + 40 * std::cos(0.23 * s));

    WorkDir dir;
    dir.write("input.txt", linear_sdof(m, k, c));
    dir.write("wave.txt", record_text(dt, record));
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto rows = results_of(outcome);
    ASSERT_EQ(rows.size(), record.size());

    TextbookSdof sdof{m, k, c, dt};
    double previous = 0;
    for (size_t s = 0; s < record.size(); ++s) {
        // The ground motion enters as a hundredth of the difference between record values, the
        // first one counted from the zero at point 1.
        sdof.step((record[s] - previous) / 100);
        previous = record[s];

        // The printed acceleration is absolute, so the ground's is added to the relative one;
        // velocity and displacement stay relative to the ground.
        const std::vector<double> expected = {(s + 1) * dt, sdof.a + sdof.ground, sdof.v, sdof.u, sdof.shear};
        for (size_t f = 0; f < expected.size(); ++f) {
            // Rounding to seven digits can shift a value by 5e-8 in 0.1, which is 5e-7 of it and
            // within the relative 1e-6. The 1e-12 covers values close to zero.
            EXPECT_NEAR(rows[s][f], expected[f], 1e-6 * std::abs(expected[f]) + 1e-12)
                << "line " << s + 1 << " field " << f + 1;
        }
    }
}

// Two linear stories with a full damping matrix: the matrix recurrence of the
// method, with the 2 x 2 effective stiffness inverted by hand.
TEST(Results, TwoLinearStoriesWithDampingMatrix) {
    // b must be 0.16667 as in the program. With 1/6 it would differ by about 2e-5 of its value,
    // ten times the relative tolerance below.
    const double m1 = 3, m2 = 2, k1 = 1200, k2 = 900, dt = 0.02, b = 0.16667, g = 0.5;
    const double c[2][2] = {{4.0, -1.5}, {-1.5, 2.5}};
    const double kk[2][2] = {{k1 + k2, -k2}, {-k2, k2}};
    const double mm[2] = {m1, m2};
    const std::vector<double> record = {120, 35, -80, -210, -60, 90, 150, 40, -20, 0};

    WorkDir dir;
    dir.write("input.txt", deck_text({m1, m2}, 0, {c[0][0], c[0][1], c[1][0], c[1][1]},
                                     {bilinear_story(k1, k1, 1e30), bilinear_story(k2, k2, 1e30)}));
    dir.write("wave.txt", record_text(dt, record));
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto rows = results_of(outcome);
    ASSERT_EQ(rows.size(), record.size());

    double kh[2][2];
    // Effective stiffness k + g / (b dt) c + m / (b dt^2), with masses on the diagonal only. The
    // first entry is about 2100 + 600 + 44999 = 47699. Both springs are linear, so this matrix and
    // its determinant serve every step.
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s < 2; ++s)
            kh[r][s] = kk[r][s] + g / (b * dt) * c[r][s] + (r == s ? mm[r] / (b * dt * dt) : 0);
    const double det = kh[0][0] * kh[1][1] - kh[0][1] * kh[1][0];
    double u[2] = {0, 0}, v[2] = {0, 0}, a[2] = {0, 0}, q[2] = {0, 0}, ground = 0, previous = 0;
    for (size_t s = 0; s < record.size(); ++s) {
        const double dground = (record[s] - previous) / 100;
        previous = record[s];
        // The share of the known velocities and accelerations goes to the load side. Damping
        // couples the rows, so both loads must be complete before v or a of either story changes.
        double dp[2];
        for (int r = 0; r < 2; ++r) {
            dp[r] = -mm[r] * dground + mm[r] / (b * dt) * v[r] + mm[r] / (2 * b) * a[r];
            for (int col = 0; col < 2; ++col)
                dp[r] += g / b * c[r][col] * v[col] + dt * (g / (2 * b) - 1) * c[r][col] * a[col];
        }
        const double du[2] = {(kh[1][1] * dp[0] - kh[0][1] * dp[1]) / det,
                              (kh[0][0] * dp[1] - kh[1][0] * dp[0]) / det};
        for (int r = 0; r < 2; ++r) {
            // dv and da both start from v and a at the beginning of the step, so the sums are
            // updated only once both are known.
            const double dv = g / (b * dt) * du[r] - g / b * v[r] + dt * (1 - g / (2 * b)) * a[r];
            const double da = du[r] / (b * dt * dt) - v[r] / (b * dt) - a[r] / (2 * b);
            u[r] += du[r], v[r] += dv, a[r] += da;
        }
        q[0] += k1 * du[0];
        // The upper spring feels the difference of the two displacements, as u is measured from
        // the ground and not from the story below.
        q[1] += k2 * (du[1] - du[0]);
        ground += dground;

        const std::vector<double> expected = {(s + 1) * dt, a[0] + ground, v[0], u[0], q[0],
                                              a[1] + ground, v[1], u[1], q[1]};
        for (size_t f = 0; f < expected.size(); ++f) {
            EXPECT_NEAR(rows[s][f], expected[f], 2e-6 * std::abs(expected[f]) + 1e-12)
                << "line " << s + 1 << " field " << f + 1;
        }
    }
}

// A bilinear story driven past yield and back: every step's shear increment
// is the drift increment times the tangent at the start of that step, so the
// step that crosses the yield drift still uses k1.
TEST(Results, ShearFollowsTheTangentOfTheStartOfTheStep) {
    const double k1 = 100, k2 = 10, dy = 0.02;
    std::vector<double> record;
    // A half sine over 100 steps drives the story past yield; 300 steps of zero ground
    // acceleration then let it swing back.
    for (int s = 1; s <= 400; ++s) record.push_back(s <= 100 ? 300 * std::sin(3.14159 * s / 100) : 0);
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0, {0.0}, {bilinear_story(k1, k2, dy)}));
    dir.write("wave.txt", record_text(0.01, record));
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto rows = results_of(outcome);

    // The band of the bilinear rule, followed on the printed drifts.
    double centre = 0, x_before = 0, q_before = 0;
    bool yielded = false, reloaded = false;
    for (const auto& row : rows) {
        const double x = row[3], q = row[4];
        // Judged from the drift at the start of the step, before this row's own drift is looked
        // at.
        const bool elastic = dy > std::abs(x_before - centre);
        // Beyond the band, its centre moves until the drift lies on the edge: from centre 0, a
        // drift of 0.025 with dy 0.02 moves it to 0.005. If the next step starts at 0.022, that is
        // 0.017 from the centre and elastic again.
        if (!elastic) centre = x_before >= centre ? x_before - dy : x_before + dy;
        const double tangent = elastic ? k1 : k2;
        // Both differences carry the rounding of the printed digits, and dividing by a very small
        // drift change would magnify it beyond the tolerance.
        if (std::abs(x - x_before) > 1e-4) {
            EXPECT_NEAR((q - q_before) / (x - x_before), tangent, 1e-3 * tangent) << "x " << x;
        }
        yielded = yielded || !elastic;
        // Counts an elastic step only after an earlier yielded one, so the elastic start of the
        // run does not satisfy it.
        reloaded = reloaded || (yielded && elastic);
        x_before = x, q_before = q;
    }
    // The tangent checks would also pass for a story that stayed elastic; these two make sure that
    // both branches were followed.
    EXPECT_TRUE(yielded);
    EXPECT_TRUE(reloaded);
}

// ---- Numerical failures end the run with status 3 ----

TEST(Failures, SingularEffectiveStiffnessLeavesTheCompletedSteps) {
    // After yielding, k2 cancels the mass term of the effective stiffness
    // exactly, so the step that starts beyond the yield drift cannot invert it.
    const double m = 1, dt = 0.1;
    // About 599.99. The cancellation has to be exact to the last bit, so the order of the
    // operations matters and a rearranged formula could leave a small remainder instead of zero.
    const double mass_term = (1.0 / 0.16667 / (dt * dt)) * m;
    WorkDir dir;
    // The first step starts at drift 0 and uses the slope 50. It moves the story by about 1 / 650
    // = 0.0015, far beyond the yield drift of 1e-9, so the second step starts on the slope that
    // cancels.
    dir.write("input.txt", deck_text({m}, 0, {0.0}, {bilinear_story(50, -mass_term, 1e-9)}));
    dir.write("wave.txt", record_text(dt, {100, 100, 100, 100}));
    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 3);
    // The number in this message is not the time step: the one line of results shows that the
    // first time step was completed.
    EXPECT_EQ(outcome.out, " (SUBR. LUINV) SINGULAR AT STEP # 1\n");
    // The mode report comes before the message on standard error, so only the end is compared.
    EXPECT_TRUE(ends_with(outcome.err, "\n  Error occurred in minv\n")) << outcome.err;
    EXPECT_EQ(lines_of(outcome.csv).size(), 1u);
}

TEST(Failures, ZeroMassStopsTheSetUp) {
    WorkDir dir;
    dir.write("input.txt", deck_text({4, 0}, 0.05, {}, {bilinear_story(100, 10, 0.1),
                                                       bilinear_story(100, 10, 0.1)}));
    dir.write("wave.txt", record_text(0.01, {1, 2, 3}));
    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out, " (SUBR EIGAB) MATRIX B IS NOT POSITIVE DEFINITE.\n");
    // The modes cannot be found with a zero on the diagonal of the mass matrix, so the run ends
    // before the mode report and standard error holds the error line alone.
    EXPECT_EQ(outcome.err, "  Error occurred in eigab\n");
    EXPECT_EQ(outcome.csv, "");
}

TEST(Failures, DriftThatIsNotANumberStopsAtTheSlipElement) {
    // An interval whose square underflows to zero makes the mass term of the
    // effective stiffness infinite: the accelerations of point 2 are not
    // numbers, and with them every drift of point 3; the slip element of
    // story 1 meets it in step 3.
    StoryElements story = bilinear_story(100, 10, 0.1);
    story.slip_flag = 1, story.slip_k1 = 50, story.slip_k2 = 5, story.slip_dy = 0.05;
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0, {0.0}, {story}));
    dir.write("wave.txt", record_text(1e-200, {10, 20, 30}));
    const Outcome outcome = dir.run(program);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_TRUE(ends_with(outcome.err, "\n Error occurred in slip: drift of story 1 is not a number\n"))
        << outcome.err;
    // The lines of points 2 and 3 are written although they hold values that are not numbers; the
    // run stops only when step 3 uses the drift.
    EXPECT_EQ(lines_of(outcome.csv).size(), 2u);
}

// ---- The mode report ----

TEST(ModeReport, OneStory) {
    WorkDir dir;
    dir.write("input.txt", linear_sdof(4, 9, 0));
    dir.write("wave.txt", "0.01\n");
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0);
    const auto lines = lines_of(outcome.err);
    ASSERT_EQ(lines.size(), 2u);
    const double pi = 2 * std::atan2(1.0, 0.0);
    // Period 2 pi sqrt(m / k) = 2 pi * 2 / 3, about 4.18879. EXPECT_DOUBLE_EQ allows 4 units in
    // the last place, so the report must print nearly all digits of a double.
    EXPECT_DOUBLE_EQ(std::stod(lines[0]), 2 * pi * std::sqrt(4.0 / 9.0));
    EXPECT_EQ(lines[1].substr(0, 5), "     ");
    // Modes are scaled so that the sum of mass times component squared is 1: with mass 4 the
    // component is 1 / sqrt(4) = 0.5.
    EXPECT_DOUBLE_EQ(std::stod(lines[1]), 0.5);
}

TEST(ModeReport, TwoStoriesFundamentalFirstTopStoryFirst) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1, 1}, 0.05, {}, {bilinear_story(1, 1, 10), bilinear_story(1, 1, 10)}));
    dir.write("wave.txt", "0.01\n");
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0);
    const auto lines = lines_of(outcome.err);
    ASSERT_EQ(lines.size(), 6u);
    // Unit masses and springs give squared frequencies (3 - sqrt(5)) / 2 = 0.381966 and 2.618034,
    // so the periods are 2 pi / 0.618034 = 10.1664 and 2 pi / 1.618034 = 3.88322. In each mode the
    // squares of the two components add up to 1.
    const double expected[] = {10.1664, 0.850651, 0.525731, 3.88322, -0.525731, 0.850651};
    for (int l = 0; l < 6; ++l) {
        // Three lines per mode: the period after at least one blank, then a component for each
        // story after five blanks.
        EXPECT_EQ(lines[l].substr(0, l % 3 == 0 ? 1 : 5), l % 3 == 0 ? " " : "     ");
        EXPECT_NEAR(std::stod(lines[l]), expected[l], 5e-6 * std::abs(expected[l])) << "line " << l + 1;
    }
}

TEST(Example, FiveStoryFrameRuns) {
    WorkDir dir;
    dir.write("input.txt", read_file(std::string(SHEARSIM_EXAMPLES) + "/frame5/input.txt"));
    dir.write("wave.txt", read_file(std::string(SHEARSIM_EXAMPLES) + "/frame5/wave.txt"));
    const Outcome outcome = dir.run(program);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Five modes of one period and five components each: 5 * (1 + 5) = 30 lines.
    EXPECT_EQ(lines_of(outcome.err).size(), 30u);
    const auto lines = lines_of(outcome.csv);
    ASSERT_EQ(lines.size(), 2000u);
    // The time and its comma take 16 characters and each story 64, so a line has 336.
    for (const auto& line : lines) ASSERT_EQ(line.size(), 16u + 5 * 64u);
}

}  // namespace
}  // namespace shearsim::testing
