// Times the product binary against the plain reference on generated cases:
// the capacity case (30 stories driven well past yield, damping ratio,
// 99999 record values), the same building kept linear, and a typical
// five-story case. Runs the two alternately, checks that their outputs are
// byte-identical, and prints the median times, their ratio and the peak
// resident memory of each.
//
//   shearsim_bench [runs] [reference] [product] [baseline]
//
// With a baseline (an earlier product, built beside this one by
// bench/against.sh) its time is measured in the same rounds and the
// product's time is given as a fraction of it.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace fs = std::filesystem;
using namespace shearsim::bench;

namespace {

struct Measure {
    double seconds;
    long peak_kib;
    int status;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `program` in `dir` with its standard streams in files there.
Measure run_in(const std::string& program, const fs::path& dir) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (!std::freopen("stdout.txt", "w", stdout) || !std::freopen("stderr.txt", "w", stderr)) _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    rusage usage{};
    wait4(child, &raw, 0, &usage);
    const auto stop = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss,
            WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t m = values.size() / 2;
    return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string reference = argc > 2 ? argv[2] : SHEARSIM_PLAIN_BINARY;
    const std::string product = argc > 3 ? argv[3] : SHEARSIM_BINARY;
    // An earlier product to hold this one to, built beside it (bench/against.sh).
    const std::string baseline = argc > 4 ? argv[4] : "";

    std::vector<std::string> programs = {reference, product};
    if (!baseline.empty()) programs.push_back(baseline);
    const fs::path root = fs::temp_directory_path() / ("shearsim-bench-" + std::to_string(getpid()));
    std::printf("%-24s %12s %12s %8s", "case", "reference s", "product s", "ratio");
    if (!baseline.empty()) std::printf(" %12s %14s", "baseline s", "product/base");
    std::printf(" %14s %14s  %s\n", "reference MiB", "product MiB", "outputs");
    std::fflush(stdout);
    for (const Case& c : {capacity_case(), linear_case(), typical_case()}) {
        std::vector<fs::path> dirs;
        for (std::size_t which = 0; which < programs.size(); ++which) {
            dirs.push_back(root / std::to_string(which));
            fs::create_directories(dirs.back());
            std::ofstream(dirs.back() / "input.txt") << c.deck;
            std::ofstream(dirs.back() / "wave.txt") << c.record;
        }
        std::vector<std::vector<double>> times(programs.size());
        std::vector<long> peak(programs.size(), 0);
        std::vector<int> status(programs.size(), 0);
        for (int r = 0; r < runs; ++r) {
            for (std::size_t which = 0; which < programs.size(); ++which) {
                const Measure m = run_in(programs[which], dirs[which]);
                times[which].push_back(m.seconds);
                peak[which] = std::max(peak[which], m.peak_kib);
                status[which] = m.status;
            }
        }
        bool same = true;
        for (std::size_t which = 1; which < programs.size(); ++which) {
            same = same && status[0] == status[which];
            for (const char* file : {"output.csv", "stdout.txt", "stderr.txt"})
                same = same && slurp(dirs[0] / file) == slurp(dirs[which] / file);
        }
        const double t0 = median(times[0]), t1 = median(times[1]);
        std::printf("%-24s %12.3f %12.3f %8.1f", c.name.c_str(), t0, t1, t0 / t1);
        if (!baseline.empty()) {
            const double tb = median(times[2]);
            std::printf(" %12.3f %14.2f", tb, t1 / tb);
        }
        std::printf(" %14.1f %14.1f  %s (status %d)\n", peak[0] / 1024.0, peak[1] / 1024.0,
                    same ? "identical" : "DIFFER", status[1]);
        std::fflush(stdout);
    }
    fs::remove_all(root);
    return 0;
}
