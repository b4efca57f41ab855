/*
 * Reads the command line and sends it to one of five subcommands; run and spectrum are carried out
 * here, the others elsewhere. Each has an argument struct that the parser fills and a command
 * function that turns it into an exit status. Option checks refuse bad text during parsing, so the
 * functions here can convert the same text again later. main_command sets up the interrupt flag
 * first, and without arguments goes straight to the classic run. The status of a subcommand passes
 * through with_output_written, so that lost output counts as a failure.
 */
#include "cli/commands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/campaign_command.h"
#include "cli/convert_command.h"
#include "cli/option_checks.h"
#include "cli/pushover_command.h"
#include "cli/progress.h"
#include "common/number_text.h"
#include "common/output_file.h"
#include "common/time_text.h"
#include "common/interrupt.h"
#include "driver/run.h"
#include "records/spectrum.h"
#include "results/analysis_run.h"
#include "results/plausibility.h"

namespace shearsim {

namespace {

constexpr int status_usage_error = 2;

constexpr const char* environment_help =
    "Environment: SHEARSIM_MAX_INPUT_MB, the most megabytes read of one input file (default 256).";

// "T:VALUE" or "T1:VALUE": a target pseudo-spectral acceleration in g at a
// period in seconds, or at the building's first period.
bool parse_sa(const std::string& text, Scaling& scaling) {
    // stod stops at the first character it cannot read, so used must reach the end of each number,
    // which refuses 0.5s:0.3; text without a number makes it throw, caught below as a plain false.
    // 0.5:0.3 gives the period 0.5 and the value 0.3, while T1:0.3 sets first_period and leaves
    // the period 0. scaling may be changed even when the result is false.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string period = text.substr(0, colon);
    double value = 0;
    try {
        std::size_t used = 0;
        value = std::stod(text.substr(colon + 1), &used);
        if (used != text.size() - colon - 1) return false;
        scaling = {Scaling::Kind::sa, value, 0, period == "T1" || period == "t1"};
        if (!scaling.first_period) {
            scaling.period = std::stod(period, &used);
            // Written as a negation so that a NaN, which is not greater than 0 either, is refused
            // along with zero and the negatives.
            if (used != period.size() || !(scaling.period > 0) || !std::isfinite(scaling.period)) return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return value > 0 && std::isfinite(value);
}

// "1/6", "1/4" or a decimal in [1/6, 1/2]: Newmark's beta.
bool parse_beta(const std::string& text, double& beta) {
    // The two fractions are matched as text: stod would read just the 1 and stop at the slash.
    if (text == "1/6") {
        beta = 1.0 / 6.0;
        return true;
    }
    if (text == "1/4") {
        beta = 0.25;
        return true;
    }
    try {
        std::size_t used = 0;
        beta = std::stod(text, &used);
        // The margin of 1e-12 lets a decimal cut short pass for 1/6: 0.1666666666666 is about
        // 7e-14 below it and is accepted, while 0.1666 is refused.
        return used == text.size() && beta >= 1.0 / 6.0 - 1e-12 && beta <= 0.5;
    } catch (const std::exception&) {
        return false;
    }
}

// How a record file is read: --format, --units, --dt.
struct RecordArguments {
    std::string format = "auto";
    // Empty units and a dt of 0 mean not given; record_options then leaves those fields of
    // RecordOptions at their defaults.
    std::string units;
    double dt = 0;
};


// Shared by run and spectrum, so both read a record alike. args is filled during the parse and
// must live until then.
void add_record_options(CLI::App* command, RecordArguments& args) {
    command->add_option("--format", args.format, "Record format: auto, wave, at2, smc, table")
        ->check(CLI::IsMember({"auto", "wave", "at2", "smc", "table"}))
        ->capture_default_str();
    command->add_option("--units", args.units, "Units of the record's values where the file does not say them")
        ->check(CLI::IsMember({"g", "m/s2", "cm/s2", "m/s^2", "cm/s^2"}));
    command->add_option("--dt", args.dt, "Interval of a one-column table, s (1e-06 to 1000)")
        ->check(number_in(shortest_record_interval, longest_record_interval));
}

RecordOptions record_options(const RecordArguments& args) {
    RecordOptions options;
    // The optional is read without a test: the option check admits five names, and
    // parse_record_format has to know each of them.
    options.format = *parse_record_format(args.format);
    if (!args.units.empty()) options.units = parse_unit(args.units);
    if (args.dt > 0) options.dt = args.dt;
    return options;
}

// scale, pga, sa and story_height count as not given while they are 0 or empty, and run_command
// then leaves the matching field of RunOptions alone.
struct RunArguments {
    std::string deck;
    std::string record;
    RecordArguments reading;
    double scale = 0;
    double pga = 0;
    std::string sa;
    std::string out_dir = "shearsim-out";
    std::string history = "csv";
    std::string integrator = "equilibrium";
    std::string damping = "deck";
    std::string beta = "1/6";
    // Tells a typed --beta 1/6 from the default, which has the same text.
    bool beta_given = false;
    int substeps = 0;
    double free_vibration = 0;
    double story_height = 0;
    std::vector<double> story_heights;
    bool quiet = false;
    bool report = false;
    double collapse_drift_ratio = 0;
    bool stop_at_collapse = false;
};

void add_run_command(CLI::App& app, RunArguments& args) {
    CLI::App* run = app.add_subcommand("run", "Run one analysis of a building (a classic deck or a model file) under a ground-motion record");
    run->add_option("MODEL", args.deck, "The building: a classic deck (input.txt) or a model file (TOML)")->required();
    run->add_option("RECORD", args.record, "Ground-motion record (the classic wave.txt format)")->required();
    run->add_option("-o,--out", args.out_dir, "Results folder, created if missing")
        ->check(not_empty)
        ->capture_default_str();
    add_record_options(run, args.reading);
    run->footer(environment_help);
    // --scale, --pga and --sa exclude one another: --pga names --scale, --sa names both, and an
    // exclusion works in both directions.
    CLI::Option* scale =
        run->add_option("--scale", args.scale, "Factor on every record value")->check(positive_number());
    CLI::Option* pga = run->add_option("--pga", args.pga, "Scale the record to this peak ground acceleration, g")
                           ->check(positive_number())
                           ->excludes(scale);
    // The check parses into a local Scaling just to accept or refuse the text; run_command parses
    // it again into its options. --damping and --beta do the same.
    run->add_option("--sa", args.sa,
                    "Scale the record to this 5%-damped pseudo-spectral acceleration (g) at period T (s): "
                    "T:VALUE, or T1:VALUE for the building's first period")
        ->check(CLI::Validator(
            [](std::string& text) {
                Scaling scaling;
                return parse_sa(text, scaling) ? std::string() : "expected T:VALUE or T1:VALUE with T and VALUE positive";
            },
            "T:VALUE"))
        ->excludes(scale)
        ->excludes(pga);
    run->add_option("--history", args.history,
                    "History file: csv (history.csv with a header), classic (output.csv), none")
        ->check(CLI::IsMember({"csv", "classic", "none"}))
        ->capture_default_str();
    run->add_option("--integrator", args.integrator,
                    "equilibrium: every spring on its curve and the forces balanced at every point; "
                    "exact: the closed-form solution from one change of branch to the next, exact to round-off; "
                    "classic: the method's explicit tangent, bit for bit as the classic program")
        ->check(CLI::IsMember({"equilibrium", "exact", "classic"}))
        ->capture_default_str();
    run->add_option("--substeps", args.substeps,
                    "Integration sub-steps per record interval (default: 1 for classic, chosen from the "
                    "periods for equilibrium)")
        ->check(CLI::Range(1, most_substeps));
    run->add_option("--damping", args.damping,
                    "Damping form (equilibrium, exact): deck (its matrix, or 2h/w1 K_t of the tangent structure), "
                    "initial (2h/w1 K0), tangent (2h/w1(K0) K_t), rayleigh:TA,TB (a0 M + a1 K0; TA may be T1)")
        ->check(CLI::Validator(
            [](std::string& text) {
                DampingChoice choice;
                return parse_damping_form(text, choice) ? std::string()
                                                   : "expected deck, initial, tangent or rayleigh:TA,TB";
            },
            "FORM"))
        ->capture_default_str();
    // The callback passed to each() runs when the option is on the command line, not for its
    // default, and holds args by reference.
    run->add_option("--beta", args.beta,
                    "Newmark's beta (equilibrium): 1/6 linear acceleration, 1/4 constant average acceleration; "
                    "the run takes 1/4 in place of a beta its steps would make unstable, and says why, unless "
                    "--beta and --substeps are both given")
        ->check(CLI::Validator(
            [](std::string& text) {
                double beta = 0;
                return parse_beta(text, beta) ? std::string() : "expected 1/6, 1/4 or a number from 1/6 to 1/2";
            },
            "BETA"))
        ->each([&args](const std::string&) { args.beta_given = true; })
        ->capture_default_str();
    run->add_option("--free-vibration", args.free_vibration,
                    "Seconds of zero ground motion appended to the record, for residual drifts (at most 1e6)")
        ->check(number_in(0, longest_free_vibration));
    CLI::Option* height =
        run->add_option("--story-height", args.story_height, "Height of every story, m (for drift ratios)")
            ->check(positive_number());
    run->add_option("--story-heights", args.story_heights, "Height of each story from the first up, m")
        ->delimiter(',')
        ->check(positive_number())
        ->excludes(height);
    run->add_flag("--report", args.report, "Also write report.html: the analysis on one page, for a browser");
    run->add_option("--collapse-drift-ratio", args.collapse_drift_ratio,
                    "A story drift ratio at which the building counts as collapsed (needs the story heights)")
        ->check(positive_number());
    run->add_flag("--stop-at-collapse", args.stop_at_collapse,
                  "End the run at the first collapse: a story past its imk spring's ultimate drift or the "
                  "collapse drift ratio");
    run->add_flag("-q,--quiet", args.quiet, "No progress line and no demands table on the terminal");
}

// Loads the inputs, turns the arguments into RunOptions, runs the analysis and reports on it:
// intensities and demands go to standard output, warnings and errors to standard error. A clash
// between the integrator and its options is refused before the analysis starts.
int run_command(const RunArguments& args, const std::atomic<int>* interrupt) {
    try {
        const LoadedDeck deck = load_deck(args.deck);
        const LoadedRecord record = load_record(args.record, record_options(args.reading));

        RunOptions options;
        // The option check admits three names, so what is neither classic nor exact is
        // equilibrium.
        options.integrator = args.integrator == "classic" ? IntegratorKind::classic
                             : args.integrator == "exact" ? IntegratorKind::exact
                                                          : IntegratorKind::equilibrium;
        // The results are dropped because the same parsers accepted the text when the options were
        // read.
        parse_damping_form(args.damping, options.damping);
        parse_beta(args.beta, options.beta);
        options.beta_given = args.beta_given;
        if (options.integrator == IntegratorKind::classic && (args.damping != "deck" || args.beta != "1/6")) {
            std::fprintf(stderr, "shearsim run: --damping and --beta belong to the equilibrium integrator\n");
            return status_usage_error;
        }
        // Here beta_given decides, so --beta 1/6 is refused as well, although its text equals the
        // default.
        if (options.integrator == IntegratorKind::exact && args.beta_given) {
            std::fprintf(stderr, "shearsim run: --beta belongs to the equilibrium integrator; the exact one has no step to choose\n");
            return status_usage_error;
        }
        options.substeps = args.substeps;
        options.free_vibration = args.free_vibration;
        options.out_dir = args.out_dir;
        options.history = args.history == "csv"       ? HistoryKind::csv
                          : args.history == "classic" ? HistoryKind::classic
                                                      : HistoryKind::none;
        options.interrupt = interrupt;
        // At most one of the three applies, as the options exclude one another.
        if (args.scale > 0) options.scaling = {Scaling::Kind::factor, args.scale};
        if (args.pga > 0) options.scaling = {Scaling::Kind::pga, args.pga};
        if (!args.sa.empty()) parse_sa(args.sa, options.scaling);
        options.report = args.report;
        options.collapse_drift_ratio = args.collapse_drift_ratio;
        options.stop_at_collapse = args.stop_at_collapse;
        options.story_heights = args.story_heights;
        // The number of stories comes from the deck, so one height can be spread over them only
        // now: 3.5 with five stories becomes five entries of 3.5.
        if (args.story_height > 0) options.story_heights.assign(static_cast<std::size_t>(deck.deck->n), args.story_height);
        // What the inputs hold that may not be meant, said before the run;
        // what the analysis finds, after it.
        const std::vector<std::string> input_warnings = run_warnings(deck, record, options);
        for (const std::string& warning : input_warnings) std::fprintf(stderr, "shearsim run: warning: %s\n", warning.c_str());
        std::unique_ptr<ProgressLine> progress;
        if (!args.quiet && isatty(STDERR_FILENO)) {
            // Seconds of motion to cover: 3000 values at 0.01 s and 10 s of free vibration make 40
            // s.
            const double duration =
                static_cast<double>(record.motion.values.size()) * record.motion.interval + args.free_vibration;
            progress = std::make_unique<ProgressLine>(duration);
            // options keeps a plain pointer; progress still owns the object and must not be reset
            // before run_analysis returns.
            options.observers.push_back(progress.get());
        }

        const RunResult result = run_analysis(deck, record, options);
        progress.reset();
        // The loop counts on result.warnings beginning with the input warnings already printed,
        // and starts behind them: with 2 of those, printing begins at index 2.
        for (std::size_t k = input_warnings.size(); k < result.warnings.size(); ++k)
            std::fprintf(stderr, "shearsim run: warning: %s\n", result.warnings[k].c_str());
        // A run that stopped part way still shows its demands; one without a finished point has
        // none to show.
        if (!args.quiet && result.points_done > 0) {
            std::fputs(intensity_lines(options, result).c_str(), stdout);
            std::fputs(demands_table(result.demands).c_str(), stdout);
        }
        if (result.collapse.collapsed)
            std::fprintf(stderr, "shearsim run: collapse: the drift of story %d passed %s at %s%s\n", result.collapse.story,
                         result.collapse.reason.c_str(), seconds_text(result.collapse.time).c_str(),
                         result.stopped_at_collapse ? "; the run stopped there" : "");
        // message, write_failure and explanation may hold the same text, so the latter two are
        // printed where they differ from the first.
        if (result.status != 0) {
            std::fprintf(stderr, "%s\n", result.message.c_str());
            if (!result.write_failure.empty() && result.write_failure != result.message)
                std::fprintf(stderr, "%s\n", result.write_failure.c_str());
            if (result.explanation != result.message)
                std::fprintf(stderr, "shearsim: the analysis stopped: %s\n", result.explanation.c_str());
        }
        return result.status;
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "shearsim run: not enough memory for the analysis\n");
        return status_input_error;
    }
}

struct SpectrumArguments {
    std::string record;
    RecordArguments reading;
    std::vector<double> dampings = {0.05};
    // The default stands for 100 periods from 0.01 s to 10 s.
    std::string periods = "0.01:10:100";
    std::string out;
};

void add_spectrum_command(CLI::App& app, SpectrumArguments& args) {
    CLI::App* spectrum = app.add_subcommand("spectrum", "Elastic response spectra of a ground-motion record, as CSV");
    spectrum->add_option("RECORD", args.record, "Ground-motion record")->required();
    add_record_options(spectrum, args.reading);
    spectrum->footer(environment_help);
    spectrum->add_option("--damping", args.dampings, "Damping ratios, comma-separated")
        ->delimiter(',')
        ->check(number_in(0.0, 0.999999))
        ->capture_default_str();
    // An empty string tells the parser that the text is good; otherwise the words of the exception
    // become its error message.
    spectrum->add_option("--periods", args.periods,
                         "Periods in s: FROM:TO:COUNT, logarithmically spaced, or a list 0.1,0.2,...")
        ->check(CLI::Validator(
            [](std::string& text) {
                try {
                    parse_periods(text);
                    return std::string();
                } catch (const std::invalid_argument& error) {
                    return std::string(error.what());
                }
            },
            "PERIODS"))
        ->capture_default_str();
    spectrum->add_option("-o,--out", args.out, "CSV file to write (default: standard output)")->check(not_empty);
}

// Computes the spectra of a record for every damping ratio and writes them as one CSV. Nothing is
// written until the rows are complete, so an interrupt or an exception while computing leaves no
// output behind.
int spectrum_command(const SpectrumArguments& args, const std::atomic<int>* interrupt) {
    try {
        const LoadedRecord record = load_record(args.record, record_options(args.reading));
        const std::vector<double> periods = parse_periods(args.periods);
        // One warning covers all the periods that draw one: the text of the first and, from two
        // on, their count. With 3 of them it ends in "; 3 periods are outside".
        int implausible = 0;
        std::string first_implausible;
        for (double period : periods) {
            const std::string warning = period_warning("the period", period);
            if (warning.empty()) continue;
            if (implausible++ == 0) first_implausible = warning;
        }
        if (implausible > 0)
            std::fprintf(stderr, "shearsim spectrum: warning: %s%s\n", first_implausible.c_str(),
                         implausible > 1 ? ("; " + std::to_string(implausible) + " periods are outside").c_str() : "");
        std::vector<SpectrumRow> rows;
        // Rows come out grouped by damping, in the order the ratios were given.
        for (double damping : args.dampings) {
            const std::vector<SpectrumRow> some = response_spectrum(record.motion, periods, damping, interrupt);
            rows.insert(rows.end(), some.begin(), some.end());
        }
        // An interrupted spectrum is not written: a part of its rows would
        // read as a whole spectrum.
        if (const int signal = interrupt->load(std::memory_order_relaxed)) {
            std::fprintf(stderr, "shearsim spectrum: interrupted by %s; nothing written\n", signal_name(signal));
            // The shell's convention for a signal: SIGINT, number 2, gives 130.
            return 128 + signal;
        }
        const std::string csv = spectrum_csv(rows);
        if (args.out.empty()) {
            std::fwrite(csv.data(), 1, csv.size(), stdout);
            return 0;
        }
        write_output_file(args.out, csv);
        return 0;
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.status;
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "shearsim spectrum: %s\n", error.what());
        return status_usage_error;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "shearsim spectrum: not enough memory for the spectrum\n");
        return status_input_error;
    }
}

// What a command returns once standard output has been written out: a
// failed write (a full disk, a closed pipe) fails the command.
int with_output_written(int status, const char* command) {
    // The flush brings out errors of text still buffered, and ferror those of earlier writes,
    // which a later flush need not report again.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "shearsim %s: cannot write to standard output (%s)\n", command, std::strerror(errno));
    // A command that already failed keeps its own status, such as 130 after an interrupt; a 0
    // becomes the failure.
    return status == 0 ? status_input_error : status;
}

}  // namespace

