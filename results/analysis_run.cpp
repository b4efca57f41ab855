/*
 * Turns a deck and a ground motion into one finished analysis and the files that describe it. The
 * loaders parse and hash the inputs; run_analysis copies the deck into an Analysis, finds the
 * modes, scales the record, and lets the chosen integrator step while attached observers gather
 * peaks, collapse, history and report samples. The order matters: scaling to Sa(T1) needs the
 * first period, and the inputs are checked before the results folder is locked and emptied. A
 * RunStopped from the modes or the step loop is recorded in the RunResult rather than passed on,
 * so summary.json can still tell how the run ended.
 */
#include "results/analysis_run.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "common/number_text.h"
#include "common/folder_lock.h"
#include "common/output_file.h"
#include "model/building_model.h"
#include "results/collapse_watch.h"
#include "common/time_text.h"
#include "common/utf8_text.h"
#include "driver/background_observer.h"
#include "model/deck.h"
#include "driver/record.h"
#include "driver/results.h"
#include "common/text_input.h"
#include "records/spectrum.h"
#include "results/demands.h"
#include "results/demands_json.h"
#include "results/history_csv.h"
#include "results/modes_text.h"
#include "results/plausibility.h"
#include "results/report.h"
#include "results/report_sampler.h"
#include "results/sha256.h"
#include "results/value_text.h"

namespace shearsim {

namespace fs = std::filesystem;

namespace {

// Input and folder errors leave through here as a RunStopped with the input status. Outside a try
// block of run_analysis it goes straight to the caller, and no RunResult is returned.
[[noreturn]] void file_error(const std::string& path, const std::string& what) {
    throw RunStopped{status_input_error, path + ": " + what};
}

// The files a run writes into its folder, any of which an earlier run may
// have left there.
constexpr const char* result_file_names[] = {"history.csv", "output.csv", "modes.txt",
                                             "edp.csv",     "summary.json", "report.html"};

// Removes from `dir` every result file of an earlier run, so that the folder
// never holds a mix of two runs, and the temporary files of a run that ended
// before it could remove them (the folder is locked: no other run is writing
// them), as well as the ".partial" files of earlier versions. Nothing else
// in the folder is touched.
void remove_earlier_results(const fs::path& dir) {
    // A file that is not there (ENOENT) counts as removed. Any other failure ends the run before
    // it writes a result, since the old file would otherwise stand beside the new ones.
    auto remove = [&](const std::string& name) {
        const fs::path path = dir / name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            file_error(path.string(), std::string("cannot remove the file of an earlier run (") +
                                          std::strerror(errno) + ")");
    };
    for (const char* name : result_file_names) remove(name);
    // The error_code forms keep a listing failure from throwing; the loop then simply ends. The
    // results under their plain names are already gone by this point, so only leftovers under
    // temporary names depend on the listing.
    std::error_code error;
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const char* result : result_file_names)
            if (is_temporary_name(name, result) || name == std::string(result) + ".partial") remove(name);
    }
}

// The JSON text of `value`: a byte that is not UTF-8 in any string the
// writers missed becomes U+FFFD rather than ending the run.
std::string json_text(const nlohmann::ordered_json& value, int indent) {
    // The false keeps UTF-8 characters as they are instead of escaping them to ASCII. The replace
    // handler matters because the library's default handler throws on a byte that is not UTF-8.
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}


// What ended the analysis, in an engineer's terms.
std::string explain(const Analysis& a, const RunStopped& stop) {
    const RunState& s = a.s;
    const int n = s.deck.n;
    // points_done counts the point at time 0, so the last computed point lies one interval less
    // far: 101 points at 0.01 s end at 1 s. The modal case can occur before a point is done and
    // does not use this time.
    const double time = static_cast<double>(a.points_done - 1) * s.record.dt;
    switch (stop.cause) {
        case StopCause::modal: {
            // Looks for a diagonal mass that explains the failure by itself and names the first
            // such story. Writing the test as !(m > 0) also catches a NaN, which m <= 0 would let
            // through.
            for (int j = 1; j <= n; ++j) {
                const double m = s.deck.xm[idx(j, j, nmax)];
                if (!(m > 0) || !std::isfinite(m))
                    return "the mass matrix is not positive definite: the mass of story " + std::to_string(j) +
                           " is " + shortest(m);
            }
            // Each diagonal mass is positive and finite, yet the matrix was refused, so the cause
            // lies in how the entries combine and no single story can be named.
            return "the mass matrix is not positive definite";
        }
        case StopCause::inversion:
            return "the effective stiffness is singular at step " + std::to_string(a.points_done) + " (time " +
                   seconds_text(time) + ")";
        case StopCause::drift: {
            std::string text = "the drift of story " + std::to_string(stop.story) + " became not finite at time " +
                               seconds_text(time);
            // The tangents of the last step taken, when one of them is plainly the cause.
            for (int j = 1; j <= n; ++j) {
                // Two passes, so that a negative tangent on any story is reported ahead of a zero
                // one on a lower story. The tangents are stored from 0 while stories are numbered
                // from 1.
                if (s.ak[j - 1] < 0)
                    return text + "; the tangent stiffness of story " + std::to_string(j) + " is negative (" +
                           shortest(s.ak[j - 1]) + ")";
            }
            for (int j = 1; j <= n; ++j) {
                if (s.ak[j - 1] == 0) return text + "; story " + std::to_string(j) + " has no stiffness left";
            }
            return text;
        }
        case StopCause::interrupted:
            return "interrupted at time " + seconds_text(time);
        case StopCause::convergence:
        case StopCause::damping:
            // These messages carry their own explanation and only lose their leading blanks. The
            // message must hold a character that is not a blank: otherwise the search gives npos
            // and substr throws std::out_of_range.
            return stop.message.substr(stop.message.find_first_not_of(' '));
        case StopCause::input:
        case StopCause::output:
        case StopCause::collapse:
            break;
    }
    return stop.message;
}

