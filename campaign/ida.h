// Incremental dynamic analysis of one record: hunt for the first collapse,
// then fill the gap by bisection.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "campaign/plan.h"

namespace shearsim {

// What the IDA needs to know of one analysis.
struct IdaPoint {
    double value = 0;            // the intensity
    double max_drift_ratio = 0;  // largest peak story drift ratio
    int status = 0;              // of the analysis
    bool collapse = false;
};

enum class IdaOutcome {
    converged,    // a collapse was found and the gap closed below the precision
    run_limit,    // a collapse was found, the gap was still open after max_runs
    no_collapse,  // max_runs analyses without a collapse
};

struct IdaCurve {
    std::vector<IdaPoint> points;  // in the order run
    IdaOutcome outcome = IdaOutcome::no_collapse;
    double collapse_value = 0;     // the last value without collapse (0 when the first run collapsed)
    double collapse_bound = 0;     // the lowest value with collapse, 0 when none
};

// Whether an analysis that ended with `status` and `max_drift_ratio` is a
// collapse: a numerical failure, a drift ratio at or above the limit (or one
// that is not a number), or `collapsed`: the run saw a story pass its imk
// spring's ultimate drift or the collapse drift ratio.
bool is_collapse(int status, double max_drift_ratio, double limit, bool collapsed);

// Why is_collapse holds, in words: "analysis stopped (status 3)" for a
// numerical failure, "analysis failed (status N)" for another status,
// "drift ratio" when the largest drift ratio reached the limit (or is not a
// number), else "ultimate drift" (a story past its imk spring's ultimate
// drift). Empty when it is no collapse.
std::string collapse_reason(int status, double max_drift_ratio, double limit, bool collapsed);

// Runs the IDA through `run`, which performs (or looks up) the analysis at
// one intensity and returns its status and largest peak drift ratio; `run`
// may throw to abandon the curve.
//
// Hunt: start, start + step, then each step step_growth times the one before,
// until the first collapse. Fill: bisect between the last non-collapse (0
// before any) and the lowest collapse until their gap is below precision.
// Every intensity is rounded to 12 significant digits, so that 0.1 + 0.2 is
// run as 0.3; at most max_runs analyses.
IdaCurve trace_ida(const IdaSettings& ida, const std::function<IdaPoint(double value)>& run);

const char* outcome_name(IdaOutcome outcome);

}  // namespace shearsim
