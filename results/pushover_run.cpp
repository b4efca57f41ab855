/*
 * Runs a pushover from the loaded deck to the files in the results folder. Options are checked
 * first, then the initial structure is set up, the folder locked and cleared, the building pushed,
 * the curve summarised and the texts written. The order matters: the summary reads the modes left
 * by the set-up, and the files are built from the result filled in before them. Bad input and an
 * unusable folder end in an exception, whereas a pushover that stops early or a file that cannot
 * be written is told in the result's status and message.
 */
#include "results/pushover_run.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/folder_lock.h"
#include "common/output_file.h"
#include "results/pushover_report.h"
#include "results/value_text.h"

namespace shearsim {

namespace fs = std::filesystem;

namespace {

using json = nlohmann::ordered_json;

// Turns an acceleration into the displacement of an oscillator of period T: Sd = Sa T^2 / (4
// pi^2). With C0 = 1.3, Vmax / W = 0.2, g near 9.81 and a period of 1 s, the yield roof
// displacement is about 0.065 m.
constexpr double four_pi_squared = 39.47841760435743;  // 4 pi^2

[[noreturn]] void input_error(const std::string& path, const std::string& what) {
    throw RunStopped{status_input_error, path + ": " + what};
}

// The files a pushover writes into its folder.
constexpr const char* pushover_file_names[] = {"pushover.csv", "summary.json", "report.html"};

void remove_earlier_results(const fs::path& dir) {
    auto remove = [&](const std::string& name) {
        const fs::path path = dir / name;
        // A file that does not exist is no error. Any other failure ends the run, as an old file
        // would remain among the new ones.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            input_error(path.string(), std::string("cannot remove the file of an earlier run (") + std::strerror(errno) + ")");
    };
    for (const char* name : pushover_file_names) remove(name);
    std::error_code error;
    // The forms taking an error code do not throw; a folder that cannot be listed just ends this
    // search for temporary files.
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        for (const char* result : pushover_file_names)
            if (is_temporary_name(name, result)) remove(name);
    }
}

// The force unit as a column name takes it: no spaces.
std::string unit_in_name(const LoadedDeck& deck) { return deck.force_unit.empty() ? "force" : deck.force_unit; }

// A number for summary.json: null when it is not finite.
json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

}  // namespace

// Each step feeds the next: the peak gives the yield displacement and the 0.8 Vmax limit, and the
// yield displacement divides the ultimate one to give the ductility.
PushoverSummary summarize_pushover(const PushoverCurve& curve, const Analysis& a, double code_period) {
    PushoverSummary s;
    const int n = a.s.deck.n;
    // 1. The peak: the largest base shear, its first point.
    std::size_t peak = 0;
    // The strict comparison keeps the first of equal maxima: shears 0, 80, 100, 100 give peak = 2.
    // The search for the ultimate then starts from there.
    for (std::size_t p = 0; p < curve.base_shear.size(); ++p)
        if (curve.base_shear[p] > curve.base_shear[peak]) peak = p;
    if (!curve.base_shear.empty()) {
        s.peak_base_shear = curve.base_shear[peak];
        s.peak_roof_displacement = curve.roof[peak];
    }
    // 2. C0 and W from the first mode of the initial structure, 1 at the roof.
    double mass = 0, m_phi = 0, m_phi2 = 0;
    // Column n of phi is the first mode, since the method puts the highest frequency first.
    // Dividing by its roof entry is essential, as C0 changes with the scale of phi. Two equal
    // masses with phi 0.6 and 1 give C0 = 1.6 / 1.36, about 1.18.
    for (int i = 1; i <= n; ++i) {
        const double m = a.s.deck.xm[idx(i, i, nmax)];
        const double phi = a.s.phi[idx(i, n, nmax)] / a.s.phi[idx(n, n, nmax)];
        mass += m;
        m_phi += m * phi;
        m_phi2 += m * phi * phi;
    }
    s.c0 = m_phi / m_phi2;
    // Vmax / W is a pure number only when masses and forces are in matching units, such as t with
    // kN.
    s.weight = gravity_m_s2 * mass;
    s.first_period = a.s.tp[n - 1];
    // A code period of 0 means none and loses to T1. A code period of 0.5 s with T1 = 0.8 s also
    // gives 0.8 s.
    s.period = std::fmax(code_period, s.first_period);
    // 3. The effective yield roof displacement.
    s.yield_roof_displacement =
        s.c0 * (s.peak_base_shear / s.weight) * (gravity_m_s2 / four_pi_squared) * (s.period * s.period);
    // 4. The ultimate: the first fall to 0.8 Vmax after the peak, on the
    //    straight piece between the two points around it.
    const double limit = 0.8 * s.peak_base_shear;
    for (std::size_t p = peak + 1; p < curve.base_shear.size(); ++p) {
        if (curve.base_shear[p] > limit) continue;
        const double v0 = curve.base_shear[p - 1], v1 = curve.base_shear[p];
        // With Vmax = 100 the limit is 80; a fall from 90 to 70 gives a share of 0.5, so roof
        // displacements 0.30 and 0.40 m give 0.35 m. A curve of zeros has a limit of 0 and v0
        // equal to v1; the share of 1 then avoids 0 / 0.
        const double share = v0 != v1 ? (v0 - limit) / (v0 - v1) : 1.0;
        s.ultimate_reached = true;
        s.ultimate_roof_displacement = curve.roof[p - 1] + share * (curve.roof[p] - curve.roof[p - 1]);
        s.ductility = s.ultimate_roof_displacement / s.yield_roof_displacement;
        break;
    }
    return s;
}

