// Analyses per second of a multiple-stripe campaign: the five-story frame of
// examples/frame5 under the ten records of ../shared/records/wave at ten
// scales (100 analyses, no histories), with --jobs 1 and --jobs 2 in turn,
// REPEATS times each (default 3), then the best of each and their ratio.
// In turn, so that a busy spell of a shared machine falls on both.
//
//   campaign_bench [REPEATS]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

extern char** environ;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    const fs::path source = SHEARSIM_SOURCE;
    const fs::path records = source / ".." / "shared" / "records" / "wave";
    if (!fs::is_directory(records)) {
        std::printf("campaign_bench: %s is absent; nothing to measure\n", records.c_str());
        return 0;
    }
    std::random_device seed;
    const fs::path dir = fs::temp_directory_path() / ("shearsim-campaign-bench-" + std::to_string(seed()));
    fs::create_directories(dir);
    std::ofstream(dir / "plan.toml") << "deck = \"" << fs::canonical(source / "examples/frame5/input.txt").string()
                                     << "\"\nstory_height = 3.5\nrecords = [\""
                                     << fs::canonical(records).string() << "/*.txt\"]\n"
                                     << "[stripes]\nmeasure = \"scale\"\n"
                                     << "values = [0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0]\n";

    std::printf("%-8s %8s %10s %14s\n", "jobs", "runs", "seconds", "analyses/s");
    int status = 0;
    double best[3] = {0, 0, 0};  // analyses per second, by jobs
    for (int r = 0; r < repeats && status == 0; ++r) {
        for (int jobs : {1, 2}) {
            const fs::path out = dir / ("out-" + std::to_string(jobs) + "-" + std::to_string(r));
            // The program itself, without a shell between: its time is what is measured.
            const std::string binary = SHEARSIM_BINARY;
            const std::string plan = (dir / "plan.toml").string();
            const std::string folder = out.string();
            const std::string jobs_text = std::to_string(jobs);
            const char* argv[] = {binary.c_str(), "campaign", plan.c_str(), "-q", "-o", folder.c_str(), "--jobs",
                                  jobs_text.c_str(), nullptr};
            const auto start = std::chrono::steady_clock::now();
            pid_t child = 0;
            int child_status = -1;
            if (posix_spawn(&child, binary.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0 ||
                waitpid(child, &child_status, 0) != child || !WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) {
                std::fprintf(stderr, "campaign_bench: the campaign failed\n");
                status = 1;
                break;
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::ifstream results(out / "results.csv");
            int rows = -1;
            for (std::string line; std::getline(results, line);) ++rows;
            const double rate = rows / seconds;
            if (rate > best[jobs]) best[jobs] = rate;
            std::printf("%-8d %8d %10.2f %14.1f\n", jobs, rows, seconds, rate);
        }
    }
    if (status == 0 && best[1] > 0)
        std::printf("best: %.1f analyses/s with --jobs 1, %.1f with --jobs 2: %.2f times\n", best[1], best[2],
                    best[2] / best[1]);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return status;
}
