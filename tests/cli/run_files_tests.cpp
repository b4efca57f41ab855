// How `shearsim run` and `spectrum` write their files, end to end: a link
// planted at any name is never followed, a folder another run is writing
// into is refused, a rerun leaves no file of the earlier run, a file that
// cannot be written is named and removed while summary.json still says why,
// and names that are not UTF-8 are escaped where JSON and HTML need it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;
const fs::path frame5 = fs::path(SHEARSIM_SOURCE) / "examples" / "frame5";

// The names in `folder`, hidden ones included.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
    return names;
}

// Whether `folder` holds a temporary file of the program.
bool has_temporary_file(const fs::path& folder) {
    for (const std::string& name : names_in(folder))
        if (name.size() > 8 && name.substr(name.size() - 8) == ".partial") return true;
    return false;
}

// A small building and a short record, in `dir` as input.txt and wave.txt.
void write_inputs(const WorkDir& dir, int points = 300) {
    std::vector<double> shaking;
    for (int k = 1; k <= points; ++k) shaking.push_back(300 * std::sin(0.05 * k) + 80 * std::cos(0.31 * k));
    dir.write("input.txt", deck_text({30, 25}, 0.05, {}, {bilinear_story(20000, 2000, 0.004), bilinear_story(15000, 1500, 0.004)}));
    dir.write("wave.txt", record_text(0.01, shaking));
}

// Starts the program in `dir` with `arguments`, its output discarded.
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

