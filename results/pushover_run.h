// A pushover as the commands run it: the building loaded once, pushed with
// its options, its curve summarised (peak, effective yield and ultimate roof
// drifts, ductility) and written into a results folder.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "driver/pushover.h"
#include "results/analysis_run.h"

namespace shearsim {

struct PushoverOptions {
    PushoverSettings settings;
    std::vector<double> story_heights;  // m, one per story; empty: the model's
    double code_period = 0;             // s, T of the code; 0: T1 of the initial structure
    std::string out_dir;                // results folder; empty: no files
    bool report = false;                // also report.html (needs out_dir)
    const std::atomic<int>* interrupt = nullptr;
    Caller caller = Caller::command_line;  // how messages name the options (--story-height(s), story_heights=)
};

// What the curve says, after FEMA P695 section 6.3. Roof values as
// displacements (m) and as ratios of the total height.
struct PushoverSummary {
    double peak_base_shear = 0;       // Vmax
    double peak_roof_displacement = 0;
    double first_period = 0;          // T1 of the initial structure, s
    double period = 0;                // max(T, T1), s: T the code period, or T1 when none is given
    double c0 = 0;                    // sum(m phi) / sum(m phi^2), phi of the first mode, 1 at the roof
    double weight = 0;                // W = g sum(m)
    double yield_roof_displacement = 0;  // C0 (Vmax / W) (g / 4 pi^2) period^2
    bool ultimate_reached = false;    // the curve fell to 0.8 Vmax after the peak
    double ultimate_roof_displacement = 0;  // where it did first, on the straight piece between points
    double ductility = 0;             // mu_T = ultimate / yield roof displacement, when reached
};

struct PushoverResult {
    PushoverCurve curve;
    PushoverSummary summary;
    std::vector<double> heights;  // m, the ones used
    double total_height = 0;      // m
    std::string force_unit;       // as summaries write it
    std::string model_title;
    int status = 0;               // of the curve, or 1 when a file could not be written
    std::string message;          // stderr line, empty on success
};

// The summary of `curve` for the building of the analysis a (after
// start_analysis) and the code period T (0: none).
PushoverSummary summarize_pushover(const PushoverCurve& curve, const Analysis& a, double code_period);

// The files' texts: pushover.csv (full precision) and summary.json.
std::string pushover_csv(const PushoverResult& result);
std::string pushover_summary_json(const PushoverResult& result, const LoadedDeck& deck, const PushoverOptions& options);

// Pushes `deck` with `options`, writing pushover.csv, summary.json and, when
// asked, report.html into options.out_dir when it is given (locked while
// written, earlier result files removed first). Input errors (no story
// heights, heights that do not fit, a bad roof drift ratio or step count, a
// folder another run is writing into) end in RunStopped, status 1, before
// any file is written; a pushover that stops early keeps its points and says
// why in the result.
PushoverResult run_pushover_analysis(const LoadedDeck& deck, const PushoverOptions& options);

}  // namespace shearsim
