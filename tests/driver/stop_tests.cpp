// Runs that cannot go on: a drift that is not finite ends the run as a
// numerical failure, in the product and in the reference alike, and SIGTERM
// ends it after a step with every completed line on disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/program.h"

extern char** environ;

namespace shearsim::testing {
namespace {

// Story drifts of one results line, from the floor displacements.
std::vector<double> drifts_of(const std::vector<double>& fields) {
    std::vector<double> drifts;
    double below = 0;
    for (std::size_t at = 3; at < fields.size(); at += 4) {
        drifts.push_back(fields[at] - below);
        below = fields[at];
    }
    return drifts;
}

bool all_finite(const std::vector<double>& values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

struct DivergingCase {
    const char* name;
    std::string deck;
    std::string record;
    std::size_t lines;  // lines left in output.csv; 0: not known in advance
    const char* message;
};

TEST(NonFiniteDrift, EndsTheRunAtTheFirstPointThatHasOne) {
    // Consecutive values whose difference overflows.
    const std::vector<double> huge = {1.5e308, -1.5e308, 1.5e308, -1.5e308};
    const DivergingCase cases[] = {
        {"negative stiffness", deck_text({1.0}, 0.05, {}, {bilinear_story(-1000, -100, 0.01)}),
         record_text(0.01, {1.0, 2.0, 3.0}), 1,
         " Error occurred in stiff: drift of story 1 is not a number"},
        {"no stiffness in any story",
         deck_text({2.0, 1.0}, 0.05, {}, {bilinear_story(0, 0, 0.01), bilinear_story(0, 0, 0.01)}),
         record_text(0.01, {5.0, 2.0, 3.0, 4.0}), 0, nullptr},
        {"enormous record, no slip element",
         deck_text({1.0, 1.0}, 0, {1.0, 0.0, 0.0, 1.0},
                   {bilinear_story(100, 100, 1e300), bilinear_story(100, 100, 1e300)}),
         record_text(0.01, huge), 0, nullptr},
    };
    for (const DivergingCase& c : cases) {
        for (const std::string& program : {std::string(SHEARSIM_BINARY), std::string(SHEARSIM_PLAIN_BINARY)}) {
            SCOPED_TRACE(std::string(c.name) + ", " + program);
            WorkDir dir;
            dir.write("input.txt", c.deck);
            dir.write("wave.txt", c.record);
            const Outcome outcome = dir.run(program);
            EXPECT_EQ(outcome.status, 3) << outcome.err;
            const std::vector<std::string> lines = lines_of(outcome.csv);
            ASSERT_FALSE(lines.empty());
            if (c.lines != 0) {
                EXPECT_EQ(lines.size(), c.lines);
            }
            for (std::size_t k = 0; k + 1 < lines.size(); ++k)
                EXPECT_TRUE(all_finite(drifts_of(parse_line(lines[k])))) << "line " << k + 1;
            EXPECT_FALSE(all_finite(drifts_of(parse_line(lines.back()))));
            const std::vector<std::string> err = lines_of(outcome.err);
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.back().rfind(" Error occurred in stiff: drift of story ", 0), 0u) << err.back();
            if (c.message) {
                EXPECT_EQ(err.back(), c.message);
            }
        }
    }
}

TEST(NonFiniteDrift, AtTheLastPointIsCaughtToo) {
    // The second and last step meets an increment that overflows; no step follows.
    WorkDir dir;
    dir.write("input.txt", deck_text({1.0}, 0, {0.0}, {bilinear_story(100, 100, 1e300)}));
    dir.write("wave.txt", record_text(0.01, {1.5e308, -1.5e308}));
    const Outcome outcome = dir.run(SHEARSIM_BINARY);
    EXPECT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_NE(outcome.err.find("drift of story 1 is"), std::string::npos) << outcome.err;
}

// Starts `program` in `dir` with standard output and error in files.
pid_t start(const std::string& program, const WorkDir& dir) {
    const std::string command = "cd '" + dir.path().string() + "' && exec '" + program +
                                "' >stdout.txt 2>stderr.txt </dev/null";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

TEST(Interrupt, SigtermKeepsEveryCompletedLine) {
    WorkDir dir;
    // Thirty yielding stories and the longest classic record: long enough to
    // be stopped midway, also in a checked build.
    std::vector<StoryElements> stories(30, bilinear_story(40000, 4000, 0.002));
    dir.write("input.txt", deck_text(std::vector<double>(30, 20.0), 0.05, {}, stories));
    std::vector<double> values(99999);
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = 400 * std::sin(0.02 * k);
    dir.write("wave.txt", record_text(0.01, values));

    const pid_t pid = start(SHEARSIM_BINARY, dir);
    ASSERT_GT(pid, 0);
    // Once lines are on disk the run is well under way.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto lines_on_disk = [&] {
        std::error_code missing;
        const auto size = fs::file_size(dir.path() / "output.csv", missing);
        return !missing && size > 0;
    };
    while (!lines_on_disk() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
    int raw = 0;
    waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 143);

    const std::string csv = dir.read("output.csv");
    const std::size_t line_length = 16 * (1 + 4 * 30) + 1;
    ASSERT_EQ(csv.size() % line_length, 0u) << "whole lines only";
    const std::vector<std::string> lines = lines_of(csv);
    ASSERT_FALSE(lines.empty());
    ASSERT_LT(lines.size(), values.size()) << "the run was not interrupted";

    // The message names the time of the last line written.
    const std::vector<std::string> err = lines_of(dir.read("stderr.txt"));
    ASSERT_FALSE(err.empty());
    const std::string& last = err.back();
    const std::string marker = " Interrupted by SIGTERM at time ";
    ASSERT_EQ(last.rfind(marker, 0), 0u) << last;
    const double time = std::stod(last.substr(marker.size()));
    EXPECT_NEAR(parse_line(lines.back())[0], time, 1e-6 * time);
    EXPECT_NEAR(time, 0.01 * static_cast<double>(lines.size()), 1e-6 * time);
}

}  // namespace
}  // namespace shearsim::testing
