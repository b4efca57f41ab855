#include "campaign/ida.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace shearsim {

namespace {

// The value with 12 significant digits: the intensities of a curve read as
// the engineer would write them, and every process computes the same ones.
double round_intensity(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", value);
    return std::strtod(text, nullptr);
}

}  // namespace

bool is_collapse(int status, double max_drift_ratio, double limit, bool collapsed) {
    return collapsed || status == status_numerical_failure || !(max_drift_ratio < limit);
}

std::string collapse_reason(int status, double max_drift_ratio, double limit, bool collapsed) {
    if (!is_collapse(status, max_drift_ratio, limit, collapsed)) return "";
    if (status == status_numerical_failure) return "analysis stopped (status 3)";
    if (status != 0) return "analysis failed (status " + std::to_string(status) + ")";
    if (!(max_drift_ratio < limit)) return "drift ratio";
    return "ultimate drift";
}

IdaCurve trace_ida(const IdaSettings& ida, const std::function<IdaPoint(double value)>& run) {
    IdaCurve curve;
    auto analyse = [&](double value) {
        IdaPoint point = run(value);
        point.value = value;
        curve.points.push_back(point);
        return point.collapse;
    };

    // 1. Hunt: up from start until the first collapse.
    double lower = 0;
    double upper = 0;
    bool collapsed = false;
    double value = round_intensity(ida.start);
    double step = ida.step;
    while (static_cast<int>(curve.points.size()) < ida.max_runs) {
        if (analyse(value)) {
            upper = value;
            collapsed = true;
            break;
        }
        lower = value;
        value = round_intensity(value + step);
        step = step * ida.step_growth;
    }

    // 2. Fill: bisect the gap between the last non-collapse and the first
    //    collapse. A midpoint that rounds onto an end has closed the gap as
    //    far as the intensities can tell.
    while (collapsed && !(upper - lower < ida.precision) &&
           static_cast<int>(curve.points.size()) < ida.max_runs) {
        const double middle = round_intensity((lower + upper) / 2);
        if (!(middle > lower && middle < upper)) break;
        if (analyse(middle))
            upper = middle;
        else
            lower = middle;
    }

    curve.collapse_value = lower;
    curve.collapse_bound = collapsed ? upper : 0;
    curve.outcome = !collapsed                       ? IdaOutcome::no_collapse
                    : upper - lower < ida.precision ? IdaOutcome::converged
                                                    : IdaOutcome::run_limit;
    return curve;
}

const char* outcome_name(IdaOutcome outcome) {
    switch (outcome) {
        case IdaOutcome::converged:
            return "converged";
        case IdaOutcome::run_limit:
            return "run_limit";
        case IdaOutcome::no_collapse:
            return "no_collapse";
    }
    return "";
}

}  // namespace shearsim
