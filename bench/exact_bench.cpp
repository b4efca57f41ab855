// The exact integrator beside the classic method and the equilibrium
// integrator, in one run so that the speeds are paired:
//
//   1. A study of 100 analyses: examples/frame5 under five real records at
//      20 scales (a stripes campaign), with --jobs 1 and --jobs 2, each
//      integrator in turn, REPEATS times; the best analyses per second and
//      the largest peak memory of each.
//   2. The nonlinear capacity case (30 stories, 99,999 points), each
//      integrator in turn, the best time.
//   3. Stiff buildings: four stories on a nearly rigid podium, and the
//      example with a 1-gram roof appendage, against the same buildings
//      without the stiff part: status, time, the largest drift ratio, the
//      energy balance error.
//   4. How the others converge to it: the example under the five records at
//      Sa(T1) 0.5 and 1.5 g, the largest relative difference of any story's
//      peak drift from the exact integrator's, for the classic method at 1 to
//      1024 sub-steps and the equilibrium integrator at its own sub-steps and
//      at 4 and 16 times as many.
//
// The real records are read from ../shared/records/wave beside the checkout;
// without them parts 1 and 4 are left out.
//
//   exact_bench [REPEATS]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/cases.h"

namespace fs = std::filesystem;
using shearsim::bench::Child;
using shearsim::bench::spawn_timed;

namespace {

const std::string program = SHEARSIM_BINARY;
const fs::path source = SHEARSIM_SOURCE;
// Set once by main before the first part runs. Models, plans, error output and run folders are all
// written below it, so the single removal at the end of main clears them.
fs::path scratch;
// Shared by analyse and study, so no two output folders of one bench run get the same name, for
// example run-0 followed by study-1.
int serial = 0;

// These strings serve as the value of --integrator, the integrator key of the campaign plan and
// the row labels, so they must be spelled as the program expects them.
const char* const integrators[] = {"classic", "equilibrium", "exact"};
// File stems; ".txt" is added where they are used. Five records at 20 scales give the 100 analyses
// that study divides by the time, so a change of this list needs that number and the printed
// titles changed too.
const char* const study_records[] = {"elcentro-ns", "kobe-takatori", "northridge-arleta", "lomaprieta-corralitos",
                                     "capemendocino-cpm"};

// Result of one run of the program: what was measured on the process, and the summary it left
// behind. Callers test ok() before they index into the summary.
struct Analysis {
    Child child;
    nlohmann::json summary;
    // An exit code of zero is not enough. A missing summary leaves the member null and an
    // unparsable one leaves a discarded value, and neither of them is an object.
    bool ok() const { return child.exit_code == 0 && summary.is_object(); }
};

// Runs the program once in a fresh output folder, loads its summary and deletes the folder again.
// The caller's options go after the fixed arguments. Reading and deleting happen after the child
// has been timed, so they don't count towards its seconds.
Analysis analyse(const fs::path& model, const fs::path& record, const std::vector<std::string>& options) {
    const fs::path out = scratch / ("run-" + std::to_string(serial++));
    std::vector<std::string> args = {program, "run", model.string(), record.string(), "-o", out.string(), "-q",
                                     "--history", "none"};
    args.insert(args.end(), options.begin(), options.end());
    Analysis a;
    a.child = spawn_timed(args, scratch / "errors.txt");
    std::ifstream in(out / "summary.json");
    // With exceptions switched off, a truncated or malformed summary gives a discarded value
    // instead of ending the whole bench, and ok() then reports the failure.
    if (in) a.summary = nlohmann::json::parse(in, nullptr, false);
    fs::remove_all(out);
    return a;
}

// Keeps the order of the stories in the summary, which lets two runs of one building be compared
// index by index. The summary is const, so the keys must exist: pass it only from an analysis that
// is ok().
std::vector<double> peak_drifts(const nlohmann::json& s) {
    std::vector<double> peaks;
    for (const auto& story : s["demands"]["stories"]) peaks.push_back(story["peak_drift"].get<double>());
    return peaks;
}

// Here b is the reference. Differences are divided by its largest magnitude, not by the matching
// story's own value, so a story that hardly moves can't dominate. With a = {0.011, 0.020} and b =
// {0.010, 0.020} the scale is 0.020 and the result 0.001 / 0.020 = 0.05, where the story's own
// value would give 0.1.
double largest_relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    double scale = 0;
    for (double v : b) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]) / scale);
    return worst;
}