// The record points of `motion` with `free_vibration` seconds of rest, as a
// double: beyond any integer type for a long rest at a short interval.
double record_points_wanted(const GroundMotion& motion, double free_vibration) {
    // Counts the point at time 0, one point per value, and the rest rounded up to whole intervals.
    // The 1e-9 keeps a quotient that round-off puts a hair above a whole number from adding a
    // point. With 1000 values at 0.005 s and 2 s of rest this gives 1 + 1000 + 400 = 1401.
    const bool rest = free_vibration > 0 && motion.interval > 0;
    const double tail = rest ? std::ceil(free_vibration / motion.interval - 1e-9) : 0.0;
    return 1.0 + static_cast<double>(motion.values.size()) + tail;
}

// The record of the analysis: the values times `scale`, the free-vibration
// tail (points of rest, held by no array), and the time points of the
// sub-steps.
void set_record(Record& record, const GroundMotion& motion, double scale, const RunOptions& options,
                int substeps) {
    check_record_interval(motion.path, motion.interval);
    record.interval = motion.interval;
    const double points = record_points_wanted(motion, options.free_vibration);
    // Each interval between record points is split into `substeps`, plus the point at time 0: 1001
    // record points at 4 sub-steps make 4001 time points. The product is formed in double so that
    // the test itself cannot overflow, and it must pass before the number of rest points is cast
    // to int below.
    if ((points - 1) * substeps + 1 > 2147483647.0)
        file_error(motion.path, "too many time points for one analysis: " + number_text(points) + " record points x " +
                                    std::to_string(substeps) + " sub-steps (at most 2147483647)");
    // Element 0 stays zero: it is the point at time 0, where the ground is at rest. The motion's
    // value k therefore lands at k + 1, which is also the number, counted from 1, that the message
    // below gives.
    record.acc.assign(motion.values.size() + 1, 0.0);
    for (std::size_t k = 0; k < motion.values.size(); ++k) {
        record.acc[k + 1] = motion.values[k] * scale;
        if (!std::isfinite(record.acc[k + 1]))
            file_error(motion.path, "value " + std::to_string(k + 1) + " scaled by " + number_text(scale) +
                                        " is beyond the range of numbers");
    }
    // Takes the point at time 0 and the values off the total again, which leaves the whole
    // intervals of the free-vibration tail. They are passed as a count and are not stored in acc.
    const auto rest = static_cast<int>(points - 1 - static_cast<double>(motion.values.size()));
    derive_increments(record, substeps, rest);
}

// The factor the scaling asks for; t1 is the first period of the building.
double scale_factor(const Scaling& scaling, const GroundMotion& motion, double t1) {
    // t1 is used only for a target at the first period, so it may be NaN for the other kinds. For
    // a PGA or Sa target, a motion or period the factor cannot be found for shows as an exception,
    // which run_analysis turns into a file error.
    switch (scaling.kind) {
        case Scaling::Kind::factor:
            return scaling.value;
        case Scaling::Kind::pga:
            return factor_for_pga(motion, scaling.value);
        case Scaling::Kind::sa:
            return factor_for_psa(motion, scaling.first_period ? t1 : scaling.period, scaling.value);
    }
    return 1;
}

// What integrated the analysis, with its constants, its sub-steps and, for
// the equilibrium integrator, how well the equations held.
nlohmann::ordered_json integrator_json(const RunOptions& options, const RunResult& result) {
    using json = nlohmann::ordered_json;
    // The classic integrator takes its constants from the program and its sub-steps as asked, so
    // `substeps_chosen` is fixed at false. The damping form is read from the equilibrium report
    // because run_analysis fills that field whichever integrator runs.
    if (options.integrator == IntegratorKind::classic)
        return {{"name", "classic"}, {"gamma", alpha}, {"beta", beta}, {"substeps", result.substeps},
                {"substeps_chosen", false}, {"damping", {{"form", result.equilibrium.damping}}}};
    const EquilibriumReport& e = result.equilibrium;
    const bool exact = options.integrator == IntegratorKind::exact;
    json damping = {{"form", exact ? result.exact.damping : e.damping}};
    // Only Rayleigh damping has periods and coefficients to report. A period that is not positive
    // stands for the building's first period and is written as "T1", not as a number.
    if (options.damping.form == DampingForm::rayleigh) {
        damping["periods"] = {options.damping.ta > 0 ? json(options.damping.ta) : json("T1"),
                              options.damping.tb > 0 ? json(options.damping.tb) : json("T1")};
        damping["a0"] = exact ? result.exact.damping_a0 : e.damping_a0;
        damping["a1"] = exact ? result.exact.damping_a1 : e.damping_a1;
    }
    // The exact integrator is described by counts of its work; it has no sub-steps, time step or
    // tolerance to give, and those keys are absent from its object.
    if (exact) {
        const ExactReport& x = result.exact;
        return {{"name", "exact"},
                {"damping", damping},
                {"events", x.events},
                {"configurations", x.configurations},
                {"pieces", x.pieces},
                {"cells", x.cells},
                {"ladders", x.ladders},
                {"turning_points", x.turning_points}};
    }
    // The largest residual is given as a share of the peak shear: 0.001 against 500 is 2e-6. A run
    // without shear gives 0 instead of a division by zero, which would put a NaN into the summary.
    const double relative = e.peak_shear > 0 ? e.largest_residual / e.peak_shear : 0.0;
    return {{"name", "equilibrium"},
            {"gamma", EquilibriumSettings{}.gamma},
            {"beta", e.beta},
            {"beta_asked", e.beta_asked},
            {"beta_change", e.beta_change.empty() ? json(nullptr) : json(e.beta_change)},
            {"substeps", result.substeps},
            {"substeps_chosen", e.substeps_chosen},
            {"time_step", e.time_step},
            {"tolerance", EquilibriumSettings{}.tolerance},
            {"damping", damping},
            {"largest_residual", relative},
            {"retried_steps", e.retried_steps},
            {"event_splits", e.event_splits},
            {"iterations", e.iterations}};
}

