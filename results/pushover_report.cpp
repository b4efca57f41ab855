/*
 * Turns a finished pushover into the data of its page: the run's description and summary, the
 * curve as two parallel arrays, and the story drifts and shears of the last point. Roof
 * displacements are divided by the total height on the way, so the page gets ratios. The data goes
 * as one JSON text, with the embedded page and script, to report_page_html, which returns the
 * page.
 */
#include "results/pushover_report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/utf8_text.h"
#include "results/report.h"

namespace shearsim {

namespace {

using json = nlohmann::ordered_json;

// JSON has no notation for NaN or infinity, so such a value becomes null.
json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

}  // namespace

std::string pushover_report_html(const PushoverResult& result, const LoadedDeck& deck, const PushoverOptions& options) {
    const PushoverCurve& c = result.curve;
    const PushoverSummary& s = result.summary;
    const double height = result.total_height;
    // A nonzero status takes precedence over lost strength. Failed convergence and an interruption
    // are both "stopped" here, while summary.json tells them apart.
    const char* ended = c.status != 0 ? "stopped" : c.strength_lost ? "strength_lost" : "roof_drift_ratio_reached";
    // The ultimate values and the ductility are null unless the ultimate was reached; otherwise
    // their initial zeros would pass for results.
    json meta = {
        {"program", std::string("shearsim ") + program_version()},
        {"model", utf8_text(deck.path)},
        {"sha256", deck.sha256},
        {"heading", utf8_text(deck.title)},
        {"p_delta", deck.p_delta},
        {"pattern", load_pattern_name(options.settings.pattern)},
        {"to", options.settings.to},
        {"steps", options.settings.steps},
        {"heights", result.heights},
        {"total_height", height},
        {"force_unit", force_unit_name(deck)},
        {"status", result.status},
        {"message", utf8_text(result.message)},
        {"ended", ended},
        {"summary",
         {{"peak_base_shear", number_or_null(s.peak_base_shear)},
          {"peak_roof_drift_ratio", number_or_null(s.peak_roof_displacement / height)},
          {"first_period_s", number_or_null(s.first_period)},
          {"code_period_s", options.code_period > 0 ? json(options.code_period) : json(nullptr)},
          {"c0", number_or_null(s.c0)},
          {"seismic_weight", number_or_null(s.weight)},
          {"effective_yield_roof_drift_m", number_or_null(s.yield_roof_displacement)},
          {"effective_yield_roof_drift_ratio", number_or_null(s.yield_roof_displacement / height)},
          {"ultimate_roof_drift_m", s.ultimate_reached ? number_or_null(s.ultimate_roof_displacement) : json(nullptr)},
          {"ultimate_roof_drift_ratio",
           s.ultimate_reached ? number_or_null(s.ultimate_roof_displacement / height) : json(nullptr)},
          {"period_based_ductility", s.ultimate_reached ? number_or_null(s.ductility) : json(nullptr)}}},
    };
    json x = json::array(), v = json::array();
    for (std::size_t p = 0; p < c.roof.size(); ++p) {
        x.push_back(number_or_null(c.roof[p] / height));
        v.push_back(number_or_null(c.base_shear[p]));
    }
    json last = {{"drift", json::array()}, {"shear", json::array()}};
    if (!c.roof.empty()) {
        // The stories of one point lie together, so the last point starts at (points - 1) * n: 300
        // for 101 points of 3 stories. Without the check for an empty curve, size() - 1 would wrap
        // round.
        const std::size_t at = (c.roof.size() - 1) * static_cast<std::size_t>(c.n);
        for (int j = 0; j < c.n; ++j) {
            last["drift"].push_back(number_or_null(c.drift[at + static_cast<std::size_t>(j)]));
            last["shear"].push_back(number_or_null(c.shear[at + static_cast<std::size_t>(j)]));
        }
    }
    const json data = {{"meta", meta}, {"curve", {{"x", x}, {"v", v}}}, {"last", last}};
    // The arguments of dump ask for one line, leave non-ASCII characters as they are, and replace
    // invalid UTF-8 where the default would throw.
    return report_page_html(embedded::pushover_page(), data.dump(-1, ' ', false, json::error_handler_t::replace),
                            embedded::pushover_script());
}

}  // namespace shearsim