int wait_status(pid_t child) {
    int raw = 0;
    waitpid(child, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

// Waits until `done` or a minute has passed.
template <class Condition>
bool wait_for(Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(RunFiles, PlantedLinksAreNeverFollowed) {
    struct Case {
        const char* link;       // in the results folder, to a victim outside it
        const char* arguments;  // after "run input.txt wave.txt -o out -q"
        int status;
    };
    const Case cases[] = {
        {"history.csv", "--report", 0},
        {"modes.txt", "--report", 0},
        {"edp.csv", "--report", 0},
        {"summary.json", "--report", 0},
        {"report.html", "--report", 0},
        {"output.csv", "--history classic", 0},
        {"history.csv.partial", "--report", 0},
        {"modes.txt.partial", "--report", 0},
        {"edp.csv.partial", "--report", 0},
        {"summary.json.partial", "--report", 0},
        {"report.html.partial", "--report", 0},
        {"output.csv.partial", "--history classic", 0},
        {".history.csv.AAAAAAAA.partial", "--report", 0},
        {".summary.json.AAAAAAAA.partial", "--report", 0},
        {".shearsim.lock", "--report", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        WorkDir dir;
        write_inputs(dir);
        dir.write("victim.txt", "victim\n");
        fs::permissions(dir.path() / "victim.txt", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_directories(dir.path() / "out");
        fs::create_symlink(dir.path() / "victim.txt", dir.path() / "out" / c.link);
        const std::set<std::string> before = names_in(dir.path());

        const Outcome outcome = dir.run(program, std::string("run input.txt wave.txt -o out -q ") + c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.err;
        EXPECT_EQ(dir.read("victim.txt"), "victim\n");
        EXPECT_EQ(fs::status(dir.path() / "victim.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(names_in(dir.path()), before) << "a file was written outside the results folder";
        if (c.status != 0) {
            EXPECT_NE(outcome.err.find(std::string("out/") + c.link), std::string::npos) << outcome.err;
            continue;
        }
        // A link at a final name is replaced by the file; one at any other
        // name of the program's is gone.
        const std::string link = c.link;
        const fs::file_status status = fs::symlink_status(dir.path() / "out" / link);
        if (link.find("partial") == std::string::npos)
            EXPECT_TRUE(fs::is_regular_file(status));
        else
            EXPECT_FALSE(fs::exists(status));
        EXPECT_FALSE(has_temporary_file(dir.path() / "out"));
    }
}

TEST(RunFiles, SpectrumReplacesALinkAtItsFile) {
    WorkDir dir;
    write_inputs(dir);
    dir.write("victim.txt", "victim\n");
    fs::create_symlink(dir.path() / "victim.txt", dir.path() / "spectrum.csv");
    const Outcome outcome = dir.run(program, "spectrum wave.txt -o spectrum.csv");
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(dir.read("victim.txt"), "victim\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "spectrum.csv")));
    EXPECT_EQ(dir.read("spectrum.csv"), dir.run(program, "spectrum wave.txt").out);
    EXPECT_FALSE(has_temporary_file(dir.path()));
}

TEST(RunFiles, AFolderAnotherRunWritesIntoIsRefused) {
    WorkDir dir;
    write_inputs(dir);
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o out -q").status, 0);
    const std::string history = dir.read("out/history.csv");

    // 1. The lock held as a running run holds it: the second writer is
    //    refused, naming the folder, and the folder is left as it was.
    {
        const int fd = open((dir.path() / "out" / ".shearsim.lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        const Outcome refused = dir.run(program, "run input.txt wave.txt -o out -q --scale 2 --report");
        close(fd);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("out: another shearsim is writing its results into this folder"), std::string::npos)
            << refused.err;
        EXPECT_EQ(dir.read("out/history.csv"), history);
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "report.html"));
    }

    // 2. Two runs started together: each one ends whole or is refused, and
    //    the folder holds the files of one of them.
    const pid_t first = start(dir, {"run", "input.txt", "wave.txt", "-o", "both", "-q", "--scale", "2"});
    const pid_t second = start(dir, {"run", "input.txt", "wave.txt", "-o", "both", "-q", "--scale", "3"});
    const int first_status = wait_status(first);
    const int second_status = wait_status(second);
    EXPECT_TRUE(first_status == 0 || first_status == 1) << first_status;
    EXPECT_TRUE(second_status == 0 || second_status == 1) << second_status;
    EXPECT_TRUE(first_status == 0 || second_status == 0);
    const nlohmann::json summary = nlohmann::json::parse(dir.read("both/summary.json"));
    const double scale = summary["inputs"]["scaling"]["factor"];
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o alone -q --scale " + std::to_string(static_cast<int>(scale))).status, 0);
    for (const char* name : {"history.csv", "edp.csv", "modes.txt"})
        EXPECT_EQ(dir.read(std::string("both/") + name), dir.read(std::string("alone/") + name)) << name;
    EXPECT_FALSE(has_temporary_file(dir.path() / "both"));

    // 3. A run killed while it writes leaves no lock behind, and the next
    //    run removes what it left.
    write_inputs(dir, 20000);
    const pid_t killed = start(dir, {"run", "input.txt", "wave.txt", "-o", "killed", "-q", "--substeps", "50"});
    ASSERT_TRUE(wait_for([&] { return has_temporary_file(dir.path() / "killed"); }));
    kill(killed, SIGKILL);
    wait_status(killed);
    write_inputs(dir);
    const Outcome after = dir.run(program, "run input.txt wave.txt -o killed -q");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_FALSE(has_temporary_file(dir.path() / "killed"));
}

// A second SIGINT ends the run at once; it takes its temporary files along.
TEST(RunFiles, ASecondSignalLeavesNoTemporaryFile) {
    WorkDir dir;
    write_inputs(dir, 20000);
    const pid_t child = start(dir, {"run", "input.txt", "wave.txt", "-o", "out", "-q", "--substeps", "50"});
    ASSERT_TRUE(wait_for([&] { return has_temporary_file(dir.path() / "out"); }));
    kill(child, SIGINT);
    kill(child, SIGINT);
    const int status = wait_status(child);
    EXPECT_TRUE(status == -SIGINT || status == 128 + SIGINT) << status;
    EXPECT_FALSE(has_temporary_file(dir.path() / "out"));
}

TEST(RunFiles, ARerunLeavesNoFileOfTheEarlierRun) {
    WorkDir dir;
    write_inputs(dir);
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o out -q --report").status, 0);
    ASSERT_EQ(dir.run(program, "run input.txt wave.txt -o out -q --history classic").status, 0);
    dir.write("out/notes.txt", "mine\n");
    dir.write("out/history.csv.bak", "mine\n");
    dir.write("out/.edp.csv.AbCdEfGh.partial", "left by a killed run\n");
    dir.write("out/summary.json.partial", "left by an earlier version\n");

    struct Case {
        const char* arguments;
        std::set<std::string> written;
    };
    const std::set<std::string> mine = {".shearsim.lock", "notes.txt", "history.csv.bak"};
    const Case cases[] = {
        {"--history none", {"modes.txt", "edp.csv", "summary.json"}},
        {"--report", {"history.csv", "modes.txt", "edp.csv", "summary.json", "report.html"}},
        {"--history classic", {"output.csv", "modes.txt", "edp.csv", "summary.json"}},
        {"", {"history.csv", "modes.txt", "edp.csv", "summary.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome outcome = dir.run(program, std::string("run input.txt wave.txt -o out -q --scale 1.5 ") + c.arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::set<std::string> expected = c.written;
        expected.insert(mine.begin(), mine.end());
        EXPECT_EQ(names_in(dir.path() / "out"), expected);
        EXPECT_EQ(dir.read("out/notes.txt"), "mine\n");
    }

    // A run refused for its input leaves the earlier run whole.
    const std::set<std::string> before = names_in(dir.path() / "out");
    EXPECT_EQ(dir.run(program, "run input.txt missing.txt -o out -q").status, 1);
    EXPECT_EQ(names_in(dir.path() / "out"), before);
}

// A file that cannot be written (here larger than the process may write)
// is named, removed with the other temporary files, and summary.json still
// says why the run failed.
TEST(RunFiles, AFileThatCannotBeWrittenIsNamedAndSummarySaysWhy) {
    WorkDir dir;
    write_inputs(dir, 20000);
    const Outcome outcome = dir.run("/bin/bash", "-c \"trap '' XFSZ; ulimit -f 100; exec '" + program +
                                                     "' run input.txt wave.txt -o out -q\"");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(lines_of(outcome.err).front(), "out/history.csv: write failed (File too large)") << outcome.err;
    EXPECT_EQ(names_in(dir.path() / "out"), (std::set<std::string>{".shearsim.lock", "modes.txt", "edp.csv", "summary.json"}));
    const nlohmann::json summary = nlohmann::json::parse(dir.read("out/summary.json"));
    EXPECT_EQ(summary["run"]["status"], 1);
    EXPECT_EQ(summary["run"]["completed"], false);
    EXPECT_EQ(summary["run"]["message"], "out/history.csv: write failed (File too large)");
}

// The same on a full file system: a small tmpfs, mounted in a namespace of
// the test's own where the system allows it.
TEST(RunFiles, AFullDiskIsNamedAndSummarySaysWhy) {
    WorkDir dir;
    write_inputs(dir, 20000);
    fs::create_directories(dir.path() / "small");
    if (dir.run("/usr/bin/unshare", "-rm sh -c 'mount -t tmpfs -o size=256k tmpfs small'").status != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string script = "mount -t tmpfs -o size=256k tmpfs small && '" + program +
                               "' run input.txt wave.txt -o small/out -q 2>err.txt; echo \\$? > status.txt; "
                               "ls -A small/out > names.txt; cp small/out/summary.json . 2>/dev/null; true";
    ASSERT_EQ(dir.run("/usr/bin/unshare", "-rm sh -c \"" + script + "\"").status, 0);
    EXPECT_EQ(dir.read("status.txt"), "1\n");
    EXPECT_EQ(lines_of(dir.read("err.txt")).front(), "small/out/history.csv: write failed (No space left on device)");
    const std::vector<std::string> names = lines_of(dir.read("names.txt"));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{".shearsim.lock", "edp.csv", "modes.txt", "summary.json"}));
    const nlohmann::json summary = nlohmann::json::parse(dir.read("summary.json"));
    EXPECT_EQ(summary["run"]["status"], 1);
    EXPECT_EQ(summary["run"]["message"], "small/out/history.csv: write failed (No space left on device)");
}

TEST(RunFiles, NamesThatAreNotUtf8AreEscaped) {
    struct Case {
        std::string deck, record;  // file names as bytes
        std::string deck_text, record_text;  // as summary.json writes them
    };
    const Case cases[] = {
        {"deck\xff.txt", "wave.txt", "deck\\xFF.txt", "wave.txt"},
        {"input.txt", "wave\xc3(\xe9.txt", "input.txt", "wave\\xC3(\\xE9.txt"},
        {"d\xed\xa0\x80.txt", "w\xc0\xaf.txt", "d\\xED\\xA0\\x80.txt", "w\\xC0\\xAF.txt"},  // a surrogate, an overlong '/'
        {"d\xe2\x82\xac.txt", "w\xf0\x9f\x8c\x8b.txt", "d\xe2\x82\xac.txt", "w\xf0\x9f\x8c\x8b.txt"},  // valid: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deck_text + " " + c.record_text);
        WorkDir dir;
        write_inputs(dir);
        if (c.deck != "input.txt") fs::rename(dir.path() / "input.txt", dir.path() / c.deck);
        if (c.record != "wave.txt") fs::rename(dir.path() / "wave.txt", dir.path() / c.record);
        const Outcome outcome = dir.run(program, "run '" + c.deck + "' '" + c.record + "' -o out -q --report");
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const nlohmann::json summary = nlohmann::json::parse(dir.read("out/summary.json"));
        EXPECT_EQ(summary["inputs"]["deck"]["path"], c.deck_text);
        EXPECT_EQ(summary["inputs"]["record"]["path"], c.record_text);
        const std::string report = dir.read("out/report.html");
        EXPECT_NE(report.find("\"record\":" + nlohmann::json(c.record_text).dump()), std::string::npos);
    }
}

}  // namespace
}  // namespace shearsim::testing
