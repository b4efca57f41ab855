/*
 * Declares the campaign subcommand and carries it out. campaign_command first rejects options that
 * do not go together, then loads the plan with its inputs and goes one of four ways: merge parts
 * already run, write and submit a job array, say what would run, or run a part here. A local run
 * of the whole campaign ends in the same collect step that --collect uses. The output folder is
 * shared between processes, so preparing, running and merging happen under its lock. A RunStopped
 * thrown on the way becomes the exit status.
 */
#include "cli/campaign_command.h"

#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "campaign/campaign.h"
#include "campaign/slurm.h"
#include "cli/option_checks.h"
#include "common/folder_lock.h"
#include "common/output_file.h"
#include "common/shearsim.h"
#include "common/text_input.h"

namespace shearsim {

namespace {

constexpr int status_usage_error = 2;
// The cap on tasks when --array-size is not given: 30 units make 30 tasks, 250 units make 100.
constexpr int default_array_limit = 100;

namespace fs = std::filesystem;

// "K/N" with 1 <= K <= N, both whole numbers an int holds.
bool parse_shard(const std::string& text, int& part, int& parts) {
    // from_chars skips no spaces and reports a number too large for an int as an error. For 3/8
    // the first call stops at the slash and the second must stop at the end, so 3/8x and 3/ fail;
    // 0/8 and 9/8 fail the range test. part and parts may be changed even when the result is
    // false.
    const char* end = text.data() + text.size();
    const auto [slash, first] = std::from_chars(text.data(), end, part);
    if (first != std::errc{} || slash == end || *slash != '/') return false;
    const auto [rest, second] = std::from_chars(slash + 1, end, parts);
    return second == std::errc{} && rest == end && parts >= 1 && part >= 1 && part <= parts;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "shearsim campaign: %s\nRun with --help for more information.\n", message.c_str());
    return status_usage_error;
}

std::string clock_text(double seconds) {
    // Adding a half rounds to the nearest second: 59.6 gives 1:00, and 3725 gives 1:02:05.
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// The progress of a campaign on one terminal line, a few times a second.
class CampaignLine {
public:
    explicit CampaignLine(bool ida) : ida_(ida) {}
    ~CampaignLine() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }
    CampaignLine(const CampaignLine&) = delete;
    CampaignLine& operator=(const CampaignLine&) = delete;

    void show(const CampaignProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        // The first call and the one with all units done are drawn at once; others wait until 250
        // ms have passed since the last drawing.
        if (shown_ && now < next_ && p.done != p.total) return;
        next_ = now + std::chrono::milliseconds(250);
        std::string left = "--:--";
        // The rest is estimated at the mean pace so far: 10 of 40 done in 60 s leaves 30 times 6
        // s, shown as 3:00. Before the first unit is done there is no pace, and the test keeps the
        // division from a zero.
        if (p.done > 0) left = clock_text(p.seconds / p.done * (p.total - p.done));
        if (ida_)
            std::fprintf(stderr, "\r\033[K  %d / %d records, %d analyses, %d failed, %s left", p.done, p.total,
                         p.analyses, p.failures, left.c_str());
        else
            std::fprintf(stderr, "\r\033[K  %d / %d analyses, %d failed, %s left", p.done, p.total, p.failures,
                         left.c_str());
        std::fflush(stderr);
        shown_ = true;
    }

private:
    bool ida_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point next_;
};

void report_failures(const PartResult& part) {
    if (part.failures == 0) return;
    std::fprintf(stderr, "shearsim campaign: %d of the %d analyses run ended early (their status is in the results)\n",
                 part.failures, part.analyses_run);
    for (const std::string& message : part.failure_messages) std::fprintf(stderr, "  %s\n", message.c_str());
}

// Prepares the folder, writes the script and hands it to sbatch; with --dry-run it stops after the
// script and prints the command. The paths are checked before the folder is touched, so a refused
// path leaves it as it was.
int submit(const Study& study, const CampaignArguments& args) {
    const int units = static_cast<int>(campaign_units(study).size());
    SlurmJob job;
    // The link /proc/self/exe names the running binary, however it was called; the tasks need its
    // real path.
    job.program = fs::canonical("/proc/self/exe").string();
    // Made absolute because a task may start in another directory. lexically_normal works on the
    // text alone and resolves no symbolic links.
    job.plan = fs::absolute(args.plan).lexically_normal().string();
    job.out_dir = fs::absolute(args.out_dir).lexically_normal().string();
    job.array_size = args.array_size > 0 ? args.array_size : std::max(1, std::min(units, default_array_limit));
    job.keep_runs = args.keep_runs;
    job.sbatch_options = args.sbatch_options;
    // The paths are written into the script: a line end in one would start
    // a command of its own there, whatever the quoting.
    for (const auto& [what, path] : {std::pair{"the shearsim program", &job.program}, std::pair{"the plan", &job.plan},
                                     std::pair{"the output folder", &job.out_dir}})
        if (!plain_option(*path))
            return usage(std::string(what) + " " + shearsim::quoted(*path) +
                         " holds a control character, which a job script cannot name safely");

    FolderLock lock = lock_campaign_folder(args.out_dir, args.restart);
    prepare_output(study, args.out_dir, args.restart);
    make_folders_below(job.out_dir, "slurm");
    const fs::path script = fs::path(job.out_dir) / "campaign.sbatch";
    write_output_file(script.string(), sbatch_script(job), 0777);
    lock.unlock();  // the tasks of the array take it, shared
    const std::vector<std::string> command = sbatch_arguments(job, script.string());
    std::string shown;
    // The quoting is for a reader who copies the command; run_program gets the bare arguments,
    // since no shell takes part.
    for (const std::string& argument : command) shown += (shown.empty() ? "" : " ") + shell_quote(argument);
    if (args.dry_run) {
        std::printf("wrote %s (%d tasks); submit it with:\n  %s\n", script.c_str(), job.array_size, shown.c_str());
        return 0;
    }
    // Text still buffered here goes out before anything sbatch prints.
    std::fflush(stdout);
    const int status = run_program(command);
    if (status == 127) {
        std::fprintf(stderr, "shearsim campaign: cannot run sbatch; the script is %s\n", script.c_str());
        return status_input_error;
    }
    if (status != 0) {
        std::fprintf(stderr, "shearsim campaign: sbatch ended with status %d\n", status);
        return status_input_error;
    }
    std::fprintf(stderr, "shearsim campaign: when the job has ended, merge its parts with:\n  %s campaign %s -o %s --collect\n",
                 shell_quote(job.program).c_str(), shell_quote(job.plan).c_str(), shell_quote(job.out_dir).c_str());
    return 0;
}

int collect(const Study& study, const CampaignArguments& args) {
    // Never asks for a restart: the results of the parts in the folder are what gets merged.
    const FolderLock lock = lock_campaign_folder(args.out_dir, false);
    const CollectResult collected = collect_campaign(study, args.out_dir, args.report);
    // Missing parts fail the command, though the rows found are already in results.csv.
    if (!collected.complete) {
        std::fprintf(stderr, "shearsim campaign: %s; results.csv holds the %d rows there are\n",
                     collected.missing.c_str(), collected.rows);
        return status_input_error;
    }
    if (!args.quiet)
        std::fprintf(stderr, "shearsim campaign: %d rows in %s\n", collected.rows,
                     (fs::path(args.out_dir) / "results.csv").c_str());
    return 0;
}

// The analyses of a campaign follow one another in this process, each
// allocating and freeing the same few megabytes. The C library would hand
// much of it back to the system after each one and fault it in afresh for
// the next, a seventh of the time of a short analysis, and the faults of two
// workers wait on each other: freed memory is kept for the next analysis.
void keep_freed_memory() {
#if defined(__GLIBC__)
    // Blocks below 32 MiB come from the heap instead of their own mappings, which free would unmap
    // at once.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The top of the heap goes back to the system only when more than 256 MiB of it is free.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace

// The options write straight into args, so it must outlive the parse. An array size or job count
// of 0 and an empty shard mean not given, which campaign_command tests for.
void add_campaign_command(CLI::App& app, CampaignArguments& args) {
    CLI::App* c = app.add_subcommand("campaign", "Run a study of many analyses described by a plan (TOML)");
    c->add_option("PLAN", args.plan, "The plan: decks, records, and stripes or an IDA")->required();
    c->add_option("SBATCH_OPTIONS", args.sbatch_options,
                  "With --slurm, after --: further options for sbatch, each passed as one argument");
    c->add_option("-o,--out", args.out_dir, "Output folder")->check(not_empty)->capture_default_str();
    c->add_option("--jobs", args.jobs, "Analyses side by side (default, and at most: the machine's cores)")
        ->check(CLI::Range(1, 4096));
    c->add_option("--shard", args.shard, "Run only part K of N: K/N");
    c->add_flag("--collect", args.collect, "Merge the parts in the output folder into results.csv");
    c->add_flag("--slurm", args.slurm, "Write campaign.sbatch (a job array, one part per task) and submit it");
    c->add_option("--array-size", args.array_size, "With --slurm: tasks of the array (parts)")
        ->check(CLI::Range(1, 100000));
    c->add_flag("--dry-run", args.dry_run, "Check the plan and say what would run; with --slurm, write the script only");
    c->add_flag("--restart", args.restart, "Empty an output folder that holds another campaign");
    c->add_flag("--report", args.report, "Also write report.html: the study on one page, for a browser");
    c->add_flag("--keep-runs", args.keep_runs, "Keep each analysis's own results folder under runs/");
    c->add_flag("-q,--quiet", args.quiet, "No progress line");
}

int campaign_command(const CampaignArguments& args, const std::atomic<int>* interrupt) {
    // 1. Options that do not go together.
    int part = 1, parts = 1;
    if (!args.shard.empty() && !parse_shard(args.shard, part, parts))
        return usage("--shard expects K/N with 1 <= K <= N, found '" + args.shard + "'");
    // The report is written by collect, which a shard or a submission does not reach.
    if (args.report && (!args.shard.empty() || args.slurm))
        return usage("--report goes with a local campaign or --collect, not with --shard or --slurm");
    if (args.collect && (!args.shard.empty() || args.slurm || args.restart || args.keep_runs))
        return usage("--collect goes with none of --shard, --slurm, --restart, --keep-runs");
    if (args.slurm && !args.shard.empty()) return usage("--slurm makes its own parts; leave out --shard");
    if (!args.slurm && args.array_size > 0) return usage("--array-size goes with --slurm");
    if (!args.slurm && !args.sbatch_options.empty())
        return usage("unexpected argument '" + args.sbatch_options.front() + "' (sbatch options go with --slurm)");
    for (const std::string& option : args.sbatch_options)
        if (!plain_option(option)) return usage("an sbatch option holds a control character");

    try {
        // 2. The plan and every input, before anything runs.
        const int jobs =
            args.jobs > 0 ? args.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        const Study study = load_study(args.plan, jobs);
        for (const std::string& warning : study_warnings(study))
            std::fprintf(stderr, "shearsim campaign: warning: %s\n", warning.c_str());
        const std::vector<Unit> units = campaign_units(study);
        if (args.collect) return collect(study, args);
        if (args.slurm) return submit(study, args);
        if (args.dry_run) {
            // The number of units in this part, as if they were dealt out in turn: 10 units in 4
            // parts give 13/4 = 3, 12/4 = 3, 11/4 = 2 and 10/4 = 2, together 10. With 2 units,
            // part 4 of 4 gets 0.
            const int mine = (static_cast<int>(units.size()) - part + parts) / parts;
            std::printf("%s: %zu decks, %zu records, %d %s%s\n", args.plan.c_str(), study.decks.size(),
                        study.records.size(), mine, study.plan.ida ? "IDA curves" : "analyses",
                        parts > 1 ? (" in part " + args.shard).c_str() : "");
            return 0;
        }

        // 3. The part (the whole campaign when local), then the merge.
        FolderLock lock = lock_campaign_folder(args.out_dir, args.restart);
        prepare_output(study, args.out_dir, args.restart);
        // Preparing is over, so the lock becomes shared and other parts can run in the same folder
        // side by side.
        lock.share();
        CampaignOptions options;
        options.out_dir = args.out_dir;
        options.jobs = jobs;
        options.part = part;
        options.parts = parts;
        options.keep_runs = args.keep_runs;
        options.interrupt = interrupt;
        std::unique_ptr<CampaignLine> line;
        // Escape sequences belong on a terminal, not in a log file.
        if (!args.quiet && isatty(STDERR_FILENO)) {
            line = std::make_unique<CampaignLine>(study.plan.ida.has_value());
            // The callback holds a reference to line, which therefore has to stay until run_part
            // returns.
            options.progress = [&line](const CampaignProgress& p) { line->show(p); };
        }
        keep_freed_memory();
        const PartResult result = run_part(study, options);
        // Clears the progress line before the messages below are printed.
        line.reset();
        report_failures(result);
        if (result.status != 0) {
            std::fprintf(stderr,
                         "shearsim campaign: interrupted; %d of %d %s done and kept; run the same command again to "
                         "go on\n",
                         result.units_done, result.units, study.plan.ida ? "IDA curves" : "analyses");
            return result.status;
        }
        // A part leaves the merge to --collect, since the others may still be running.
        if (parts > 1) {
            if (!args.quiet)
                std::fprintf(stderr, "shearsim campaign: part %d of %d done (%d %s); merge the parts with --collect\n",
                             part, parts, result.units, study.plan.ida ? "IDA curves" : "analyses");
            return 0;
        }
        return collect(study, args);
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.status;
    }
}

}  // namespace shearsim
