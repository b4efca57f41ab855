// Times the product binary against the plain reference on generated cases:
// the capacity case (30 stories driven well past yield, damping ratio,
// 99999 record values), the same building kept linear, and a typical
// five-story case. Runs the two alternately, checks that their outputs are
// byte-identical, and prints the median times, their ratio and the peak
// resident memory of each.
//
//   shearsim_bench [runs] [reference] [product]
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

    const fs::path root = fs::temp_directory_path() / ("shearsim-bench-" + std::to_string(getpid()));
    std::printf("%-24s %12s %12s %8s %14s %14s  %s\n", "case", "reference s", "product s", "ratio",
                "reference MiB", "product MiB", "outputs");
    std::fflush(stdout);
    for (const Case& c : {capacity_case(), linear_case(), typical_case()}) {
        const fs::path dirs[2] = {root / "reference", root / "product"};
        for (const fs::path& dir : dirs) {
            fs::create_directories(dir);
            std::ofstream(dir / "input.txt") << c.deck;
            std::ofstream(dir / "wave.txt") << c.record;
        }
        std::vector<double> times[2];
        long peak[2] = {0, 0};
        int status[2] = {0, 0};
        for (int r = 0; r < runs; ++r) {
            for (int which = 0; which < 2; ++which) {
                const Measure m = run_in(which == 0 ? reference : product, dirs[which]);
                times[which].push_back(m.seconds);
                peak[which] = std::max(peak[which], m.peak_kib);
                status[which] = m.status;
            }
        }
        bool same = status[0] == status[1];
        for (const char* file : {"output.csv", "stdout.txt", "stderr.txt"})
            same = same && slurp(dirs[0] / file) == slurp(dirs[1] / file);
        const double t0 = median(times[0]), t1 = median(times[1]);
        std::printf("%-24s %12.3f %12.3f %8.1f %14.1f %14.1f  %s (status %d)\n", c.name.c_str(), t0, t1,
                    t0 / t1, peak[0] / 1024.0, peak[1] / 1024.0, same ? "identical" : "DIFFER", status[1]);
        std::fflush(stdout);
    }
    fs::remove_all(root);
    return 0;
}
