// How the sub-step count changes the peak drifts. The method takes each
// step's tangent from its start and never re-balances the story shear, so on
// strongly nonlinear records its peaks depend on the step. For a yielding
// five-story frame and a thirty-story building under real records, runs
// `shearsim run --integrator classic` with 1, 2, 4, ..., 64 sub-steps and prints the peak drift of
// every story, its relative difference from the 64-sub-step result, and the
// run time.
//
//   substeps_accuracy [shearsim binary] [records folder]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace fs = std::filesystem;

namespace {

// One row of the table. The defaults describe a run that has not reported anything: no peaks and
// status -1.
struct Outcome {
    std::vector<double> peaks;
    double seconds = 0;
    int status = -1;
};

// Runs the program through the shell with the given sub-step count and reads status and peak
// drifts from the summary it writes.
Outcome run(const std::string& program, const fs::path& dir, const fs::path& deck, const fs::path& record,
            int substeps) {
    const fs::path out = dir / ("out-" + std::to_string(substeps));
    // The single quotes keep a path with spaces together as one argument. The program's output is
    // discarded so that it doesn't mix with the table.
    const std::string command = "'" + program + "' run '" + deck.string() + "' '" + record.string() + "' -o '" +
                                out.string() + "' --history none --quiet --integrator classic --substeps " + std::to_string(substeps) +
                                " >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    // The measured time includes starting the shell and the program, which weighs most on the
    // shortest runs.
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Provisional: it tells only whether the command succeeded, and the program's own status
    // replaces it below when there is a summary.
    outcome.status = raw == 0 ? 0 : 1;
    std::ifstream in(out / "summary.json");
    if (!in) return outcome;
    const auto summary = nlohmann::json::parse(in);
    outcome.status = summary["run"]["status"];
    for (const auto& story : summary["demands"]["stories"]) outcome.peaks.push_back(story["peak_drift"]);
    return outcome;
}

}  // namespace

// Runs each building under each motion at all the counts, then prints one table per pair with the
// finest run as the yardstick.
int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : SHEARSIM_BINARY;
    const fs::path records = argc > 2 ? fs::path(argv[2]) : fs::path(SHEARSIM_SOURCE) / ".." / "shared" / "records" / "wave";
    const fs::path dir = fs::temp_directory_path() / ("shearsim-substeps-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    std::ofstream(dir / "building30.txt") << shearsim::bench::building(30, 0.03, 1.0);
    std::ofstream(dir / "synthetic.txt") << shearsim::bench::synthetic_record(4000, 0.01);
    const std::vector<std::pair<std::string, fs::path>> decks = {
        {"5-story yielding frame (examples/frame5)", fs::path(SHEARSIM_SOURCE) / "examples" / "frame5" / "input.txt"},
        {"30-story building (benchmark deck)", dir / "building30.txt"},
    };
    std::vector<fs::path> motions;
    for (const char* name : {"elcentro-ns.txt", "kobe-takatori.txt", "northridge-arleta.txt"})
        if (fs::exists(records / name)) motions.push_back(records / name);
    // The generated record is used only when none of the three real ones is found; a single real
    // one is enough to leave it out.
    if (motions.empty()) motions.push_back(dir / "synthetic.txt");

    // The finest count must stay last, because the comparison takes the last outcome as its
    // reference.
    const int counts[] = {1, 2, 4, 8, 16, 32, 64};
    for (const auto& [label, deck] : decks) {
        for (const fs::path& motion : motions) {
            std::printf("\n%s under %s\n", label.c_str(), motion.filename().c_str());
            std::vector<Outcome> outcomes;
            // All runs finish before a row is printed, since even the first row is compared with
            // the last run.
            for (int n : counts) outcomes.push_back(run(program, dir, deck, motion, n));
            const Outcome& fine = outcomes.back();
            std::printf("%9s %9s %7s", "substeps", "time s", "status");
            for (std::size_t j = 0; j < fine.peaks.size(); ++j) std::printf(" %9s", ("story " + std::to_string(j + 1)).c_str());
            std::printf(" %10s\n", "max diff");
            for (std::size_t c = 0; c < outcomes.size(); ++c) {
                const Outcome& o = outcomes[c];
                std::printf("%9d %9.3f %7d", counts[c], o.seconds, o.status);
                double worst = 0;
                // The double bound lets a run that left fewer peaks, or none, print a shorter row.
                for (std::size_t j = 0; j < o.peaks.size() && j < fine.peaks.size(); ++j) {
                    // Relative to the same story's own finest peak and printed with its sign:
                    // 0.0105 against 0.0100 gives +5.00%. The last column takes magnitudes, so
                    // opposite signs don't cancel.
                    const double diff = (o.peaks[j] - fine.peaks[j]) / fine.peaks[j];
                    worst = std::max(worst, std::fabs(diff));
                    std::printf(" %+8.2f%%", 100 * diff);
                }
                std::printf(" %9.2f%%\n", 100 * worst);
            }
            // Closes the table with the finest run's absolute peaks; the empty strings fill the
            // time and status columns so that the values line up under their stories.
            std::printf("%9s %9s %7s", "peak m", "", "");
            for (double p : fine.peaks) std::printf(" %9.5f", p);
            std::printf("\n");
            // Shows each finished table at once even when the output goes to a pipe or file.
            std::fflush(stdout);
        }
    }
    fs::remove_all(dir);
    return 0;
}