int main_command(int argc, char** argv) {
    // Set up before any work, so the classic run and the subcommands that take the flag read the
    // same one.
    const std::atomic<int>* interrupt = catch_interrupts();
    if (argc <= 1) return run(interrupt);

    CLI::App app{"shearsim: nonlinear earthquake response of a multi-story shear building.\n"
                 "Without arguments: the classic run on input.txt and wave.txt in the current directory."};
    app.set_version_flag("--version", std::string("shearsim ") + program_version());
    app.footer(environment_help);
    // Exactly one subcommand has to be given; without one the parse fails.
    app.require_subcommand(1);
    // The argument objects are declared here because the parser writes into them by reference and
    // the commands read them after the parse.
    RunArguments run_args;
    add_run_command(app, run_args);
    SpectrumArguments spectrum_args;
    add_spectrum_command(app, spectrum_args);
    CampaignArguments campaign_args;
    add_campaign_command(app, campaign_args);
    ConvertArguments convert_args;
    add_convert_command(app, convert_args);
    PushoverArguments pushover_args;
    add_pushover_command(app, pushover_args);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end here too, with status 0.
        const int code = app.exit(error);
        return code == 0 ? 0 : status_usage_error;
    }
    // run_command and spectrum_command handle a lack of memory themselves; campaign_command
    // catches RunStopped alone, so a bad_alloc that leaves it ends here.
    try {
        if (app.got_subcommand("run")) return with_output_written(run_command(run_args, interrupt), "run");
        if (app.got_subcommand("spectrum"))
            return with_output_written(spectrum_command(spectrum_args, interrupt), "spectrum");
        if (app.got_subcommand("campaign"))
            return with_output_written(campaign_command(campaign_args, interrupt), "campaign");
        if (app.got_subcommand("convert")) return with_output_written(convert_command(convert_args), "convert");
        if (app.got_subcommand("pushover"))
            return with_output_written(pushover_command(pushover_args, interrupt), "pushover");
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "shearsim: not enough memory for the command\n");
        return status_input_error;
    }
    // Reached when no branch above matched, which the required subcommand rules out; the function
    // still needs a value to return.
    return status_usage_error;
}

}  // namespace shearsim