// Whether the building collapsed, and where and when it did first.
nlohmann::ordered_json collapse_json(const Collapse& c) {
    if (!c.collapsed) return {{"collapsed", false}};
    return {{"collapsed", true}, {"story", c.story}, {"time", c.time}, {"reason", "its drift passed " + c.reason}};
}

// The energy balance check of an equilibrium run: over the run before its
// collapse, where it went on past one, else up to where it ended.
std::string equilibrium_energy_warning(const RunOptions& options, const RunResult& result) {
    // `span` stays empty for a run that reached its end without a collapse. A collapse is tested
    // first, because a run that passed one is judged on the energies before it even if it also
    // stopped early.
    const EquilibriumReport& e = result.equilibrium;
    std::string span;
    if (e.collapse_seen)
        span = "up to the collapse at " + seconds_text(result.collapse.time);
    else if (result.points_done < result.nstep)
        span = "up to where the run stopped";
    // Suggests twice the present sub-steps, so 4 now gives 8. The 2LL makes the product a long
    // long, which keeps doubling a large count from overflowing an int.
    std::string remedy = "more sub-steps (" +
                         option_with_value(options.caller, Option::substeps, std::to_string(2LL * result.substeps)) +
                         " or more; " + std::to_string(result.substeps) + " now)";
    // beta = 1/4 is offered only while the run used less than that, and only to a command-line
    // caller.
    if (e.beta < 0.25 && options.caller == Caller::command_line)
        remedy += " or " + option_with_value(options.caller, Option::beta, "1/4") + " (stable at any step)";
    return energy_balance_warning(e.collapse_seen ? e.before_collapse : e.energy, remedy, span);
}

// The energy balance check of an exact run: it balances to round-off, so
// an error past the warning's bound is a fault of the run. Past a collapse
// the run was asked to go on through, the energies are not checked.
std::string exact_energy_warning(const RunResult& result) {
    // A run that halted at the collapse is still checked, since it took no steps beyond it. An
    // empty string means no warning, and run_analysis then adds nothing.
    if (result.collapse.collapsed && !result.stopped_at_collapse) return {};
    const std::string span = result.points_done < result.nstep ? "up to where the run stopped" : "";
    return energy_balance_warning(result.exact.energy, "the equilibrium integrator for a second answer, and report the model",
                                  span);
}

// The same shape serves both integrators that keep an energy balance. Lengths are in metres, so
// the unit is the deck's force unit times m, or a neutral wording when the deck names no force
// unit.
nlohmann::ordered_json energy_json(const EnergyBalance& e, const LoadedDeck& deck) {
    return {{"unit", deck.force_unit.empty() ? "force unit x m" : deck.force_unit + " m"},
            {"input", e.input},
            {"kinetic", e.kinetic},
            {"damping", e.damping},
            {"strain", e.strain},
            {"hysteretic", e.hysteretic},
            {"balance_error", e.error}};
}

