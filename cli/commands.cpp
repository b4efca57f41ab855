#include "cli/commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "driver/interrupt.h"
#include "driver/run.h"
#include "results/analysis_run.h"

namespace shearsim {

namespace {

constexpr int status_usage_error = 2;

struct RunArguments {
    std::string deck;
    std::string record;
    std::string out_dir = "shearsim-out";
    std::string history = "csv";
    int substeps = 1;
    double free_vibration = 0;
    double story_height = 0;
    std::vector<double> story_heights;
    bool quiet = false;
    bool report = false;
};

void add_run_command(CLI::App& app, RunArguments& args) {
    CLI::App* run = app.add_subcommand("run", "Run one analysis of a deck under a ground-motion record");
    run->add_option("DECK", args.deck, "Structure deck (the classic input.txt format)")->required();
    run->add_option("RECORD", args.record, "Ground-motion record (the classic wave.txt format)")->required();
    run->add_option("-o,--out", args.out_dir, "Results folder, created if missing")->capture_default_str();
    run->add_option("--history", args.history,
                    "History file: csv (history.csv with a header), classic (output.csv), none")
        ->check(CLI::IsMember({"csv", "classic", "none"}))
        ->capture_default_str();
    run->add_option("--substeps", args.substeps, "Integration sub-steps per record interval")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    run->add_option("--free-vibration", args.free_vibration,
                    "Seconds of zero ground motion appended to the record, for residual drifts")
        ->check(CLI::NonNegativeNumber);
    CLI::Option* height =
        run->add_option("--story-height", args.story_height, "Height of every story, m (for drift ratios)")
            ->check(CLI::PositiveNumber);
    run->add_option("--story-heights", args.story_heights, "Height of each story from the first up, m")
        ->delimiter(',')
        ->check(CLI::PositiveNumber)
        ->excludes(height);
    run->add_flag("--report", args.report, "Also write report.html: the analysis on one page, for a browser");
    run->add_flag("-q,--quiet", args.quiet, "No progress line and no demands table on the terminal");
}

int run_command(const RunArguments& args, const std::atomic<int>* interrupt) {
    try {
        const LoadedDeck deck = load_deck(args.deck);
        const LoadedRecord record = load_wave_record(args.record);

        RunOptions options;
        options.substeps = args.substeps;
        options.free_vibration = args.free_vibration;
        options.out_dir = args.out_dir;
        options.history = args.history == "csv"       ? HistoryKind::csv
                          : args.history == "classic" ? HistoryKind::classic
                                                      : HistoryKind::none;
        options.interrupt = interrupt;
        options.report = args.report;
        options.story_heights = args.story_heights;
        if (args.story_height > 0) options.story_heights.assign(static_cast<std::size_t>(deck.deck->n), args.story_height);
        std::unique_ptr<ProgressLine> progress;
        if (!args.quiet && isatty(STDERR_FILENO)) {
            const std::size_t points = (record.values.size() + 1) * static_cast<std::size_t>(args.substeps);
            progress = std::make_unique<ProgressLine>(static_cast<int>(points));
            options.observers.push_back(progress.get());
        }

        const RunResult result = run_analysis(deck, record, options);
        progress.reset();
        if (!args.quiet && result.points_done > 0) std::fputs(demands_table(result.demands).c_str(), stdout);
        if (result.status != 0) {
            std::fprintf(stderr, "%s\n", result.message.c_str());
            if (result.explanation != result.message)
                std::fprintf(stderr, "shearsim: the analysis stopped: %s\n", result.explanation.c_str());
        }
        return result.status;
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.status;
    }
}

}  // namespace

int main_command(int argc, char** argv) {
    const std::atomic<int>* interrupt = catch_interrupts();
    if (argc <= 1) return run(interrupt);

    CLI::App app{"shearsim: nonlinear earthquake response of a multi-story shear building.\n"
                 "Without arguments: the classic run on input.txt and wave.txt in the current directory."};
    app.set_version_flag("--version", std::string("shearsim ") + program_version());
    app.require_subcommand(1);
    RunArguments run_args;
    add_run_command(app, run_args);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0.
        const int code = app.exit(error);
        return code == 0 ? 0 : status_usage_error;
    }
    if (app.got_subcommand("run")) return run_command(run_args, interrupt);
    return status_usage_error;
}

}  // namespace shearsim