// Stories whose ratio is absent or not a number are passed over; if none has one, the result is 0.
double largest_drift_ratio(const nlohmann::json& s) {
    double largest = 0;
    for (const auto& story : s["demands"]["stories"])
        if (story.contains("peak_drift_ratio") && story["peak_drift_ratio"].is_number())
            largest = std::max(largest, story["peak_drift_ratio"].get<double>());
    return largest;
}

// Builds the model text with or without the stiff elastic story. The three bilinear stories are
// identical in both forms, so a difference between the two results comes from the podium alone.
// Its stiffness of 1e13 is about 1.1e8 times the 90000 of the next story.
std::string model_with_podium(bool podium) {
    std::string t = "title = \"four stories on a podium\"\ndamping = { ratio = 0.05, form = \"initial\" }\n";
    if (podium) t += "[[story]]\nmass = 200\nheight = 3.5\nsprings = [ { rule = \"elastic\", k = 1e13 } ]\n";
    const double masses[] = {60, 60, 50};
    const double k1[] = {90000, 80000, 70000};
    for (int j = 0; j < 3; ++j)
        t += "[[story]]\nmass = " + std::to_string(masses[j]) + "\nheight = 3.5\nsprings = [ { rule = \"bilinear\", k1 = " +
             std::to_string(k1[j]) + ", k2 = " + std::to_string(k1[j] / 10) + ", dy = 0.012 } ]\n";
    return t;
}

// Runs the same campaign for the integrators at one and two jobs, collecting the shortest time and
// the largest memory under keys such as "exact/2", and prints the table once all rounds are done.
void study(int repeats, const fs::path& records) {
    std::string list;
    // Joins the quoted record paths into the body of a TOML array; the separator is left out while
    // the list is still empty.
    for (const char* r : study_records) list += std::string(list.empty() ? "" : ", ") + "\"" + (records / (std::string(r) + ".txt")).string() + "\"";
    std::printf("\n1. A study of 100 analyses (examples/frame5, five records x 20 scales)\n");
    std::printf("%-12s %5s %12s %14s %12s\n", "integrator", "jobs", "best s", "analyses/s", "peak MB");
    std::map<std::string, double> best;
    std::map<std::string, long> memory;
    // The rounds are the outer loop, so the runs of one integrator are spread over the whole
    // measurement and a slow spell of the machine doesn't fall on one of them alone.
    for (int r = 0; r < repeats; ++r) {
        for (int jobs : {1, 2}) {
            for (const char* integrator : integrators) {
                const fs::path plan = scratch / (std::string("plan-") + integrator + ".toml");
                // The stream is a temporary that closes at the end of this statement, so the plan
                // is completely on disk before the child starts to read it.
                std::ofstream(plan) << "deck = \"" << (source / "examples/frame5/input.txt").string()
                                    << "\"\nstory_height = 3.5\nintegrator = \"" << integrator << "\"\nrecords = [" << list
                                    << "]\n[stripes]\nmeasure = \"scale\"\nvalues = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, "
                                       "0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0]\n";
                const fs::path out = scratch / ("study-" + std::to_string(serial++));
                const Child c = spawn_timed({program, "campaign", plan.string(), "-q", "-o", out.string(), "--jobs",
                                             std::to_string(jobs)},
                                            scratch / "errors.txt");
                fs::remove_all(out);
                if (c.exit_code != 0) {
                    std::printf("%-12s %5d the campaign failed\n", integrator, jobs);
                    continue;
                }
                const std::string key = std::string(integrator) + "/" + std::to_string(jobs);
                // The key is looked up with count first, because best[key] would insert a zero
                // that no measured time could beat.
                if (best.count(key) == 0 || c.seconds < best[key]) best[key] = c.seconds;
                // Here the zero inserted for a new key is wanted, as the starting value of a
                // maximum.
                memory[key] = std::max(memory[key], c.peak_kb);
            }
        }
    }
    for (int jobs : {1, 2})
        for (const char* integrator : integrators) {
            const std::string key = std::string(integrator) + "/" + std::to_string(jobs);
            // A combination whose campaigns all failed has no entry and gets no row.
            if (best.count(key) == 0) continue;
            // A best time of 2.5 s, for example, prints as 100 / 2.5 = 40 analyses per second.
            std::printf("%-12s %5d %12.3f %14.0f %12.1f\n", integrator, jobs, best[key], 100 / best[key], memory[key] / 1024.0);
        }
}

