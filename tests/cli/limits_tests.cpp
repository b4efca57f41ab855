// The commands at the edges of their inputs and of the machine, end to end:
// SIGTERM while a spectrum runs or while a FIFO record waits for its writer,
// a standard output that cannot be written, a memory limit, and the size
// limit of the readers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/program.h"

extern char** environ;

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

// `command` as one word of the shell.
std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts the program in `dir` with `arguments`, standard output and error in
// stdout.txt and stderr.txt.
pid_t start(const WorkDir& dir, const std::string& arguments) {
    const std::string command = "cd " + shell_word(dir.path().string()) + " && exec " + shell_word(program) + " " +
                                arguments + " >stdout.txt 2>stderr.txt </dev/null";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

std::string proc_file(pid_t pid, const char* name) { return read_file("/proc/" + std::to_string(pid) + "/" + name); }

// Whether the process has its own handler for SIGTERM (the SigCgt mask of /proc).
bool catches_sigterm(pid_t pid) {
    const std::string status = proc_file(pid, "status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
}

// Waits until `ready` holds (or two minutes pass); false when it never did.
template <class Ready>
bool wait_for(Ready ready) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The exit status of `pid`, or -1 when it does not end within two minutes
// (it is then killed) or ends by a signal.
int exit_status(pid_t pid) {
    int raw = 0;
    const bool ended = wait_for([&] { return waitpid(pid, &raw, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        return -1;
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string long_record(int values) {
    std::vector<double> v(static_cast<std::size_t>(values));
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = 300 * std::sin(0.05 * static_cast<double>(k));
    return record_text(0.01, v);
}

TEST(Signals, SigtermEndsASpectrumWithNothingWritten) {
    WorkDir dir;
    dir.write("wave.txt", long_record(99999));
    for (const char* out : {"", "-o spectrum.csv"}) {
        SCOPED_TRACE(out);
        const pid_t pid = start(dir, std::string("spectrum wave.txt --periods 0.01:10:100000 ") + out);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for([&] { return catches_sigterm(pid); }));
        kill(pid, SIGTERM);
        EXPECT_EQ(exit_status(pid), 128 + SIGTERM);
        EXPECT_EQ(dir.read("stdout.txt"), "");
        EXPECT_FALSE(fs::exists(dir.path() / "spectrum.csv"));
        EXPECT_NE(dir.read("stderr.txt").find("interrupted by SIGTERM"), std::string::npos) << dir.read("stderr.txt");
    }
}

TEST(Signals, SigtermEndsARunWaitingForAFifoRecord) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    ASSERT_EQ(mkfifo((dir.path() / "wave.fifo").c_str(), 0600), 0);
    for (const char* command : {"run input.txt wave.fifo -o out", "spectrum wave.fifo"}) {
        SCOPED_TRACE(command);
        const pid_t pid = start(dir, command);
        ASSERT_GT(pid, 0);
        // Blocked in the opening of the FIFO, with the handler in place.
        ASSERT_TRUE(wait_for([&] {
            return catches_sigterm(pid) && proc_file(pid, "wchan").find("wait_for_partner") != std::string::npos;
        }));
        kill(pid, SIGTERM);
        EXPECT_EQ(exit_status(pid), 128 + SIGTERM);
        EXPECT_NE(dir.read("stderr.txt").find("wave.fifo: reading interrupted by SIGTERM"), std::string::npos)
            << dir.read("stderr.txt");
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
}

// A standard output that cannot take the text fails the command.
TEST(Output, AFullStandardOutputIsAnError) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", long_record(200));
    for (const char* arguments : {"spectrum wave.txt", "run input.txt wave.txt -o out"}) {
        const std::string inner = shell_word(program) + " " + arguments + " >/dev/full";
        const Outcome outcome = dir.run("/bin/sh", "-c " + shell_word(inner));
        EXPECT_EQ(outcome.status, 1) << arguments << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find("cannot write to standard output"), std::string::npos) << outcome.err;
    }
}

// Sub-steps take no memory of their own: a million of them per record
// interval run within a limit far below the 16 bytes a sub-step an array
// of them would take. An allocation that fails is a message, not an abort.
TEST(Memory, SubstepsRunWithinAMemoryLimitAndAFailedAllocationIsAMessage) {
    if (address_sanitizer) GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", record_text(0.01, {100.0, -50.0, 20.0, 0.0}));
    auto limited = [&](const std::string& kilobytes, const std::string& arguments) {
        const std::string inner = "ulimit -v " + kilobytes + " && exec " + shell_word(program) + " " + arguments;
        return dir.run("/bin/sh", "-c " + shell_word(inner));
    };
    const Outcome classic =
        limited("400000", "run input.txt wave.txt -o out --integrator classic --substeps 1000000 -q");
    ASSERT_EQ(classic.status, 0) << classic.err;
    const auto summary = nlohmann::json::parse(dir.read("out/summary.json"));
    EXPECT_EQ(summary["run"]["points_computed"], 4000001);
    // The record points of the history, each at its time.
    const std::vector<std::string> rows = lines_of(dir.read("out/history.csv"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(parse_line(rows.back())[0], 0.04);

    // Five million spectrum rows do not fit in 150 MB.
    const Outcome spectrum =
        limited("150000", "spectrum wave.txt --periods 0.01:10:100000 --damping 0,0.01,0.02,0.03,0.04,0.05,0.06,"
                          "0.07,0.08,0.09,0.1,0.11,0.12,0.13,0.14,0.15,0.16,0.17,0.18,0.19,0.2,0.21,0.22,0.23,0.24,"
                          "0.25,0.26,0.27,0.28,0.29,0.3,0.31,0.32,0.33,0.34,0.35,0.36,0.37,0.38,0.39,0.4,0.41,0.42,"
                          "0.43,0.44,0.45,0.46,0.47,0.48,0.49");
    EXPECT_EQ(spectrum.status, 1) << spectrum.err;
    EXPECT_EQ(spectrum.err, "shearsim spectrum: not enough memory for the spectrum\n");
    EXPECT_EQ(spectrum.out, "");
}

// The readers stop at SHEARSIM_MAX_INPUT_MB megabytes (256 when not set):
// a file known to be larger is refused before it is read, and a device
// without an end is read up to the limit only.
TEST(Memory, ReadersStopAtTheirSizeLimit) {
    WorkDir dir;
    dir.write("input.txt", deck_text({1}, 0.05, {}, {bilinear_story(400, 40, 0.01)}));
    dir.write("wave.txt", long_record(200));
    {
        // A sparse file of 2 GB: no disk space, nothing read.
        std::ofstream sparse(dir.path() / "zeros.txt", std::ios::binary);
        sparse.seekp(2LL << 30);
        sparse.put('\0');
    }
    struct Case {
        const char* environment;
        const char* arguments;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"", "run input.txt zeros.txt -o out", 1, "zeros.txt: larger than 256 MB, the limit of an input file"},
        {"SHEARSIM_MAX_INPUT_MB=0.001", "run input.txt wave.txt -o out", 1,
         "wave.txt: larger than 0.001 MB, the limit of an input file (SHEARSIM_MAX_INPUT_MB sets it)"},
        {"SHEARSIM_MAX_INPUT_MB=0.0001", "run input.txt wave.txt -o out", 1, "input.txt: larger than 0.0001 MB"},
        {"SHEARSIM_MAX_INPUT_MB=1", "spectrum /dev/zero", 1, "/dev/zero: larger than 1 MB"},
        {"SHEARSIM_MAX_INPUT_MB=1", "run input.txt /dev/zero -o out", 1, "/dev/zero: larger than 1 MB"},
        {"SHEARSIM_MAX_INPUT_MB=1", "campaign /dev/zero -o out", 1, "/dev/zero: larger than 1 MB"},
        {"SHEARSIM_MAX_INPUT_MB=lots", "run input.txt wave.txt -o out", 1,
         "SHEARSIM_MAX_INPUT_MB must be a positive number of megabytes, found \"lots\""},
        {"SHEARSIM_MAX_INPUT_MB=1", "run input.txt wave.txt -o out -q", 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome =
            dir.run("/usr/bin/env", std::string(c.environment) + " " + shell_word(program) + " " + c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.environment << " " << c.arguments << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.arguments << "\n" << outcome.err;
        EXPECT_EQ(fs::exists(dir.path() / "out"), c.status == 0) << c.arguments;
        fs::remove_all(dir.path() / "out");
    }
}

}  // namespace
}  // namespace shearsim::testing