std::string pushover_csv(const PushoverResult& result) {
    const PushoverCurve& c = result.curve;
    const int n = c.n;
    // Drifts in m, shears in the model's force unit (summary.json names it).
    std::string out = "roof_drift_ratio,base_shear";
    for (int j = 1; j <= n; ++j) out += ",drift_" + std::to_string(j) + ",shear_" + std::to_string(j);
    out += '\n';
    for (std::size_t p = 0; p < c.roof.size(); ++p) {
        out += shortest(c.roof[p] / result.total_height);
        out += ',' + shortest(c.base_shear[p]);
        for (int j = 0; j < n; ++j) {
            // Values are stored point by point: with 3 stories, p = 2 and j = 1 give 7, the second
            // story of the third point.
            const std::size_t at = p * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
            out += ',' + shortest(c.drift[at]);
            out += ',' + shortest(c.shear[at]);
        }
        out += '\n';
    }
    return out;
}

// The run's status and message come from the result, but the reason for ending comes from the
// curve. After a failed file write, "completed" is therefore false while "ended" still tells how
// the pushover itself finished.
std::string pushover_summary_json(const PushoverResult& result, const LoadedDeck& deck, const PushoverOptions& options) {
    const PushoverSummary& s = result.summary;
    const PushoverCurve& c = result.curve;
    const double height = result.total_height;
    json j;
    j["program"] = {{"name", "shearsim"}, {"version", program_version()}, {"command", "pushover"}};
    j["model"] = {{"path", deck.path}, {"sha256", deck.sha256}, {"title", deck.title}, {"p_delta", deck.p_delta}};
    j["pushover"] = {{"pattern", load_pattern_name(options.settings.pattern)},
                     {"pattern_forces", c.pattern},
                     {"to_roof_drift_ratio", options.settings.to},
                     {"steps", options.settings.steps},
                     {"steps_completed", c.increments_done},
                     {"points", c.roof.size()},
                     {"story_heights_m", result.heights},
                     {"total_height_m", height},
                     {"force_unit", force_unit_name(deck)}};
    // The failure to converge is tested first, as every other nonzero status is reported as an
    // interruption.
    const char* ended = c.status == status_numerical_failure ? "convergence"
                        : c.status != 0                      ? "interrupted"
                        : c.strength_lost                    ? "strength_lost"
                                                             : "roof_drift_ratio_reached";
    j["run"] = {{"status", result.status},
                {"completed", result.status == 0},
                {"ended", ended},
                {"message", result.message},
                {"iterations", c.iterations},
                {"largest_residual", c.largest_residual}};
    j["summary"] = {
        {"peak_base_shear", s.peak_base_shear},
        {"peak_roof_drift_ratio", s.peak_roof_displacement / height},
        {"first_period_s", s.first_period},
        {"code_period_s", options.code_period > 0 ? json(options.code_period) : json(nullptr)},
        {"period_used_s", s.period},
        {"c0", s.c0},
        {"seismic_weight", s.weight},
        {"effective_yield_roof_drift_m", s.yield_roof_displacement},
        {"effective_yield_roof_drift_ratio", s.yield_roof_displacement / height},
        {"ultimate_roof_drift_m", s.ultimate_reached ? json(s.ultimate_roof_displacement) : json(nullptr)},
        {"ultimate_roof_drift_ratio", s.ultimate_reached ? json(s.ultimate_roof_displacement / height) : json(nullptr)},
        {"period_based_ductility", s.ultimate_reached ? number_or_null(s.ductility) : json(nullptr)},
    };
    // Paths and titles go in as they were read; the replace handler keeps dump from throwing on
    // bytes that are not valid UTF-8.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

PushoverResult run_pushover_analysis(const LoadedDeck& deck, const PushoverOptions& options) {
    PushoverResult result;
    auto analysis = std::make_unique<Analysis>();
    Analysis& a = *analysis;
    a.s.deck = *deck.deck;
    a.el = *deck.elements;
    a.interrupt = options.interrupt;
    const int n = a.s.deck.n;

    // 1. Everything that can be refused is refused before a file is written.
    const PushoverSettings& settings = options.settings;
    // The negated comparison also catches NaN, which a test for to <= 0 would let through;
    // isfinite then stops infinity.
    if (!(settings.to > 0) || !std::isfinite(settings.to))
        input_error(deck.path, "the roof drift ratio to push to must be positive, found " + shortest(settings.to));
    if (settings.steps < 1) input_error(deck.path, "the pushover needs at least one step");
    // Heights given in the options replace the model's as a whole; the two lists are not merged.
    result.heights = options.story_heights.empty() ? deck.heights : options.story_heights;
    if (result.heights.empty())
        input_error(deck.path, "a pushover needs the story heights: the model's, or " +
                                   option_name(options.caller, Option::story_heights));
    if (result.heights.size() != static_cast<std::size_t>(n))
        input_error(deck.path, "the deck has " + std::to_string(n) + " stories but " +
                                   std::to_string(result.heights.size()) + " story heights were given");
    for (double h : result.heights) {
        if (!(h > 0) || !std::isfinite(h)) input_error(deck.path, "story heights must be positive, found " + shortest(h));
        // Roof displacements are divided by this sum to give drift ratios, so the check for
        // positive heights also keeps it from being zero.
        result.total_height += h;
    }
    result.force_unit = unit_in_name(deck);
    result.model_title = deck.title;

    // 2. The initial structure and its modes.
    start_analysis(a);

    // 3. The results folder, locked and rid of an earlier run's files.
    const bool files = !options.out_dir.empty();
    const fs::path dir = options.out_dir;
    // Declared outside the if below so that it lives until the function returns, past the last
    // file written.
    FolderLock lock;
    if (files) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) input_error(dir.string(), "cannot create the results folder (" + error.message() + ")");
        // The lock must be held before anything is removed, or this run could delete files that
        // another one is still writing.
        if (!lock.lock(dir.string(), true))
            input_error(dir.string(), "another shearsim is writing its results into this folder; wait until it "
                                      "has ended, or choose another folder");
        remove_earlier_results(dir);
    }

    // 4. The pushover and its summary.
    result.curve = run_pushover(a, result.heights, settings);
    // A pushover that stopped early goes on from here: its points are summarised and written like
    // those of a complete one, with the status and message saying why it stopped.
    result.status = result.curve.status;
    if (result.status != 0) result.message = "shearsim pushover: " + result.curve.message;
    result.summary = summarize_pushover(result.curve, a, options.code_period);

    // 5. The files; one that fails is removed, the next still tried.
    if (files) {
        // The text is built inside the try, so a RunStopped thrown while making it is handled like
        // a failed write. Other exceptions leave the function.
        auto write_file = [&](const char* name, auto&& text) {
            try {
                write_output_file((dir / name).string(), text());
            } catch (const RunStopped& stop) {
                // Only the first problem is kept: a pushover that already stopped keeps its own
                // status and message, and a second failed file does not overwrite the first.
                if (result.status == 0) {
                    result.status = status_input_error;
                    result.message = stop.message;
                }
            }
        };
        write_file("pushover.csv", [&] { return pushover_csv(result); });
        if (options.report) write_file("report.html", [&] { return pushover_report_html(result, deck, options); });
        // Written last so that its status and message include a failure to write the files before
        // it. Its own failure shows only in the returned result.
        write_file("summary.json", [&] { return pushover_summary_json(result, deck, options); });
    }
    return result;
}

}  // namespace shearsim
