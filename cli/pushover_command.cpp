/*
 * Runs a static pushover from the command line and prints its key figures. pushover_command loads
 * the building, copies the parsed arguments into PushoverOptions and hands both to
 * run_pushover_analysis. The summary goes to standard output, while warnings and failures go to
 * standard error. The exit status is that of the result, or of the exception that ended the run.
 */
#include "cli/pushover_command.h"

#include <cstdio>
#include <new>

#include "cli/option_checks.h"
#include "common/number_text.h"
#include "results/pushover_run.h"

namespace shearsim {

// The options are bound to the fields of `args`, which must outlive the parse. capture_default_str
// reads a field when its option is added, so defaults have to be set before this call to appear in
// the help.
void add_pushover_command(CLI::App& app, PushoverArguments& args) {
    CLI::App* c = app.add_subcommand(
        "pushover", "Static pushover of a building (a classic deck or a model file) to a roof drift ratio");
    c->add_option("MODEL", args.model, "The building: a classic deck (input.txt) or a model file (TOML)")->required();
    c->add_option("-o,--out", args.out_dir, "Results folder, created if missing")->check(not_empty)->capture_default_str();
    c->add_option("--pattern", args.pattern,
                  "Lateral load pattern: first-mode (m_i phi_i1), triangular (m_i times the floor's height), "
                  "uniform (m_i)")
        ->check(CLI::IsMember({"first-mode", "triangular", "uniform"}))
        ->capture_default_str();
    c->add_option("--to", args.to, "The last roof drift ratio: roof displacement / total height (above 0, at most 10)")
        ->check(number_in(0, 10, true))
        ->capture_default_str();
    // With the defaults, a last ratio of 0.1 in 200 steps advances the roof by a drift ratio of
    // 0.0005 per step.
    c->add_option("--steps", args.steps, "Equal increments of the roof displacement (1 to 1000000)")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    c->add_option("--code-period", args.code_period,
                  "The code's fundamental period T, s, for the effective yield roof drift (max(T, T1)); "
                  "default: T1 of the initial structure")
        ->check(positive_number());
    CLI::Option* height =
        c->add_option("--story-height", args.story_height, "Height of every story, m")->check(positive_number());
    c->add_option("--story-heights", args.story_heights, "Height of each story from the first up, m")
        ->delimiter(',')
        ->check(positive_number())
        ->excludes(height);
    c->add_flag("--report", args.report, "Also write report.html: the pushover curve on one page, for a browser");
    c->add_flag("-q,--quiet", args.quiet, "No summary on the terminal");
}

int pushover_command(const PushoverArguments& args, const std::atomic<int>* interrupt) {
    try {
        const LoadedDeck deck = load_deck(args.model);
        for (const std::string& warning : deck.warnings)
            std::fprintf(stderr, "shearsim pushover: warning: %s\n", warning.c_str());
        PushoverOptions options;
        // The option check has already limited the pattern to the three names, so the result of
        // the parse is not examined here.
        parse_load_pattern(args.pattern, options.settings.pattern);
        options.settings.to = args.to;
        options.settings.steps = args.steps;
        // Stays 0 when --code-period is absent; the parser accepts only positive values, so 0
        // cannot come from the user.
        options.code_period = args.code_period;
        options.story_heights = args.story_heights;
        // One height is repeated for each of the deck's n stories, which is why the building is
        // loaded first: 3 m with n = 4 gives four entries of 3. It cannot overwrite a list from
        // --story-heights, since the parser refuses both together.
        if (args.story_height > 0) options.story_heights.assign(static_cast<std::size_t>(deck.deck->n), args.story_height);
        options.out_dir = args.out_dir;
        options.report = args.report;
        options.interrupt = interrupt;

        const PushoverResult result = run_pushover_analysis(deck, options);
        if (!args.quiet) {
            const PushoverSummary& s = result.summary;
            // Drift ratios are roof displacements divided by the total height: 0.3 m on a 15 m
            // building is 0.02.
            const double h = result.total_height;
            const std::string unit = force_unit_name(deck);
            std::printf("peak base shear          %s %s at roof drift ratio %s\n", number_text(s.peak_base_shear).c_str(),
                        unit.c_str(), number_text(s.peak_roof_displacement / h).c_str());
            std::printf("effective yield roof drift  %s m (ratio %s), period %s s, C0 %s\n",
                        number_text(s.yield_roof_displacement).c_str(), number_text(s.yield_roof_displacement / h).c_str(),
                        number_text(s.period).c_str(), number_text(s.c0).c_str());
            // The ultimate drift and the ductility are printed only when the base shear fell far
            // enough to define them.
            if (s.ultimate_reached)
                std::printf("ultimate roof drift      %s m (ratio %s), ductility mu_T %s\n",
                            number_text(s.ultimate_roof_displacement).c_str(),
                            number_text(s.ultimate_roof_displacement / h).c_str(), number_text(s.ductility).c_str());
            else
                std::printf("ultimate roof drift      not reached: the base shear never fell to 0.8 of its peak\n");
        }
        // Printed even with --quiet, which silences only the summary. The last point of the curve
        // tells where the strength ran out.
        if (result.curve.strength_lost)
            std::fprintf(stderr, "shearsim pushover: the base shear fell to zero at roof drift ratio %s: the building has "
                                 "no lateral strength left; the pushover ends there\n",
                         number_text(result.curve.roof.back() / result.total_height).c_str());
        // A run can return a result and still carry a nonzero status, so its message follows
        // whatever summary was printed.
        if (result.status != 0) std::fprintf(stderr, "%s\n", result.message.c_str());
        return result.status;
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        return stop.status;
    } catch (const std::bad_alloc&) {
        // Running out of memory ends with the same status as an input error instead of escaping
        // the command.
        std::fprintf(stderr, "shearsim pushover: not enough memory for the analysis\n");
        return status_input_error;
    }
}

}  // namespace shearsim