// Builds summary.json from the state after the run, so it must be called after the other files
// have been tried: their failures are already in `result` by then. ordered_json keeps the keys in
// the order they are assigned here. Paths, messages and warnings pass through utf8_text, since a
// file name may hold arbitrary bytes.
nlohmann::ordered_json summary_json(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& options,
                                    const Analysis& a, const RunResult& result) {
    using json = nlohmann::ordered_json;
    const Deck& d = *deck.deck;
    const GroundMotion& motion = record.motion;
    json damping = d.idamp == 0 ? json{{"form", "ratio"}, {"ratio", d.h}} : json{{"form", "matrix"}};
    json masses = json::array();
    // Only the diagonal of the mass matrix is written, one value per story from story 1 up; any
    // coupling terms do not appear in the summary.
    for (int j = 1; j <= d.n; ++j) masses.push_back(d.xm[idx(j, j, nmax)]);

    const json units = deck.force_unit.empty()
                           ? json{{"mass", "mass unit"}, {"length", "m"}, {"force", "force unit"},
                                  {"declared", false}, {"note", deck_force_unit_note}}
                           : json{{"mass", deck.mass_unit}, {"length", "m"}, {"force", deck.force_unit},
                                  {"declared", true}};

    json summary;
    summary["program"] = {{"name", "shearsim"}, {"version", program_version()}};
    // The scaling target is null for a plain factor, which aims at no measure, and Sa(T1) is null
    // when the modes could not be found. The free-vibration points are counted back from the
    // record as run: its points less the one at time 0 and less the motion's values.
    summary["inputs"] = {
        {"deck", {{"path", utf8_text(deck.path)}, {"sha256", deck.sha256}, {"stories", d.n}, {"masses", masses},
                  {"units", units}, {"damping", damping}}},
        {"record", {{"path", utf8_text(motion.path)}, {"sha256", record.sha256}, {"format", format_name(motion.format)},
                    {"format_detected", record.detected}, {"units", unit_name(motion.units)},
                    {"points", motion.values.size()}, {"interval", motion.interval}}},
        {"scaling", {{"measure", measure_name(options.scaling)},
                     {"target", options.scaling.kind == Scaling::Kind::factor ? json(nullptr)
                                                                              : json(options.scaling.value)},
                     {"factor", result.scale},
                     {"pga_g", result.pga_g},
                     {"sa_t1_g", number_or_null(result.sa_t1_g)}}},
        {"substeps", result.substeps},
        {"free_vibration", {{"seconds", options.free_vibration},
                            {"points", a.s.record.npt - 1 - static_cast<int>(motion.values.size())}}},
    };
    // A stop at collapse leaves the status at 0, so `completed` tests both. The steps are one
    // fewer than the points, held at 0 for a run that computed none.
    summary["run"] = {
        {"status", result.status},
        {"completed", result.status == 0 && !result.stopped_at_collapse},
        {"stopped_at_collapse", result.stopped_at_collapse},
        {"message", utf8_text(result.message)},
        {"explanation", utf8_text(result.explanation)},
        {"points_computed", result.points_done},
        {"points_total", result.nstep},
        {"steps_completed", result.points_done > 0 ? result.points_done - 1 : 0},
        {"time_step", a.s.record.dt},
        {"time_reached", result.time_reached},
    };
    summary["integrator"] = integrator_json(options, result);
    // The classic integrator keeps no energy balance, so its summary has no "energy" key and a
    // reader must allow for that. The error before the collapse is added only where an equilibrium
    // run saw one.
    if (options.integrator == IntegratorKind::equilibrium) {
        summary["energy"] = energy_json(result.equilibrium.energy, deck);
        if (result.equilibrium.collapse_seen)
            summary["energy"]["balance_error_before_collapse"] = result.equilibrium.before_collapse.error;
    }
    if (options.integrator == IntegratorKind::exact) summary["energy"] = energy_json(result.exact.energy, deck);
    summary["periods"] = result.periods;
    summary["demands"] = demands_json(result.demands);
    summary["collapse"] = collapse_json(result.collapse);
    summary["warnings"] = nlohmann::ordered_json::array();
    for (const std::string& warning : result.warnings) summary["warnings"].push_back(utf8_text(warning));
    return summary;
}

}  // namespace

const char* program_version() { return SHEARSIM_VERSION; }

namespace {

// Shared by both loaders, so a deck from a file and one from memory are read alike. The content
// decides between a classic deck and a model file, not the name. The classic branch returns early
// and leaves the title, heights, damping form and units at their defaults; run_analysis and the
// summary treat those as not given.
LoadedDeck read_loaded_deck(TextInput& in) {
    LoadedDeck loaded;
    loaded.path = in.name;
    // Hashes the whole text as it was read, before parsing, so the sum identifies the input itself
    // and not what was understood from it.
    loaded.sha256 = sha256_hex(in.text);
    loaded.deck = std::make_unique<Deck>();
    loaded.elements = std::make_unique<Elements>();
    if (!looks_like_model(in.text)) {
        DeckChecks checks;
        read_deck(in, *loaded.deck, *loaded.elements, &checks);
        loaded.warnings = std::move(checks.warnings);
        return loaded;
    }
    const BuildingModel model = parse_model(in.text, in.name);
    building_from_model(model, in.name, *loaded.deck, *loaded.elements);
    loaded.model = true;
    loaded.title = model.title;
    loaded.p_delta = model.p_delta;
    loaded.heights = model_heights(model);
    // A damping matrix or a plain ratio is already part of the Deck, so `damping` keeps its
    // default there. Only another named form has to be parsed into it; with_model later hands it
    // to the run.
    if (!model.damping_matrix && model.damping_form != "ratio") parse_damping_form(model.damping_form, loaded.damping);
    loaded.mass_unit = model.mass_unit;
    loaded.force_unit = model.force_unit;
    const std::string why = why_not_a_deck(model);
    // An empty `not_classic` means the classic integrator may run this model. Otherwise it holds
    // the full reason, which run_analysis raises only if that integrator is asked for; the other
    // integrators are not affected.
    if (!why.empty()) loaded.not_classic = in.name + ": the classic integrator runs what a classic deck holds, and " + why;
    return loaded;
}

}  // namespace

LoadedDeck load_deck(const std::string& path) {
    TextInput in;
    open_text_input(in, path.c_str(), input_size_limit());
    return read_loaded_deck(in);
}

// `name` takes the place of the path in messages and in the summary; no file of that name is
// opened.
LoadedDeck deck_from_text(const std::string& name, std::string text) {
    TextInput in;
    load_text_input(in, name, std::move(text));
    return read_loaded_deck(in);
}

// For a motion that did not come from a file: there is no text to hash, so `sha256` and `detected`
// keep their defaults.
LoadedRecord record_from_motion(GroundMotion motion) {
    LoadedRecord loaded;
    loaded.motion = std::move(motion);
    return loaded;
}

