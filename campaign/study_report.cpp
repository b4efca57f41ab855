/*
 * Turns the results of a study into one HTML page. Both entry points build a JSON object, a shared
 * heading first and then a list of decks, and page() joins its text with the embedded page and the
 * script. The kind in the heading, ida or stripes, tells the two shapes of deck entry apart. The
 * IDA page reads its inputs by the same deck and record index, so their orders must agree; the
 * stripes page matches stripes to decks by name instead.
 */
#include "campaign/study_report.h"

#include <cmath>
#include <optional>
#include <nlohmann/json.hpp>

#include "common/utf8_text.h"
#include "results/report.h"

namespace shearsim {

namespace {

using json = nlohmann::ordered_json;

// Plot data in short form: intensities with 5 significant digits, demands
// with 4; not a number becomes null.
json short_value(double value, int digits) {
    // JSON has no notation for infinity or NaN, so the gap is written as null and lists keep their
    // length.
    if (!std::isfinite(value)) return json(nullptr);
    return short_number(value, digits);
}

json short_list(const std::vector<double>& values, int digits) {
    json list = json::array();
    for (double v : values) list.push_back(short_value(v, digits));
    return list;
}

// The unit of an intensity of `measure`: g, or none for a scale factor.
const char* measure_unit(Measure measure) { return measure == Measure::scale ? "" : "g"; }

json page_heading(const Study& study, const char* kind, Measure measure) {
    return {{"kind", kind},
            {"program", std::string("shearsim ") + program_version()},
            {"plan", utf8_text(study.plan_path)},
            {"measure", measure_name(measure)},
            {"unit", measure_unit(measure)},
            {"records", study.records.size()}};
}

// The indent of -1 writes the data on one line, and the replace handler puts U+FFFD in place of
// invalid UTF-8, where the default handler would throw.
std::string page(const json& data, std::string_view script) {
    return report_page_html(embedded::study_page(), data.dump(-1, ' ', false, json::error_handler_t::replace),
                            script);
}

}  // namespace

std::string ida_report_html(const Study& study, const std::vector<DeckFragility>& decks,
                            const std::vector<std::vector<IdaCurvePoints>>& curves) {
    const IdaSettings& ida = *study.plan.ida;
    json data = page_heading(study, "ida", ida.measure);
    data["collapse_drift_ratio"] = ida.collapse_drift_ratio;
    // An intensity of zero or less counts as not given and reaches the page as null.
    data["mce_intensity"] = ida.mce_intensity > 0 ? json(ida.mce_intensity) : json(nullptr);
    json deck_list = json::array();
    for (std::size_t d = 0; d < decks.size(); ++d) {
        // 1. The fit and the counted fractions of the deck.
        const DeckFit f = fit_deck(decks[d]);
        json fractions = json::array();
        for (const FractionPoint& p : f.fractions)
            fractions.push_back({short_value(p.intensity, 5), short_value(p.fraction, 4)});
        json entry = {{"name", utf8_text(decks[d].deck)},
                      {"stories", study.decks[d].deck.deck->n},
                      {"collapsed", f.collapsed.size()},
                      {"censored", f.censored.size()},
                      {"median", f.has_fit() ? json(f.fit->median) : json(nullptr)},
                      {"dispersion", f.has_fit() ? json(f.fit->dispersion) : json(nullptr)},
                      {"fractions", fractions}};

        // 2. Each record: its outcome and the points of its curve that
        //    stood (the collapse intensity ends the curve).
        json records = json::array();
        for (std::size_t r = 0; r < decks[d].records.size(); ++r) {
            const RecordCollapse& c = decks[d].records[r];
            const IdaCurvePoints& curve = curves[d][r];
            std::vector<double> value, drift;
            // Both pushes hang on the one condition, so value and drift keep equal lengths and
            // entry i of one belongs to entry i of the other. With intensities 0.2, 0.4 and 0.6
            // and a collapse at 0.6, v is [0.2, 0.4].
            for (std::size_t i = 0; i < curve.value.size(); ++i)
                if (!curve.collapse[i]) value.push_back(curve.value[i]), drift.push_back(curve.drift_ratio[i]);
            // Without a collapse there are no intensities to give, so collapse and bound are null;
            // the other fields are filled as usual.
            const bool none = c.outcome == "no_collapse";
            records.push_back({{"name", utf8_text(c.record)},
                               {"outcome", c.outcome},
                               {"collapse", none ? json(nullptr) : short_value(c.collapse_value, 6)},
                               {"bound", none ? json(nullptr) : short_value(c.collapse_bound, 6)},
                               {"reason", utf8_text(c.reason)},
                               {"runs", c.runs},
                               {"highest", short_value(c.highest, 6)},
                               {"scale", curve.scale_per_value > 0 ? short_value(curve.scale_per_value, 6)
                                                                   : json(nullptr)},
                               {"v", short_list(value, 5)},
                               {"d", short_list(drift, 4)}});
        }
        entry["records"] = records;
        deck_list.push_back(entry);
    }
    data["decks"] = deck_list;
    return page(data, embedded::study_script());
}

std::string stripes_report_html(const Study& study, const std::vector<StripeRuns>& stripes) {
    const Stripes& plan = *study.plan.stripes;
    json data = page_heading(study, "stripes", plan.measure);
    json deck_list = json::array();
    for (std::size_t d = 0; d < study.decks.size(); ++d) {
        const Study::DeckEntry& deck = study.decks[d];
        const int n = deck.deck.deck->n;
        json list = json::array();
        for (const StripeRuns& s : stripes) {
            if (s.deck != deck.name) continue;
            // The median and dispersion of each column, by its name.
            auto profile = [&](const std::string& kind, int first, int last) {
                // Entry k - first of both lists belongs to column k, and a column that is absent
                // or has no demands gives null in both, so later entries do not move up. With n =
                // 3, PFA runs from 0 to 3 and gives four entries, PID from 1 to 3 gives three.
                json median = json::array(), beta = json::array();
                for (int k = first; k <= last; ++k) {
                    // The name has to match the demand columns letter for letter, such as
                    // 1-PFA-2-1 for k = 2.
                    const std::string name = "1-" + kind + "-" + std::to_string(k) + "-1";
                    std::optional<LognormalFit> fit;
                    for (std::size_t c = 0; c < s.names.size(); ++c)
                        if (s.names[c] == name && !s.demands[c].empty()) fit = lognormal_statistics(s.demands[c]);
                    median.push_back(fit ? short_value(fit->median, 4) : json(nullptr));
                    beta.push_back(fit ? short_value(fit->dispersion, 3) : json(nullptr));
                }
                return json{{"median", median}, {"beta", beta}};
            };
            json stripe = {{"value", s.value}, {"runs", s.runs}, {"collapses", s.collapses},
                           {"pfa", profile("PFA", 0, n)}};
            // Without story heights the stripe has no pid key at all, which differs from a null
            // entry within a profile.
            if (!deck.heights.empty()) stripe["pid"] = profile("PID", 1, n);
            list.push_back(stripe);
        }
        deck_list.push_back({{"name", utf8_text(deck.name)},
                             {"stories", n},
                             {"heights", deck.heights.empty() ? json(nullptr) : json(deck.heights)},
                             {"stripes", list}});
    }
    data["decks"] = deck_list;
    return page(data, embedded::study_script());
}

}  // namespace shearsim
