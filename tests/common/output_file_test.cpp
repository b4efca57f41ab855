// Output files: written under a fresh name beside the final one, renamed
// into place whole, never through a link, removed on every failure; folder
// locks that exclude and share as flock does.
#include "common/output_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/folder_lock.h"
#include "common/shearsim.h"

namespace shearsim {
namespace {

namespace fs = std::filesystem;

// Checks OutputFile, write_output_file and FolderLock against a real directory. Each test makes
// its own Folder, a randomly named directory under the system's temporary path whose destructor
// deletes it with everything inside, so the number of entries shows what the calls under test left
// behind. Folder is declared first in each test and so destroyed last, after the files and locks
// that use it.
class Folder {
public:
    Folder() {
        std::random_device seed;
        path_ = fs::temp_directory_path() / ("shearsim-common-" + std::to_string(seed()) + std::to_string(seed()));
        fs::create_directories(path_);
    }
    ~Folder() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Hidden names and links count too, so a leftover temporary file raises the result.
    std::size_t entries() const {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path_)) ++count;
        return count;
    }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so callers compare with non-empty text.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(OutputFile, AppearsWholeUnderItsNameOnlyWhenCommitted) {
    Folder folder;
    const std::string path = folder.file("summary.json");
    OutputFile file(path);
    EXPECT_FALSE(fs::exists(path));
    const std::string temporary = fs::path(file.temporary_path()).filename().string();
    EXPECT_TRUE(is_temporary_name(temporary, "summary.json")) << temporary;
    EXPECT_FALSE(is_temporary_name(temporary, "edp.csv"));
    file.write("{}");
    file.write("\n");
    file.commit();
    EXPECT_EQ(read(path), "{}\n");
    // One entry means the temporary name is gone as well, not just that the final one exists.
    EXPECT_EQ(folder.entries(), 1u);
}

TEST(OutputFile, IsRemovedWhenNotCommitted) {
    Folder folder;
    {
        OutputFile file(folder.file("edp.csv"));
        file.write("half");
    }
    EXPECT_EQ(folder.entries(), 0u);
    OutputFile file(folder.file("edp.csv"));
    file.discard();
    // A repeated discard must be harmless, and the destructor still runs after both.
    file.discard();
    EXPECT_EQ(folder.entries(), 0u);
}

TEST(OutputFile, ReplacesALinkAtItsNameAndNeverWritesThroughIt) {
    Folder folder;
    const std::string victim = folder.file("victim");
    std::ofstream(victim) << "victim\n";
    fs::create_symlink(victim, folder.file("report.html"));
    write_output_file(folder.file("report.html"), "page\n");
    EXPECT_EQ(read(victim), "victim\n");
    // symlink_status looks at the name itself; status would follow a surviving link to the victim
    // and report a regular file either way.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder.file("report.html"))));
    EXPECT_EQ(read(folder.file("report.html")), "page\n");
}

TEST(OutputFile, AFailedWriteNamesTheFileAndLeavesNothing) {
    Folder folder;
    // A file larger than the process may write: the write fails with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    // Only the soft limit drops, so the process may raise it again afterwards. At 1000 bytes, the
    // 5000-byte text cannot fit.
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    try {
        write_output_file(folder.file("history.csv"), std::string(5000, 'x'));
        ADD_FAILURE() << "the write did not fail";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_input_error);
        EXPECT_EQ(stop.message, folder.file("history.csv") + ": write failed (File too large)");
    }
    // The limit holds for the whole process, so it is restored before later tests write files.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(folder.entries(), 0u);

    try {
        write_output_file(folder.file("no-such-folder/edp.csv"), "x");
        ADD_FAILURE() << "the file was created";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.message, folder.file("no-such-folder/edp.csv") + ": cannot create (No such file or directory)");
    }
}

TEST(OutputFile, RemoveTemporaryOutputsTakesEveryOpenOne) {
    Folder folder;
    OutputFile a(folder.file("a.csv"));
    OutputFile b(folder.file("b.csv"));
    write_output_file(folder.file("c.csv"), "kept\n");
    // a and b are still uncommitted here and lose their files; c.csv is already committed and must
    // survive.
    remove_temporary_outputs();
    EXPECT_EQ(folder.entries(), 1u);
    EXPECT_EQ(read(folder.file("c.csv")), "kept\n");
}

TEST(FolderLock, ExcludesAndShares) {
    Folder folder;
    // The file x is never created; its parent path is just a way to get the folder's own path.
    const std::string path = fs::path(folder.file("x")).parent_path().string();
    struct Case {
        bool first, second;  // exclusive?
        bool taken;          // the second with the first held
    };
    for (const Case c : {Case{true, true, false}, Case{true, false, false}, Case{false, true, false},
                         Case{false, false, true}}) {
        // Two lock objects in one process stand in for two runs. A refused lock returns false
        // instead of waiting, or the test would hang.
        FolderLock first, second;
        ASSERT_TRUE(first.lock(path, c.first));
        EXPECT_EQ(second.lock(path, c.second), c.taken) << c.first << c.second;
        first.unlock();
        // With first released, second succeeds in every case; in the shared-shared case it already
        // holds the lock and takes it again.
        EXPECT_TRUE(second.lock(path, c.second));
    }
    // An exclusive lock turned shared lets other shared holders in.
    FolderLock restart, part;
    ASSERT_TRUE(restart.lock(path, true));
    EXPECT_FALSE(part.lock(path, false));
    // restart keeps holding its lock, now shared, so part gets in without an unlock.
    restart.share();
    EXPECT_TRUE(part.lock(path, false));
}

}  // namespace
}  // namespace shearsim