// Converting a double beyond the range of the integer type is undefined in C++, so larger counts
// are capped at 4e18. The comparison is written so that a NaN or an infinity also takes the capped
// branch.
std::size_t record_points(const GroundMotion& motion, double free_vibration) {
    const double points = record_points_wanted(motion, free_vibration);
    return points < 4e18 ? static_cast<std::size_t>(points) : static_cast<std::size_t>(4e18);
}

LoadedRecord load_record(const std::string& path, const RecordOptions& options) {
    TextInput in;
    open_text_input(in, path.c_str(), input_size_limit());
    LoadedRecord loaded;
    // The hash must be taken before the text is moved into the parser, which leaves in.text
    // without its contents.
    loaded.sha256 = sha256_hex(in.text);
    loaded.detected = options.format == RecordFormat::automatic;
    loaded.motion = parse_ground_motion(path, std::move(in.text), options);
    return loaded;
}

// A fixed period becomes part of the name, so a target at 0.5 s reads "sa(0.5)", while a target at
// the building's own first period reads "sa_t1" whatever that period is.
std::string measure_name(const Scaling& scaling) {
    switch (scaling.kind) {
        case Scaling::Kind::factor:
            return "scale";
        case Scaling::Kind::pga:
            return "pga";
        case Scaling::Kind::sa:
            return scaling.first_period ? "sa_t1" : "sa(" + shortest(scaling.period) + ")";
    }
    return "scale";
}

std::string force_unit_name(const LoadedDeck& deck) {
    return deck.force_unit.empty() ? "force unit" : deck.force_unit;
}

std::string intensity_lines(const RunOptions& options, const RunResult& result) {
    // Four significant digits, so 0.51234 becomes 0.5123. A value that is not finite prints as
    // "-", which is how T1 and Sa(T1) appear when the modes could not be found.
    auto g4 = [](double value) {
        if (!std::isfinite(value)) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", value);
        return std::string(text);
    };
    const double t1 = result.periods.empty() ? NAN : result.periods.front();
    std::string target;
    switch (options.scaling.kind) {
        case Scaling::Kind::factor:
            break;
        case Scaling::Kind::pga:
            target = " (to PGA " + g4(options.scaling.value) + " g)";
            break;
        case Scaling::Kind::sa:
            target = " (to Sa(" + (options.scaling.first_period ? std::string("T1") : g4(options.scaling.period) + " s") +
                     ") = " + g4(options.scaling.value) + " g)";
            break;
    }
    return "T1 = " + g4(t1) + " s (first period of the initial structure)\n" + "scale factor " + g4(result.scale) +
           target + ": PGA " + g4(result.pga_g) + " g, Sa(T1, 5%) " + g4(result.sa_t1_g) + " g\n";
}

// An empty note means the demands cover the full run. A stop at collapse is explained from the
// collapse itself, because it sets neither message nor explanation; otherwise the explanation is
// preferred and the raw message is the fallback.
std::string stop_note(const RunResult& result) {
    if (result.demands.complete) return "";
    std::string why;
    if (result.stopped_at_collapse)
        why = "collapse of story " + std::to_string(result.collapse.story) + " (its drift passed " +
              result.collapse.reason + "), --stop-at-collapse";
    else
        why = !result.explanation.empty() ? result.explanation : result.message;
    return "stopped at t = " + seconds_text(result.time_reached) + " (status " + std::to_string(result.status) +
           "): " + utf8_text(why) + "; the demands are the peaks up to there";
}

namespace {

// The options with what a model file gives where the caller gave nothing:
// the story heights, and its damping form in place of "as the deck gives".
RunOptions with_model(const LoadedDeck& deck, const RunOptions& given) {
    // What the caller gave wins over the model file. Applying this twice changes nothing more,
    // which lets run_analysis and run_warnings each start from the options as given.
    RunOptions options = given;
    if (options.story_heights.empty()) options.story_heights = deck.heights;
    if (options.damping.form == DampingForm::deck) options.damping = deck.damping;
    return options;
}

}  // namespace

// Needs no analysis, so a caller can show these warnings without running one; run_analysis starts
// its own list with them. The checks return an empty string when there is nothing to say, and
// `add` drops it.
std::vector<std::string> run_warnings(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& given) {
    const RunOptions options = with_model(deck, given);
    std::vector<std::string> warnings = deck.warnings;
    auto add = [&](std::string warning) {
        if (!warning.empty()) warnings.push_back(std::move(warning));
    };
    add(record.motion.warning);
    const Scaling& scaling = options.scaling;
    if (scaling.kind == Scaling::Kind::pga) add(target_warning("the target PGA", scaling.value));
    if (scaling.kind == Scaling::Kind::sa) {
        add(target_warning(scaling.first_period ? std::string("the target Sa(T1)")
                                                : "the target Sa(" + shortest(scaling.period) + " s)",
                           scaling.value));
        if (!scaling.first_period) add(period_warning("the period of the target Sa", scaling.period));
    }
    if (options.damping.form == DampingForm::rayleigh) {
        add(period_warning("the first Rayleigh damping period", options.damping.ta));
        add(period_warning("the second Rayleigh damping period", options.damping.tb));
    }
    add(story_heights_warning(options.story_heights));
    return warnings;
}

