// How close the equilibrium integrator's own choice of sub-steps comes to
// the converged answer, how fast it converges, how well it keeps the energy
// balance, and what it costs against the classic method.
//
//   1. Peak drifts with the chosen sub-steps against a reference at 16 times
//      as many (at least 64, at most 2,000,000 steps in all), with the classic
//      method at one sub-step beside it: the five-story example under the ten
//      records at Sa(T1) 0.5 g and 1.0 g, the 30-story benchmark deck under
//      three records, and one-story elastoplastic models with a constant
//      damping matrix at two strengths.
//   2. The order of convergence: an elastic two-story deck under a smooth
//      synthetic record (last-point drift), and the yielding example under
//      El Centro (peak drifts).
//   3. The energy balance error of every equilibrium run of part 1.
//   4. Time of the nonlinear capacity case, and analyses per second of the
//      100-analysis stripes campaign, with either integrator.
//
// Every run is `shearsim run` (or `campaign`) as a child process, no shell
// between, so the times are the program's own.
//
//   equilibrium_accuracy [REPEATS] [records folder]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "bench/bench_support.h"
#include "bench/cases.h"

namespace fs = std::filesystem;

// Drives the simulator as a child process over many decks and records, and prints tables of
// accuracy, convergence, energy balance and cost, then a verdict on each target. Decks and records
// go to a scratch folder; analyse runs the program on one pair and turns its summary.json into an
// Outcome, and compare joins three Outcomes into a Row. main collects rows and error lists as the
// parts run and judges them at the end, so the targets depend on the order in which the parts
// filled them. The scratch path, the folder counter and the progress counters are shared by these
// functions, and main must set the scratch path before the first analysis. Unmet targets are
// reported in the text and leave the exit code at 0.
extern char** environ;