// Writes the deck and record once and gives the same two files to all the integrators.
void capacity(int repeats) {
    std::printf("\n2. The nonlinear capacity case (30 stories, 99,999 points)\n");
    const auto c = shearsim::bench::capacity_case();
    std::ofstream(scratch / "capacity-deck.txt") << c.deck;
    std::ofstream(scratch / "capacity-wave.txt") << c.record;
    std::printf("%-12s %12s %12s %12s\n", "integrator", "best s", "peak MB", "energy err");
    for (const char* integrator : integrators) {
        // If the first run already fails, these starting values are printed as inf and nan, which
        // marks the row as unmeasured.
        double best = INFINITY;
        long peak = 0;
        double error = NAN;
        for (int r = 0; r < repeats; ++r) {
            const Analysis a = analyse(scratch / "capacity-deck.txt", scratch / "capacity-wave.txt", {"--integrator", integrator});
            // Gives up on this integrator but keeps what its earlier rounds measured.
            if (!a.ok()) break;
            best = std::min(best, a.child.seconds);
            peak = std::max(peak, a.child.peak_kb);
            if (a.summary.contains("energy")) error = a.summary["energy"]["balance_error"].get<double>();
        }
        std::printf("%-12s %12.3f %12.1f %12.2g\n", integrator, best, peak / 1024.0, error);
    }
}

// Prepares four models, then times the exact integrator on them over the repeats and runs the
// equilibrium integrator once, just for its drift ratio.
void stiff(int repeats) {
    std::printf("\n3. Stiff buildings, the exact integrator (and the equilibrium integrator's default answer)\n");
    std::ofstream(scratch / "podium.toml") << model_with_podium(true);
    std::ofstream(scratch / "no-podium.toml") << model_with_podium(false);
    const fs::path frame = scratch / "frame5.toml";
    const fs::path wave = source / "examples/frame5/wave.txt";
    // The example deck is converted to TOML first, because a further story can then be added as
    // plain text at the end. Both the appendage model and its counterpart depend on this file.
    spawn_timed({program, "convert", (source / "examples/frame5/input.txt").string(), "-o", frame.string()},
                scratch / "errors.txt");
    {
        std::ifstream in(frame);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(scratch / "appendage.toml")
            << text << "\n[[story]]\nmass = 1.24e-6\nsprings = [ { rule = \"elastic\", k = 1e4 } ]\n";
    }
    struct Case {
        const char* name;
        fs::path model;
        std::vector<std::string> options;
    };
    // Each stiff building is followed by its counterpart. The appended story carries no height,
    // and both frame models get the same story height from the command line.
    const Case cases[] = {
        {"podium", scratch / "podium.toml", {}},
        {"the same without it", scratch / "no-podium.toml", {}},
        {"1-gram appendage", scratch / "appendage.toml", {"--story-height", "3.5"}},
        {"the same without it", frame, {"--story-height", "3.5"}},
    };
    std::printf("%-22s %8s %10s %14s %12s %16s\n", "building", "status", "best s", "drift ratio", "energy err",
                "equilibrium's");
    for (const Case& c : cases) {
        double best = INFINITY;
        Analysis last;
        for (int r = 0; r < repeats; ++r) {
            std::vector<std::string> options = c.options;
            options.insert(options.end(), {"--integrator", "exact"});
            last = analyse(c.model, wave, options);
            best = std::min(best, last.child.seconds);
        }
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--integrator", "equilibrium"});
        const Analysis eq = analyse(c.model, wave, options);
        if (!last.ok()) {
            std::printf("%-22s failed\n", c.name);
            continue;
        }
        // The time is the best of the repeats, while status, drift ratio and energy error come
        // from the last of them. A failed equilibrium run only turns the final column into nan.
        std::printf("%-22s %8d %10.3f %14.6g %12.2g %16.6g\n", c.name, last.summary["run"]["status"].get<int>(), best,
                    largest_drift_ratio(last.summary), last.summary["energy"]["balance_error"].get<double>(),
                    eq.ok() ? largest_drift_ratio(eq.summary) : NAN);
    }
}