double first_period(const LoadedDeck& deck) {
    auto analysis = std::make_unique<Analysis>();
    Analysis& a = *analysis;
    a.s.deck = *deck.deck;
    a.el = *deck.elements;
    // One point of rest: the set-up needs a record, the modes do not.
    const GroundMotion rest{deck.path, RecordFormat::wave, AccelerationUnit::cm_s2, 0.01, {0.0}, {}};
    // One zero value at scale 1 and a single sub-step is the smallest record that the set-up
    // accepts. Its interval has no effect on the period returned.
    set_record(a.s.record, rest, 1.0, RunOptions{}, 1);
    try {
        start_analysis(a);
    } catch (const RunStopped&) {
        // A structure whose modes cannot be found gives NaN, not an exception, so callers must
        // test the value with std::isfinite or std::isnan.
        return NAN;
    }
    // The modes are stored with the first one last, so the first period is at n - 1. run_analysis
    // reverses the same order for its list of periods.
    return a.s.tp[a.s.deck.n - 1];
}

// The drifts at which each story collapses, for the exact integrator to
// stop on: its imk spring's ultimate drift, and the collapse drift ratio
// times the story's height.
void collapse_drifts(const Elements& el, int n, const RunOptions& options, ExactSettings& settings) {
    for (int s = 0; s < n; ++s) {
        // Only a story whose imk flag is 1 has an ultimate drift. A NaN `du_neg` means that no
        // separate value was given for the negative direction, and the positive one serves both
        // ways.
        if (el.cimk.flag[s] == 1) {
            const ImkParameters& p = el.cimk.p[s];
            settings.collapse_up[s] = p.du;
            settings.collapse_down[s] = std::isnan(p.du_neg) ? p.du : p.du_neg;
        }
        // The smaller limit holds in each direction: a ratio of 0.1 on a 3 m story gives 0.3 m,
        // which replaces an ultimate drift of 0.4 m but not one of 0.2 m. A ratio of 0 turns this
        // limit off, and the size test keeps a missing height from being read.
        if (options.collapse_drift_ratio > 0 && static_cast<std::size_t>(s) < options.story_heights.size()) {
            const double limit = options.collapse_drift_ratio * options.story_heights[static_cast<std::size_t>(s)];
            settings.collapse_up[s] = std::min(settings.collapse_up[s], limit);
            settings.collapse_down[s] = std::min(settings.collapse_down[s], limit);
        }
    }
}