namespace {

// Used as args[0] of posix_spawn, which does not search PATH, so the macro has to hold a usable
// path and not a bare command name.
const std::string program = SHEARSIM_BINARY;
// Empty until main sets it; analyse builds its output folder and stderr.txt from it.
fs::path scratch;  // this run's temporary folder
// Incremented before use, so the first folder is run-1 and no two analyses of a process share a
// folder.
int serial = 0;    // numbers the results folders

// 17 significant digits bring a double back unchanged when it is read again, so the decks carry
// the computed values without rounding. The longest such text is about 24 characters, well within
// the buffer.
std::string exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// NaN and infinity become a dash: the first line of a convergence table has no earlier error to
// divide by, and a failed run leaves NaN.
std::string ratio_text(double v) {
    if (!std::isfinite(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Takes a fraction, not a percentage: 0.01234 gives 1.234%.
std::string percent(double v) {
    if (!std::isfinite(v)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%%", 100 * v);
    return text;
}

// Exit code of the child (-1 when it did not start or did not exit), its
// standard output discarded and its standard error kept in `errors`.
int spawn(const std::vector<std::string>& args, const fs::path& errors, double& seconds) {
    // The pointers refer to the strings inside args, which the caller keeps alive until this
    // function returns. The const_cast is there because the argv parameter of posix_spawn has no
    // const characters.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has no count, so the null pointer is what ends it.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // O_TRUNC matters because the callers pass the same file for run after run: first_line must
    // find the message of the latest child and not one left by an earlier one.
    posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = -1;
    // posix_spawn returns an error number directly, 0 for success, and does not report through
    // errno.
    const bool started = posix_spawn(&child, args[0].c_str(), &files, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&files);
    // Should the wait fail, status is set back to -1, whose low bits do not read as a normal exit,
    // so the result below is -1.
    if (started && waitpid(child, &status, 0) != child) status = -1;
    // Covers process start, reading the inputs, the analysis, writing the results and exit, all by
    // wall clock.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child ended by a signal did not exit either and also gives -1.
    if (!started || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A missing or empty file gives an empty string, which analyse takes to mean that the child
// printed no message.
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// What one run produced. The defaults describe a run that left no summary: status -1, no peaks and
// NaN measures, so later comparisons drop it without a separate flag.
struct Outcome {
    int exit_code = -1;
    int status = -1;  // run.status of the summary, -1 without one
    std::string message;
    double seconds = 0;
    // As reported by the summary, whether the program chose the count or was given it; stays 0
    // without a summary.
    int substeps = 0;
    long long points = 0;  // record points, after any free vibration
    long long event_splits = 0;
    int retried_steps = 0;
    double largest_residual = NAN;
    double balance_error = NAN;
    std::vector<double> peaks;
    std::vector<double> last;  // drifts at the last point
    double t1 = NAN;
    // Also asks for peaks, since callers index peaks[0] and last[0] once this holds. The exit code
    // is not consulted.
    bool ok() const { return status == 0 && !peaks.empty(); }
};

Outcome analyse(const fs::path& deck, const fs::path& record, const std::vector<std::string>& options) {
    const fs::path out = scratch / ("run-" + std::to_string(++serial));
    std::vector<std::string> args = {program, "run", deck.string(), record.string(), "-o", out.string(),
                                     "--quiet", "--history", "none"};
    // The caller's options follow the fixed ones, so every analysis shares the quiet, no-history
    // setting and differs just in integrator, sub-steps and scaling.
    args.insert(args.end(), options.begin(), options.end());
    Outcome o;
    o.exit_code = spawn(args, scratch / "stderr.txt", o.seconds);
    o.message = first_line(scratch / "stderr.txt");
    std::ifstream in(out / "summary.json");
    // A failed run may still have written a summary; its own status is then taken from there.
    // Without the file, the defaults stand.
    if (in) {
        const auto s = nlohmann::json::parse(in);
        o.status = s["run"]["status"];
        // The first line of standard error has priority; the summary's message fills in when
        // nothing was printed.
        if (o.message.empty()) o.message = s["run"]["message"];
        // Free vibration counts too, because compare multiplies this number by the sub-steps to
        // bound the length of the reference run. The explicit get calls are needed: two JSON
        // values cannot be added.
        o.points = s["inputs"]["record"]["points"].get<long long>() +
                   s["inputs"]["free_vibration"]["points"].get<long long>();
        const auto& integrator = s["integrator"];
        o.substeps = integrator["substeps"];
        // The object is const, and operator[] on a const JSON object requires the key to exist, so
        // fields that a summary may lack are tested with contains first.
        if (integrator.contains("event_splits")) o.event_splits = integrator["event_splits"];
        if (integrator.contains("retried_steps")) o.retried_steps = integrator["retried_steps"];
        if (integrator.contains("largest_residual")) o.largest_residual = integrator["largest_residual"];
        if (s.contains("energy")) o.balance_error = s["energy"]["balance_error"];
        if (!s["periods"].empty()) o.t1 = s["periods"][0];
        for (const auto& story : s["demands"]["stories"]) {
            o.peaks.push_back(story["peak_drift"]);
            // The summary's residual drift stands for the drift at the last point, which part 2a
            // compares between step sizes.
            o.last.push_back(story["residual_drift"]);
        }
    }
    // The error_code overload keeps a failed deletion from throwing and ending a long benchmark.
    std::error_code ignored;
    fs::remove_all(out, ignored);
    return o;
}

// The largest relative difference of a story's peak drift; NaN when either
// run did not finish.
double worst_difference(const Outcome& a, const Outcome& reference) {
    // The size check also guards the indexing below: both runs must report the same number of
    // stories.
    if (!a.ok() || !reference.ok() || a.peaks.size() != reference.peaks.size()) return NAN;
    double worst = 0;
    // Each story is measured against its own reference peak, so a small upper-story drift weighs
    // as much as a large one. With peaks 0.0101 and 0.0200 against 0.0100 and 0.0205 the stories
    // differ by 1.0% and 2.4%, and the result is 0.024.
    for (std::size_t j = 0; j < a.peaks.size(); ++j)
        worst = std::max(worst, std::fabs(a.peaks[j] - reference.peaks[j]) / std::fabs(reference.peaks[j]));
    return worst;
}

// Empty for a good run, so callers can append it without a test. The summary's status is preferred
// and the exit code stands in when there is no summary: status -1 with exit code 3 and message
// "bad deck" gives "status 3: bad deck".
std::string failure(const Outcome& o) {
    if (o.ok()) return "";
    return "status " + std::to_string(o.status >= 0 ? o.status : o.exit_code) + (o.message.empty() ? "" : ": " + o.message);
}

// One story, bilinear with a flat second branch, a 1x1 damping matrix.
std::string one_story(double mass, double k, double c, double dy) {
    // The slip and degrading trilinear blocks are all zeros but keep as many values as building()
    // in bench/cases.h writes for them, because the deck is a fixed sequence of values. The 1
    // under damping is followed by the matrix itself, where building() writes 0 and a ratio.
    return "one story, elastoplastic\n1\nmass (t)\n" + exact(mass) + "\ndamping: the matrix\n1\n" + exact(c) +
           "\nstory 1 bilinear\n1\n" + exact(k) + "\n0\n" + exact(dy) +
           "\nstory 1 slip\n0\n0\n0\n0\nstory 1 degrading trilinear\n0\n0\n0\n0\n0\n0\n";
}

// Two elastic stories (yield drifts out of reach) with Rayleigh damping of
// 5% in both modes as a matrix, so that nothing in the run is nonlinear.
std::string two_story_elastic() {
    // Tonnes and kN/m, so that the square root of k/m comes out in rad/s.
    const double m1 = 50, m2 = 40, k1 = 40000, k2 = 30000;
    // det(K - w^2 M) = 0
    const double a = m1 * m2, b = -(k1 + k2) * m2 - k2 * m1, c = k1 * k2;
    // The determinant is a quadratic in w^2 with a = 2000, b = -4.3e6 and c = 1.2e9, so the root
    // is about 2.98e6.
    const double root = std::sqrt(b * b - 4 * a * c);
    // The smaller solution is the first mode. Here w1 is about 18.2 and w2 about 42.7 rad/s, a
    // first period near 0.35 s.
    const double w1 = std::sqrt((-b - root) / (2 * a)), w2 = std::sqrt((-b + root) / (2 * a));
    const double zeta = 0.05;
    // From zeta = (a0 / w + a1 * w) / 2 required at both frequencies. With these numbers a0 is
    // about 1.274 and a1 about 0.00164; at w1 the two parts are 0.070 and 0.030, and half their
    // sum is 0.05.
    const double a0 = 2 * zeta * w1 * w2 / (w1 + w2), a1 = 2 * zeta / (w1 + w2);
    // C = a0 M + a1 K. The mass matrix is diagonal, so the off-diagonal term comes from the
    // stiffness alone and is negative.
    const double c11 = a0 * m1 + a1 * (k1 + k2), c12 = -a1 * k2, c22 = a0 * m2 + a1 * k2;
    std::string t = "two elastic stories, Rayleigh damping matrix\n2\nmasses (t)\n" + exact(m1) + " " + exact(m2) +
                    "\ndamping: the matrix\n1\n" + exact(c11) + " " + exact(c12) + "\n" + exact(c12) + " " +
                    exact(c22) + "\n";
    // The second branch has the same stiffness as the first, so even a drift beyond the yield
    // value of 1000 would leave the story linear.
    for (int j = 1; j <= 2; ++j)
        t += "story " + std::to_string(j) + " bilinear\n1\n" + exact(j == 1 ? k1 : k2) + "\n" +
             exact(j == 1 ? k1 : k2) + "\n1000\nstory " + std::to_string(j) +
             " slip\n0\n0\n0\n0\nstory " + std::to_string(j) + " degrading trilinear\n0\n0\n0\n0\n0\n0\n";
    return t;
}

// A 1.6 s sine under a sin^2 envelope that starts and ends at rest: 10 s at
// 0.01 s, peak 200 cm/s^2.
std::string smooth_record() {
    const double pi = 3.141592653589793;
    std::string t = "0.01\n";
    // Counting from 1 puts the first value at 0.01 s, as synthetic_record does, and the last at 10
    // s, where the envelope is back to zero up to rounding.
    for (int k = 1; k <= 1000; ++k) {
        const double time = 0.01 * k;
        // The square makes the slope zero at both ends as well as the value, so the motion has no
        // kink there that could disturb the measured order of convergence.
        const double envelope = std::pow(std::sin(pi * time / 10.0), 2);
        t += exact(200.0 * envelope * std::sin(2 * pi * time / 1.6)) + "\n";
    }
    return t;
}

// One line of the accuracy table: three runs of the same deck and record, and how far two of them
// lie from the third.
struct Row {
    std::string label;
    Outcome equilibrium, reference, classic;
    // The count asked for on the command line, not the one read back from the summary.
    int reference_substeps = 0;
    std::string note;
    // Fractions, not percentages; NaN means that one of the two runs compared has no result.
    double difference = NAN, classic_difference = NAN;
};

// Bounds record points times sub-steps, which is what the cost of a reference run grows with.
constexpr long long step_cap = 2000000;

// The chosen sub-steps, a reference at 16 times as many (at least 64) unless
// that passes the cap, and the classic method at one sub-step.
Row compare(const std::string& label, const fs::path& deck, const fs::path& record,
            const std::vector<std::string>& options) {
    Row row;
    row.label = label;
    // Takes the list by value and appends the case's own options, such as the scaling, so all
    // three runs see the same ground motion.
    auto with = [&](std::vector<std::string> extra) {
        extra.insert(extra.end(), options.begin(), options.end());
        return extra;
    };
    row.equilibrium = analyse(deck, record, with({"--integrator", "equilibrium"}));
    // A failed first run reports 0 sub-steps and 0 points. Raising both to 1 keeps the division
    // below defined, and the other two runs still go ahead.
    const int chosen = std::max(row.equilibrium.substeps, 1);
    const long long points = std::max(row.equilibrium.points, 1LL);
    // 2 chosen sub-steps give 32, raised to 64; 8 give 128.
    long long n = std::max(16LL * chosen, 64LL);
    if (points * n > step_cap) {
        // The factor is rounded down and keeps the reference a whole multiple of the chosen count.
        // With 60,000 points and 4 chosen, 64 sub-steps would make 3.84 million steps; the factor
        // becomes 2000000 / 240000 = 8, so n is 32 and the run takes 1.92 million. A factor of 1
        // means that the reference repeats the chosen count, so the difference then says nothing
        // about accuracy.
        const long long factor = std::max(1LL, step_cap / (points * chosen));
        n = factor * chosen;
        row.note = "factor " + std::to_string(factor) + " (step cap)";
    }
    row.reference_substeps = static_cast<int>(n);
    row.reference = analyse(deck, record, with({"--integrator", "equilibrium", "--substeps", std::to_string(n)}));
    row.classic = analyse(deck, record, with({"--integrator", "classic", "--substeps", "1"}));
    // Both integrators are held against the same equilibrium reference, so the classic figure
    // includes any difference between the methods themselves.
    row.difference = worst_difference(row.equilibrium, row.reference);
    row.classic_difference = worst_difference(row.classic, row.reference);
    // Failures are added behind a step cap note, separated by semicolons, so one row can explain
    // several runs.
    for (const Outcome* o : {&row.equilibrium, &row.reference, &row.classic})
        if (!o->ok()) row.note += (row.note.empty() ? "" : "; ") + failure(*o);
    return row;
}

// Progress goes to standard error, which leaves standard output with the tables alone when it is
// redirected. main must set the total before the first call.
int progress_done = 0;
int progress_total = 0;
void progress(const std::string& what) {
    std::fprintf(stderr, "[%d/%d] %s\n", ++progress_done, progress_total, what.c_str());
}

struct Timing {
    std::vector<double> seconds;
    // The minimum, because other work on the machine can lengthen a run but hardly shorten it. NaN
    // without any run carries into the ratio and makes the target unmet.
    double best() const { return seconds.empty() ? NAN : *std::min_element(seconds.begin(), seconds.end()); }
};

std::string times_text(const std::vector<double>& seconds) {
    std::string t;
    for (double s : seconds) {
        char text[24];
        std::snprintf(text, sizeof text, " %.3f", s);
        t += text;
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the lower bound turns that into one repeat.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path source = SHEARSIM_SOURCE;
    const fs::path records = argc > 2 ? fs::path(argv[2]) : source / ".." / "shared" / "records" / "wave";
    if (!fs::is_directory(records)) {
        std::fprintf(stderr, "equilibrium_accuracy: the records folder %s is absent; give it as the second argument\n",
                     records.c_str());
        return 2;
    }
    std::vector<fs::path> waves;
    for (const auto& entry : fs::directory_iterator(records))
        if (entry.path().extension() == ".txt") waves.push_back(entry.path());
    // Directory order is unspecified; sorting gives the tables the same order on every run.
    std::sort(waves.begin(), waves.end());
    const char* chosen_three[] = {"elcentro-ns", "northridge-arleta", "kobe-takatori"};
    // Parts 1 and 2 need these files by name, so they are checked before any analysis starts.
    for (const char* name : chosen_three)
        if (!fs::exists(records / (std::string(name) + ".txt"))) {
            std::fprintf(stderr, "equilibrium_accuracy: %s has no %s.txt\n", records.c_str(), name);
            return 2;
        }
    // A warning and no more: the loops and the progress total follow the number of records found.
    if (waves.size() != 10)
        std::fprintf(stderr, "equilibrium_accuracy: %zu records in %s, not ten\n", waves.size(), records.c_str());

    // The process id keeps two benchmarks running at the same time out of each other's files.
    scratch = fs::temp_directory_path() / ("shearsim-equilibrium-accuracy-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const fs::path frame5 = source / "examples" / "frame5" / "input.txt";
    // Each temporary stream is closed at the end of its statement, so the file is complete before
    // a child opens it.
    std::ofstream(scratch / "building30.txt") << shearsim::bench::building(30, 0.03, 1.0);
    std::ofstream(scratch / "two-story.txt") << two_story_elastic();
    std::ofstream(scratch / "smooth.txt") << smooth_record();
    {
        // The block lets the text of the 99,999-value record go once it is on disk.
        const auto c = shearsim::bench::capacity_case();
        std::ofstream(scratch / "capacity-deck.txt") << c.deck;
        std::ofstream(scratch / "capacity-wave.txt") << c.record;
    }

    const shearsim::bench::Processor cpu = shearsim::bench::processor();
    std::printf("equilibrium_accuracy: %s\n", program.c_str());
    std::printf("processor: %s, avx512f: %s (every time below is on it)\n", cpu.model.c_str(), cpu.avx512 ? "yes" : "no");
    std::printf("records: %s (%zu)\n", fs::weakly_canonical(records).c_str(), waves.size());
    std::printf("repeats: %d\n", repeats);
    // Redirected output is buffered in full, so the flush makes the finished part readable while
    // the next one runs.
    std::fflush(stdout);

    const double tns[] = {0.3, 0.5, 1.0};
    // Both are exact in binary, which is what lets the label code below compare with 0.125 by
    // equality.
    const double strengths[] = {0.125, 0.25};
    // One count per progress call, not per analysis: two scales for each record, three 30-story
    // cases, nine period and record pairs with an elastic run and two strengths, two convergence
    // studies, and two integrators per repeat for each timing. Ten records and 3 repeats give 20 +
    // 3 + 27 + 2 + 6 + 6 = 64. A changed loop needs a changed term here.
    progress_total = static_cast<int>(2 * waves.size()) + 3 + 9 * 3 + 2 + 2 * repeats + 2 * repeats;

    // 1. Accuracy with the integrator's own sub-steps.
    std::vector<Row> rows;
    std::vector<std::pair<std::string, Outcome>> elastic_runs;  // part 1c's first runs, for the energy check
    for (const fs::path& wave : waves)
        for (const char* sa : {"0.5", "1.0"}) {
            const std::string label = "5 stories, " + wave.stem().string() + " Sa(T1) " + sa + " g";
            progress(label);
            rows.push_back(compare(label, frame5, wave, {"--sa", std::string("T1:") + sa}));
        }
    // Marks where the five-story rows end. The summary by group relies on the order of filling:
    // five stories, then the three 30-story rows, then one story.
    const std::size_t frame5_rows = rows.size();
    for (const char* name : chosen_three) {
        const std::string label = "30 stories, " + std::string(name);
        progress(label);
        rows.push_back(compare(label, scratch / "building30.txt", records / (std::string(name) + ".txt"), {}));
    }
    const double pi = 3.141592653589793;
    for (double tn : tns) {
        const double mass = 100;
        // From Tn = 2 pi sqrt(m / k): at 0.5 s and 100 t the stiffness is about 15,791 kN/m, and
        // 5% of critical damping on the next line is about 125.7.
        const double k = mass * std::pow(2 * pi / tn, 2);
        const double c = 2 * 0.05 * std::sqrt(k * mass);
        for (const char* name : chosen_three) {
            const fs::path wave = records / (std::string(name) + ".txt");
            char tn_text[16];
            std::snprintf(tn_text, sizeof tn_text, "%.1f", tn);
            const std::string base = "1 story, Tn " + std::string(tn_text) + " s, " + name;
            progress(base + ", elastic");
            const fs::path elastic_deck = scratch / "one-story-elastic.txt";
            // A yield drift of 1e6 is out of reach, so this run gives the elastic peak that sets
            // the two strengths. The deck file is overwritten for the next pair, which works
            // because analyse waits for its child.
            std::ofstream(elastic_deck) << one_story(mass, k, c, 1e6);
            const Outcome elastic = analyse(elastic_deck, wave, {"--integrator", "equilibrium"});
            elastic_runs.emplace_back(base + ", elastic", elastic);
            for (double ratio : strengths) {
                const std::string label = base + ", fy " + (ratio == 0.125 ? "0.125" : "0.25") + " Fe";
                progress(label);
                // Without an elastic peak there is no yield drift to compute. The row is still
                // added, and its NaN difference counts it as failed, so the case cannot drop out
                // of the first target unnoticed.
                if (!elastic.ok()) {
                    Row row;
                    row.label = label;
                    row.note = "elastic run failed: " + failure(elastic);
                    rows.push_back(row);
                    continue;
                }
                // fy = ratio * k * u_elastic, so dy = ratio * u_elastic.
                const fs::path deck = scratch / "one-story.txt";
                // With an elastic peak of 0.08 m and ratio 0.125 the story yields at 0.01 m.
                std::ofstream(deck) << one_story(mass, k, c, ratio * elastic.peaks[0]);
                rows.push_back(compare(label, deck, wave, {}));
            }
        }
    }

    std::printf("\n1. Peak story drifts with the equilibrium integrator's own sub-steps against a reference at 16 x\n"
                "   as many (at least 64; at most %lld steps in all, by a smaller factor where noted), and the classic\n"
                "   method at 1 sub-step against the same reference: the largest relative difference of any story.\n",
                step_cap);
    std::printf("%-50s %5s %7s %12s %12s %7s %6s  %s\n", "case", "sub", "ref", "equilibrium", "classic x1", "splits",
                "retry", "note");
    double worst = 0;
    std::string worst_label;
    int above = 0, failed = 0;
    for (const Row& r : rows) {
        std::printf("%-50s %5d %7d %12s %12s %7lld %6d  %s\n", r.label.c_str(), r.equilibrium.substeps,
                    r.reference_substeps, percent(r.difference).c_str(), percent(r.classic_difference).c_str(),
                    r.equilibrium.event_splits, r.equilibrium.retried_steps, r.note.c_str());
        // NaN is false in every ordering comparison, so without this test a failed case would pass
        // as being within the limit.
        if (!std::isfinite(r.difference)) {
            ++failed;
            continue;
        }
        if (r.difference > 0.01) ++above;
        if (r.difference > worst) {
            worst = r.difference;
            worst_label = r.label;
        }
    }
    // Covers from up to but not including to, and skips rows without a result; a range with no
    // finite difference gives 0.
    auto group_worst = [&](std::size_t from, std::size_t to) {
        double w = 0;
        for (std::size_t i = from; i < to && i < rows.size(); ++i)
            if (std::isfinite(rows[i].difference)) w = std::max(w, rows[i].difference);
        return w;
    };
    std::printf("largest: 5 stories %s, 30 stories %s, one story %s\n", percent(group_worst(0, frame5_rows)).c_str(),
                percent(group_worst(frame5_rows, frame5_rows + 3)).c_str(),
                percent(group_worst(frame5_rows + 3, rows.size())).c_str());
    std::fflush(stdout);

    // 2. Order of convergence.
    progress("two elastic stories, smooth record, 1 to 512 sub-steps");
    // Each count doubles the last, so neighbouring errors divide directly into the factor per
    // halving of the step. The reference has 64 times the finest count here; for a second-order
    // method its own error is then about 64 x 64 = 4096 times smaller than the smallest one
    // measured.
    const int elastic_counts[] = {1, 2, 4, 8};
    const Outcome smooth_reference = analyse(scratch / "two-story.txt", scratch / "smooth.txt",
                                             {"--integrator", "equilibrium", "--substeps", "512"});
    std::vector<double> smooth_errors;
    std::printf("\n2a. Two elastic stories with a damping matrix under a smooth record (a 1.6 s sine under a sin^2\n"
                "    envelope, 10 s at 0.01 s): the largest error of a story's drift at the last point against 512\n"
                "    sub-steps, also as a fraction of the larger peak drift (T1 %.3f s; reference last drifts %s, %s m).\n",
                smooth_reference.t1, smooth_reference.ok() ? exact(smooth_reference.last[0]).c_str() : "-",
                smooth_reference.ok() ? exact(smooth_reference.last[1]).c_str() : "-");
    std::printf("%9s %14s %14s %8s  %s\n", "substeps", "error m", "of peak", "ratio", "note");
    for (int n : elastic_counts) {
        const Outcome o = analyse(scratch / "two-story.txt", scratch / "smooth.txt",
                                  {"--integrator", "equilibrium", "--substeps", std::to_string(n)});
        double error = NAN;
        // Stays 0 when either run failed, and the print below then shows NaN rather than dividing
        // by it.
        double scale = 0;
        if (o.ok() && smooth_reference.ok()) {
            error = 0;
            for (std::size_t j = 0; j < o.last.size(); ++j) {
                error = std::max(error, std::fabs(o.last[j] - smooth_reference.last[j]));
                scale = std::max(scale, smooth_reference.peaks[j]);
            }
        }
        // Read before the new error is appended, while back() is still the error at half as many
        // sub-steps. Errors of 4e-6 and then 1e-6 give 4, the mark of second order.
        const double ratio = smooth_errors.empty() ? NAN : smooth_errors.back() / error;
        smooth_errors.push_back(error);
        std::printf("%9d %14.6e %14.6e %8s  %s\n", n, error, scale > 0 ? error / scale : NAN,
                    ratio_text(ratio).c_str(),
                    (failure(o) + (smooth_reference.ok() ? "" : "reference: " + failure(smooth_reference))).c_str());
    }

    progress("5 stories, elcentro-ns x 1, 1 to 256 sub-steps");
    const int yielding_counts[] = {1, 2, 4, 8, 16};
    const fs::path elcentro = records / "elcentro-ns.txt";
    const Outcome yielding_reference =
        analyse(frame5, elcentro, {"--integrator", "equilibrium", "--scale", "1", "--substeps", "256"});
    std::vector<double> yielding_errors;
    std::printf("\n2b. The five-story example under elcentro-ns x 1: the largest relative error of a story's peak\n"
                "    drift against 256 sub-steps.\n");
    std::printf("%9s %14s %8s %7s %6s  %s\n", "substeps", "error", "ratio", "splits", "retry", "note");
    for (int n : yielding_counts) {
        const Outcome o = analyse(frame5, elcentro, {"--integrator", "equilibrium", "--scale", "1", "--substeps",
                                                     std::to_string(n)});
        // Peak drifts here, not the last point as in 2a, so the figure is comparable with the
        // accuracy table of part 1.
        const double error = worst_difference(o, yielding_reference);
        const double ratio = yielding_errors.empty() ? NAN : yielding_errors.back() / error;
        yielding_errors.push_back(error);
        std::printf("%9d %14.6e %8s %7lld %6d  %s\n", n, error,
                    ratio_text(ratio).c_str(), o.event_splits,
                    o.retried_steps, (failure(o) + (yielding_reference.ok() ? "" : "reference: " + failure(yielding_reference))).c_str());
    }
    std::fflush(stdout);

    // 3. Energy balance of every equilibrium run of part 1.
    std::printf("\n3. Energy balance error |input - (kinetic + damping + strain + hysteretic)| / input of the\n"
                "   equilibrium runs of part 1.\n");
    std::printf("%-50s %13s %13s\n", "case", "own sub-steps", "reference");
    double worst_balance = 0;
    std::string worst_balance_label;
    int balance_missing = 0;
    // Tracks the largest error and its case over every run passed in. Runs without a finite
    // balance are counted apart, because a missing value would otherwise leave the maximum looking
    // good.
    auto note_balance = [&](const std::string& label, const Outcome& o) {
        if (!std::isfinite(o.balance_error)) {
            ++balance_missing;
            return;
        }
        if (o.balance_error > worst_balance) {
            worst_balance = o.balance_error;
            worst_balance_label = label;
        }
    };
    // Both returns are spelled as std::string because a lambda without a declared return type must
    // deduce the same one from each.
    auto balance_text = [](const Outcome& o) {
        char text[32];
        if (!std::isfinite(o.balance_error)) return std::string("-");
        std::snprintf(text, sizeof text, "%.3e", o.balance_error);
        return std::string(text);
    };
    // The reference runs are judged as well, with a suffix on the label so that the worst case can
    // be told from its partner.
    for (const Row& r : rows) {
        std::printf("%-50s %13s %13s\n", r.label.c_str(), balance_text(r.equilibrium).c_str(),
                    balance_text(r.reference).c_str());
        note_balance(r.label, r.equilibrium);
        note_balance(r.label + " (reference)", r.reference);
    }
    // These decks ran once with the integrator's own sub-steps and have no reference, hence the
    // empty last column.
    for (const auto& [label, o] : elastic_runs) {
        std::printf("%-50s %13s %13s\n", label.c_str(), balance_text(o).c_str(), "");
        note_balance(label, o);
    }
    std::fflush(stdout);

    // 4. Cost, in turn so that a busy spell of a shared machine falls on both.
    Timing capacity_equilibrium, capacity_classic;
    std::string capacity_failure;
    for (int r = 0; r < repeats; ++r) {
        for (const char* integrator : {"equilibrium", "classic"}) {
            progress(std::string("capacity case, ") + integrator);
            const Outcome o = analyse(scratch / "capacity-deck.txt", scratch / "capacity-wave.txt",
                                      {"--integrator", integrator});
            // A failed run adds no time, since one that stopped early would look fast; its reason
            // is kept for the line under the table.
            if (!o.ok()) {
                capacity_failure += std::string(integrator) + ": " + failure(o) + "; ";
                continue;
            }
            (std::string(integrator) == "equilibrium" ? capacity_equilibrium : capacity_classic).seconds.push_back(o.seconds);
        }
    }
    // Below 1 means that equilibrium is faster. It is NaN when either integrator has no successful
    // run.
    const double capacity_ratio = capacity_equilibrium.best() / capacity_classic.best();
    std::printf("\n4a. The nonlinear capacity case (30 stories, 99,999 points at 0.005 s), default options,\n"
                "    best of %d, on %s (avx512f: %s).\n",
                repeats, cpu.model.c_str(), cpu.avx512 ? "yes" : "no");
    std::printf("%-12s %9s  %s\n", "integrator", "best s", "every run s");
    std::printf("%-12s %9.3f  %s\n", "equilibrium", capacity_equilibrium.best(),
                times_text(capacity_equilibrium.seconds).c_str());
    std::printf("%-12s %9.3f  %s\n", "classic", capacity_classic.best(), times_text(capacity_classic.seconds).c_str());
    std::printf("equilibrium / classic: %.2f%s%s\n", capacity_ratio, capacity_failure.empty() ? "" : "  failed: ",
                capacity_failure.c_str());
    std::fflush(stdout);

    const std::string deck_text = fs::canonical(frame5).string();
    // The two plans differ in the integrator line alone. Canonical paths are absolute, so the
    // plans do not depend on the folder they are read from.
    for (const char* integrator : {"equilibrium", "classic"})
        std::ofstream(scratch / (std::string("plan-") + integrator + ".toml"))
            << "deck = \"" << deck_text << "\"\nstory_height = 3.5\nrecords = [\"" << fs::canonical(records).string()
            << "/*.txt\"]\nintegrator = \"" << integrator << "\"\n[stripes]\nmeasure = \"scale\"\n"
            << "values = [0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8, 2.0]\n";
    double best_rate[2] = {0, 0};
    std::printf("\n4b. The stripes campaign (the five-story example, the records at ten scales), --jobs 1, on %s\n"
                "    (avx512f: %s).\n",
                cpu.model.c_str(), cpu.avx512 ? "yes" : "no");
    std::printf("%-12s %6s %7s %9s %12s  %s\n", "integrator", "rows", "failed", "seconds", "analyses/s", "note");
    for (int r = 0; r < repeats; ++r) {
        // Indexes best_rate in the order of the inner loop: 0 for equilibrium, 1 for classic.
        // Reordering that list would invert the ratio at the end.
        int which = 0;
        for (const char* integrator : {"equilibrium", "classic"}) {
            progress(std::string("stripes campaign, ") + integrator);
            const fs::path out = scratch / ("campaign-" + std::string(integrator) + "-" + std::to_string(r));
            double seconds = 0;
            const int code = spawn({program, "campaign", (scratch / (std::string("plan-") + integrator + ".toml")).string(),
                                    "-q", "-o", out.string(), "--jobs", "1"},
                                   scratch / "stderr.txt", seconds);
            std::ifstream results(out / "results.csv");
            // Starting at -1 lets the header line bring the count to 0 and be skipped, after which
            // it equals the data rows read. Without a results file it stays -1 and the rate below
            // is 0.
            int analyses = -1, failures = 0;
            for (std::string line; std::getline(results, line);) {
                if (++analyses == 0) continue;
                // status is the sixth column; deck and record paths hold no commas here
                std::size_t at = 0;
                // Steps to the fifth comma, after which the sixth column begins. In
                // "a,b,c,d,e,0,x" the commas found are at 1, 3, 5, 7 and 9, and the comparison
                // starts at 10.
                for (int comma = 0; comma < 5 && at != std::string::npos; ++comma) at = line.find(',', at + 1);
                // Comparing with the comma included accepts the status 0 alone and not a longer
                // value that begins with 0.
                if (at != std::string::npos && line.compare(at + 1, 2, "0,") != 0) ++failures;
            }
            const double rate = analyses > 0 ? analyses / seconds : 0;
            const std::string note = code == 0 ? "" : "exit " + std::to_string(code) + ": " + first_line(scratch / "stderr.txt");
            // A campaign that exits with an error still gets its table line, but its rate stays
            // out of the comparison.
            if (code == 0) best_rate[which] = std::max(best_rate[which], rate);
            std::printf("%-12s %6d %7d %9.3f %12.1f  %s\n", integrator, analyses, failures, seconds, rate, note.c_str());
            std::fflush(stdout);
            std::error_code ignored;
            fs::remove_all(out, ignored);
            ++which;
        }
    }
    // Throughputs, so here a larger ratio favours equilibrium, the reverse of the time ratio in
    // 4a.
    const double campaign_ratio = best_rate[1] > 0 ? best_rate[0] / best_rate[1] : NAN;
    std::printf("best: %.1f analyses/s equilibrium, %.1f classic: %.2f\n", best_rate[0], best_rate[1], campaign_ratio);

    // The targets.
    auto met = [](bool yes) { return yes ? "met" : "NOT MET"; };
    std::printf("\nTargets\n");
    std::printf("1.  every case within 1%% of its reference: %s (largest %s, %s; %d of %zu above 1%%, %d without a "
                "result)\n",
                met(above == 0 && failed == 0), percent(worst).c_str(), worst_label.c_str(), above, rows.size(), failed);
    bool about_four = smooth_errors.size() == 4;
    std::string smooth_ratios;
    for (std::size_t i = 1; i < smooth_errors.size(); ++i) {
        const double ratio = smooth_errors[i - 1] / smooth_errors[i];
        // A NaN ratio from a failed run fails both comparisons, so the target is reported as not
        // met.
        about_four = about_four && ratio >= 3.5 && ratio <= 4.5;
        smooth_ratios += (i > 1 ? ", " : "") + ratio_text(ratio);
    }
    std::printf("2a. elastic error ratios about 4 (3.5 to 4.5 at each halving): %s (%s)\n", met(about_four),
                smooth_ratios.c_str());
    // In proportion to the step: 16 times smaller from 1 to 16 sub-steps;
    // steadily: at least 1.5 times smaller at every halving.
    bool steady = yielding_errors.size() == 5;
    std::string yielding_ratios;
    for (std::size_t i = 1; i < yielding_errors.size(); ++i) {
        const double ratio = yielding_errors[i - 1] / yielding_errors[i];
        // The lower bound alone is tested: an error that falls faster than expected also counts as
        // steady.
        steady = steady && ratio >= 1.5;
        yielding_ratios += (i > 1 ? ", " : "") + ratio_text(ratio);
    }
    // Index 0 is 1 sub-step and index 4 is 16. This is a stricter test than the one on each
    // halving: four halvings at 1.5 make about 5.1, while 16 needs an average factor of 2.
    const double overall = yielding_errors.size() == 5 ? yielding_errors[0] / yielding_errors[4] : NAN;
    std::printf("2b. yielding error falls with the step, steadily (each halving at least 1.5 x, 1 to 16 sub-steps at "
                "least 16 x): %s (%s; %.1f x overall)\n",
                met(steady && overall >= 16), yielding_ratios.c_str(), overall);
    // Both parts are needed, since the maximum covers just the runs that reported a balance.
    std::printf("3.  energy balance error at most 1%%: %s (largest %.3e, %s%s)\n",
                met(worst_balance <= 0.01 && balance_missing == 0), worst_balance, worst_balance_label.c_str(),
                balance_missing ? (", " + std::to_string(balance_missing) + " runs without a balance").c_str() : "");
    std::printf("4a. capacity case at most 1.5 x the classic time: %s (%.2f, on %s)\n",
                met(std::isfinite(capacity_ratio) && capacity_ratio <= 1.5), capacity_ratio, cpu.model.c_str());
    std::printf("4b. campaign at least 0.7 x the classic throughput: %s (%.2f, on %s)\n",
                met(std::isfinite(campaign_ratio) && campaign_ratio >= 0.7), campaign_ratio, cpu.model.c_str());

    std::error_code ignored;
    // Takes the decks, plans and stderr.txt with it; the results folders were already removed one
    // by one as the runs ended.
    fs::remove_all(scratch, ignored);
    return 0;
}