// For each record and intensity, one exact run is the reference for all other runs at that same
// pair. What is kept per variant is the worst difference over all the pairs.
void convergence(const fs::path& records) {
    std::printf("\n4. How the others converge to the exact integrator: the largest difference of a story's peak drift,\n"
                "   relative to the largest, over examples/frame5 under five records at Sa(T1) 0.5 and 1.5 g\n");
    const fs::path deck = source / "examples/frame5/input.txt";
    std::vector<std::pair<std::string, std::vector<std::string>>> variants;
    for (int substeps : {1, 4, 16, 64, 256, 1024})
        variants.push_back({"classic, " + std::to_string(substeps) + " sub-steps",
                            {"--integrator", "classic", "--substeps", std::to_string(substeps)}});
    variants.push_back({"equilibrium, its own sub-steps", {"--integrator", "equilibrium"}});
    // The two extra slots hold the equilibrium runs at 4 and 16 times the chosen sub-steps. With
    // six classic variants and one equilibrium variant they are slots 7 and 8.
    std::vector<double> worst(variants.size() + 2, 0.0);
    double worst_energy = 0;
    for (const char* record : study_records) {
        for (const char* sa : {"T1:0.5", "T1:1.5"}) {
            const fs::path wave = records / (std::string(record) + ".txt");
            const Analysis reference = analyse(deck, wave, {"--integrator", "exact", "--sa", sa});
            // Without a reference there is nothing to compare with, so the other runs for this
            // pair are skipped.
            if (!reference.ok()) {
                std::printf("   %s at %s: the exact run failed\n", record, sa);
                continue;
            }
            worst_energy = std::max(worst_energy, reference.summary["energy"]["balance_error"].get<double>());
            const std::vector<double> exact = peak_drifts(reference.summary);
            for (std::size_t v = 0; v < variants.size(); ++v) {
                std::vector<std::string> options = variants[v].second;
                options.insert(options.end(), {"--sa", sa});
                const Analysis a = analyse(deck, wave, options);
                if (a.ok()) worst[v] = std::max(worst[v], largest_relative_difference(peak_drifts(a.summary), exact));
            }
            // The equilibrium integrator at 4 and 16 times its own choice.
            const Analysis own = analyse(deck, wave, {"--integrator", "equilibrium", "--sa", sa});
            if (!own.ok()) continue;
            // The program reports the count it picked for this run, so the multiples are taken
            // from it anew for each pair: a choice of 3 leads to runs with 12 and 48.
            const int chosen = own.summary["integrator"]["substeps"].get<int>();
            for (int factor : {4, 16}) {
                const Analysis a = analyse(deck, wave, {"--integrator", "equilibrium", "--sa", sa, "--substeps",
                                                        std::to_string(chosen * factor)});
                if (a.ok()) {
                    const std::size_t slot = variants.size() + (factor == 4 ? 0 : 1);
                    worst[slot] = std::max(worst[slot], largest_relative_difference(peak_drifts(a.summary), exact));
                }
            }
        }
    }
    // The stored values are fractions, so 0.0123 is printed as 1.23%.
    for (std::size_t v = 0; v < variants.size(); ++v) std::printf("   %-40s %10.3g%%\n", variants[v].first.c_str(), 100 * worst[v]);
    std::printf("   %-40s %10.3g%%\n", "equilibrium, 4 times its sub-steps", 100 * worst[variants.size()]);
    std::printf("   %-40s %10.3g%%\n", "equilibrium, 16 times its sub-steps", 100 * worst[variants.size() + 1]);
    std::printf("   energy balance error of the exact runs: at most %.2g\n", worst_energy);
}

}  // namespace

int main(int argc, char** argv) {
    // An argument that isn't a number becomes 0 through atoi and is raised to 1; no argument means
    // 3.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::random_device seed;
    // The random suffix keeps benches that run at the same time out of each other's folders.
    scratch = fs::temp_directory_path() / ("shearsim-exact-bench-" + std::to_string(seed()));
    fs::create_directories(scratch);
    const shearsim::bench::Processor cpu = shearsim::bench::processor();
    std::printf("exact_bench on %s (%s), %u threads\n", cpu.model.c_str(), cpu.avx512 ? "AVX-512" : "no AVX-512",
                std::thread::hardware_concurrency());
    const fs::path records = source / ".." / "shared" / "records" / "wave";
    // Parts 2 and 3 need no real records, as they use generated models and the example's own wave.
    const bool real = fs::is_directory(records);
    if (real) study(repeats, records);
    capacity(repeats);
    stiff(repeats);
    if (real) convergence(records);
    if (!real) std::printf("\n%s is absent: parts 1 and 4 left out\n", records.c_str());
    fs::remove_all(scratch);
    return 0;
}