// Runs the analysis from checks to files. Refused input or an unusable results folder throws; a
// run that stops for its own reasons returns normally, with the status, message and explanation
// filled in, so callers must look at `status` and `stopped_at_collapse` as well as catch
// RunStopped.
RunResult run_analysis(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& given) {
    const RunOptions options = with_model(deck, given);
    if (options.integrator == IntegratorKind::classic && !deck.not_classic.empty())
        throw RunStopped{status_input_error, deck.not_classic + "; run it with the equilibrium integrator"};
    auto analysis = std::make_unique<Analysis>();
    Analysis& a = *analysis;
    a.s.deck = *deck.deck;
    a.el = *deck.elements;
    a.interrupt = options.interrupt;
    const GroundMotion& motion = record.motion;
    const int n = a.s.deck.n;

    // 1. Everything that can be refused is refused before a file is written.
    const bool classic = options.integrator == IntegratorKind::classic;
    if (!classic && options.damping.form != DampingForm::deck && a.s.deck.idamp != 0)
        file_error(deck.path, "the deck gives a damping matrix; the damping form \"" +
                                  damping_name(options.damping, a.s.deck) + "\" needs a damping ratio");
    // A first record, unscaled, because the set-up needs one while the scale may depend on the
    // period the set-up finds. The equilibrium sub-steps are not chosen yet either, so one is used
    // here and the record is set again in step 3 if either differs.
    set_record(a.s.record, motion, 1.0, options, classic ? std::max(options.substeps, 1) : 1);
    if (options.collapse_drift_ratio > 0 && options.story_heights.empty())
        file_error(deck.path, "a collapse drift ratio needs the story heights: the model's, or " +
                                  option_name(options.caller, Option::story_heights));
    if (!options.story_heights.empty()) {
        if (options.story_heights.size() != static_cast<std::size_t>(n))
            file_error(deck.path, "the deck has " + std::to_string(n) + " stories but " +
                                      std::to_string(options.story_heights.size()) + " story heights were given");
        for (double h : options.story_heights)
            if (!(h > 0) || !std::isfinite(h)) file_error(deck.path, "story heights must be positive, found " + shortest(h));
    }

    // 2. The initial structure and its modes; a mass matrix that is not
    //    positive definite ends the analysis here.
    RunResult result;
    result.nstep = a.s.record.nstep;
    result.warnings = run_warnings(deck, record, given);
    bool set_up = true;
    try {
        result.mode_report = start_analysis(a);
        // Runs from the last stored mode to the first, so that periods.front() is the first
        // period. The shapes are laid end to end, n values per mode: with 3 stories, story 2 of
        // the second mode is element 1 x 3 + 1 = 4.
        for (int j = n; j >= 1; --j) {
            result.periods.push_back(a.s.tp[j - 1]);
            for (int k = 1; k <= n; ++k) result.mode_shapes.push_back(a.s.phi[idx(k, j, nmax)]);
        }
    } catch (const RunStopped& stop) {
        // The run goes on without a step loop, so the folder still receives a summary that gives
        // the reason.
        set_up = false;
        result.status = stop.status;
        result.message = stop.message;
        result.explanation = explain(a, stop);
    }

    // 3. The record scaled as asked, now that the first period is known.
    const double t1 = set_up ? result.periods.front() : NAN;
    if (set_up) {
        const std::string warning = first_period_warning(t1, n);
        if (!warning.empty()) result.warnings.push_back(warning);
    }
    // A factor or a PGA target does not depend on the modes and is worked out even after a failed
    // set-up. An Sa target is then skipped and the scale keeps its default.
    if (set_up || options.scaling.kind != Scaling::Kind::sa) {
        try {
            result.scale = scale_factor(options.scaling, motion, t1);
        } catch (const std::invalid_argument& error) {
            file_error(motion.path, error.what());
        }
    }
    result.substeps = std::max(options.substeps, 1);
    result.equilibrium.damping = damping_name(options.damping, a.s.deck);
    const bool exact = options.integrator == IntegratorKind::exact;
    result.equilibrium.beta = options.beta;
    result.equilibrium.beta_asked = options.beta;
    // Needs the modes from the set-up. It may raise the sub-steps or change beta, so the values it
    // returns, not those asked for, must be used from here on; `beta_asked` keeps the caller's.
    if (!classic && !exact && set_up) {
        const EquilibriumStepping stepping = equilibrium_stepping(a.s, motion.interval, options.substeps, options.beta,
                                                                  options.beta_given, most_substeps, options.caller);
        result.substeps = stepping.substeps;
        result.equilibrium.substeps_chosen = stepping.substeps_chosen;
        result.equilibrium.beta = stepping.beta;
        result.equilibrium.beta_change = stepping.beta_change;
        if (!stepping.beta_change.empty())
            result.warnings.push_back("the equilibrium integrator ran with beta " + beta_text(stepping.beta) +
                                      " (constant average acceleration, stable at any step) in place of " +
                                      beta_text(options.beta) + ": " + stepping.beta_change);
        if (!stepping.unstable.empty()) result.warnings.push_back(stepping.unstable);
    }
    // The record is rebuilt only if the scale or the sub-steps differ from the first pass. More
    // sub-steps mean more time points, and the histories, sized for the earlier count, must then
    // be allocated again before the loop writes to them.
    if (result.scale != 1.0 || result.substeps != a.s.record.div) {
        const int points_before = a.s.record.nstep;
        set_record(a.s.record, motion, result.scale, options, result.substeps);
        result.nstep = a.s.record.nstep;
        if (a.s.record.nstep != points_before) allocate_histories(a.s);
    }
    const GroundMotion applied = scaled(motion, result.scale);
    result.pga_g = peak_ground_acceleration_g(applied);
    result.sa_t1_g = std::isfinite(t1) && t1 > 0 ? pseudo_spectral_acceleration_g(applied, t1) : NAN;

    // 4. The results folder, locked for this run and rid of the files of an
    //    earlier one; the history goes to a temporary name until the run
    //    has ended.
    const bool files = !options.out_dir.empty();
    const fs::path dir = options.out_dir;
    // Declared ahead of the file objects, so it is destroyed after them and the folder stays
    // locked until they are done. The lock must be held before the removal below, which could
    // otherwise delete files another run is writing.
    FolderLock lock;
    if (files) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) file_error(dir.string(), "cannot create the results folder (" + error.message() + ")");
        if (!lock.lock(dir.string(), true))
            file_error(dir.string(), "another shearsim is writing its results into this folder; wait until it "
                                     "has ended, or choose another folder");
        remove_earlier_results(dir);
    }
    ResultsFile history;
    std::unique_ptr<OutputFile> history_file;
    // Closes the history on the ways out that skip close_results: an exception, or a failed write.
    // It relies on file.file being null once the stream has been closed elsewhere, since closing
    // it twice is undefined.
    struct CloseOnExit {
        ResultsFile& file;
        ~CloseOnExit() {
            if (file.file != nullptr) std::fclose(file.file);
        }
    } close_on_exit{history};
    // The background observer holds a reference to the writer, so the writer is declared first and
    // outlives it. Locals are destroyed in reverse order: the background observer, then the
    // writer, then the stream they write to.
    std::unique_ptr<PointObserver> writer;
    std::unique_ptr<BackgroundObserver> background;  // formats and writes on a second thread
    if (files && options.history != HistoryKind::none) {
        history_file = std::make_unique<OutputFile>(
            (dir / (options.history == HistoryKind::csv ? "history.csv" : "output.csv")).string());
        open_results(history, history_file->release(), history_file->path());
        if (options.history == HistoryKind::csv)
            writer = std::make_unique<HistoryCsvWriter>(history, n, deck.force_unit.empty() ? "force" : deck.force_unit);
        else
            writer = std::make_unique<ResultsLineWriter>(history);
        background = std::make_unique<BackgroundObserver>(*writer, n);
        a.observers.push_back(background.get());
    }
    // Peaks and collapse are followed in every run, also without a results folder, because the
    // RunResult reports them.
    PeakTracker peaks(a.el, n, options.story_heights);
    a.observers.push_back(&peaks);
    CollapseWatch collapse(a.el, n, options.story_heights, options.collapse_drift_ratio, options.stop_at_collapse);
    a.observers.push_back(&collapse);
    std::unique_ptr<ReportSampler> report;
    if (files && options.report) {
        report = std::make_unique<ReportSampler>(a.s.deck.n);
        a.observers.push_back(report.get());
    }
    for (PointObserver* observer : options.observers) a.observers.push_back(observer);

    // The first file that cannot be written ends the run as a file error
    // (an interrupt keeps its status) and is the one the result names; the
    // analysis's own reason to stop stays in the explanation.
    auto file_failed = [&](const RunStopped& stop) {
        // Only the first failure is recorded. A non-empty `write_failure` also keeps the step loop
        // from starting, so a folder that cannot take modes.txt costs no analysis time.
        if (!result.write_failure.empty()) return;
        result.write_failure = stop.message;
        if (result.status > 128) return;
        if (result.status == 0) result.explanation = stop.message;
        result.status = status_input_error;
        result.message = stop.message;
    };

    // 5. The step loop.
    if (set_up && files) {
        try {
            write_output_file((dir / "modes.txt").string(), modes_text(a.s.tp, a.s.om, a.s.phi, n));
        } catch (const RunStopped& stop) {
            file_failed(stop);
        }
    }
    if (set_up && result.write_failure.empty()) {
        if (report) report->take_modes(a.s);
        try {
            IntegratorSettings settings;
            settings.kind = options.integrator;
            settings.exact.damping = options.damping;
            settings.exact.caller = options.caller;
            collapse_drifts(a.el, n, options, settings.exact);
            settings.equilibrium.beta = result.equilibrium.beta;
            settings.equilibrium.damping = options.damping;
            settings.equilibrium.substeps = result.substeps;
            settings.equilibrium.caller = options.caller;
            // Lets the integrator ask during the loop whether a collapse has been seen, which it
            // cannot tell from its settings. The reference stays good because the watch lives
            // until this function returns.
            settings.equilibrium.collapsed = [&collapse] { return collapse.collapse().collapsed; };
            if (settings.kind == IntegratorKind::equilibrium) {
                // Starts from a fresh report and carries over just the three fields settled in
                // step 3; beta and the damping reach the integrator through the settings. Inside
                // this block `report` is the integrator's report and hides the sampler of the same
                // name.
                EquilibriumReport report;
                report.substeps_chosen = result.equilibrium.substeps_chosen;
                report.beta_asked = result.equilibrium.beta_asked;
                report.beta_change = result.equilibrium.beta_change;
                result.equilibrium = report;
            }
            run_integrator(a, settings, result.equilibrium, result.exact);
        } catch (const RunStopped& stop) {
            // A stop at collapse was asked for, so it is no error: the status stays 0 and no
            // message is set. An input error already reads as its own explanation; the rest go
            // through explain.
            if (stop.cause == StopCause::collapse) {
                result.stopped_at_collapse = true;
            } else {
                result.status = stop.status;
                result.message = stop.message;
                result.explanation = stop.cause == StopCause::input ? stop.message : explain(a, stop);
            }
        }
    }
    result.collapse = collapse.collapse();
    // A failed write ends the run where its line was handed over, before
    // anything the loop met after it.
    bool history_failed = false;
    if (background) {
        // Must come before the results are drawn up: finish() ends the second thread's work and
        // hands over a write failure, which can change the status that the demands depend on next.
        if (std::optional<RunStopped> failed = background->finish()) {
            history_failed = true;
            file_failed(*failed);
        }
    }
    result.points_done = a.points_done;
    // The demands count as complete only for a run with status 0 that was not halted at a
    // collapse. A failed history write therefore marks them incomplete too, and edp.csv carries
    // the stop note.
    result.demands = peaks.demands(result.status == 0 && !result.stopped_at_collapse);
    result.demands.force_unit = deck.force_unit;
    if (const std::string warning = drift_ratio_warning(result.demands); !warning.empty())
        result.warnings.push_back(warning);
    result.time_reached = a.points_done > 0 ? static_cast<double>(a.points_done - 1) * a.s.record.dt : 0.0;
    if (!classic) {
        const std::string warning = exact ? exact_energy_warning(result) : equilibrium_energy_warning(options, result);
        if (!warning.empty()) result.warnings.push_back(warning);
    }

    // 6. The files of the run, also for one that stopped: the history put
    //    in place, or removed at once when it failed (which may free the
    //    room the others need); then the demands, the report, and last
    //    summary.json, which says how the run ended, a file that could not
    //    be written included. A file that fails is removed and the next
    //    one still tried.
    if (history_file) {
        try {
            if (!history_failed) {
                close_results(history);
                history_file->commit();
            }
        } catch (const RunStopped& stop) {
            file_failed(stop);
        }
        // Reached after a commit as well as after a failure. After a commit the file is already
        // under its final name and there is nothing left to discard; otherwise this removes the
        // temporary one.
        history_file->discard();
    }
    // The text comes as a function so that it is built only when its turn comes, inside the try.
    // The summary thus sees failures of edp.csv and report.html; a failure of summary.json itself
    // shows only in the returned result.
    auto write_file = [&](const char* name, auto&& text) {
        try {
            write_output_file((dir / name).string(), text());
        } catch (const RunStopped& stop) {
            file_failed(stop);
        }
    };
    if (files) write_file("edp.csv", [&] { return edp_csv(result.demands, stop_note(result)); });
    if (report) write_file("report.html", [&] { return report_html(deck, record, options, result, *report); });
    if (files) write_file("summary.json", [&] { return json_text(summary_json(deck, record, options, a, result), 2) + "\n"; });
    return result;
}

}  // namespace shearsim
