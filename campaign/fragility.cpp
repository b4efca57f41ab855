/*
 * Reduces analysis results to lognormal statistics and writes them as CSV and JSON. For an IDA,
 * write_ida_summary hands each deck to fit_deck, which sorts its records into collapsed, fitted
 * and censored values and passes these on to fit_censored_lognormal and collapse_fractions. For
 * stripes, write_stripes_summary sends the values of each demand through lognormal_statistics.
 * Both writers build their texts in memory and write the files after the last deck or stripe. The
 * logarithms need values above 0, so the values are filtered or checked before they reach a fit.
 */
#include "campaign/fragility.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/output_file.h"
#include "results/value_text.h"

namespace shearsim {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

// Decides whether a value may have its logarithm taken. NaN is rejected as well, since it fails
// the comparison with 0.
bool positive_finite(double x) { return x > 0 && std::isfinite(x); }

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled, so a"b is written as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Bytes that are not valid UTF-8, as a file name may hold, become the replacement character; the
// default handler of dump would throw. The ordered json type keeps the keys in the order they were
// assigned.
std::string json_text(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

void write_file(const std::string& out_dir, const char* name, const std::string& text) {
    write_output_file((fs::path(out_dir) / name).string(), text);
}

}  // namespace

// Every value must be above 0, which the callers see to. The squares are divided by N, not N - 1,
// which makes this the maximum likelihood fit. For 1 and 4 the logarithms are 0 and 1.386, their
// mean 0.693, so the median is 2 and the dispersion 0.693. A single value has dispersion 0.
LognormalFit fit_lognormal(const std::vector<double>& values) {
    LognormalFit fit;
    fit.count = static_cast<int>(values.size());
    // Leaves before the divisions by the number of values; the count is then 0.
    if (values.empty()) return fit;
    // 1. The mean of the logarithms, then their mean square deviation.
    double sum = 0;
    for (double x : values) sum += std::log(x);
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (double x : values) {
        const double deviation = std::log(x) - mean;
        squares += deviation * deviation;
    }
    fit.median = std::exp(mean);
    fit.dispersion = std::sqrt(squares / static_cast<double>(values.size()));
    return fit;
}

// Fits values known exactly together with bounds that the true value lies above. Both lists must
// hold positive finite numbers. Returns nullopt when there are bounds but fewer than two different
// values.
std::optional<LognormalFit> fit_censored_lognormal(const std::vector<double>& values,
                                                   const std::vector<double>& censored) {
    LognormalFit fit = fit_lognormal(values);
    // Without bounds the closed form is already the answer. This also covers two empty lists,
    // which give a fit of count 0 and not nullopt.
    if (censored.empty()) return fit;
    // With fewer than two different values the starting dispersion would be 0, and the iteration
    // divides by it.
    if (values.size() < 2 || std::all_of(values.begin(), values.end(), [&](double x) { return x == values.front(); }))
        return std::nullopt;
    // Expectation-maximisation on y = ln x, from the fit of the values.
    // E: a censored record's y is normal beyond ln c, of mean m + s lambda
    // and variance s^2 (1 + a lambda - lambda^2), where a = (ln c - m) / s
    // and lambda = phi(a) / (1 - Phi(a)). M: m and s^2 are the mean and the
    // mean square deviation of the observed and expected y.
    const double n = static_cast<double>(values.size() + censored.size());
    double m = std::log(fit.median);
    double s = fit.dispersion;
    // The limit only bounds the loop, which normally ends once settled; on reaching it, the last m
    // and s are taken as the result.
    for (int iteration = 0; iteration < 100000; ++iteration) {
        double sum = 0, sum_squares = 0;
        for (double x : values) {
            sum += std::log(x);
            sum_squares += std::log(x) * std::log(x);
        }
        for (double c : censored) {
            // With m = 0, s = 1 and c = 1: a = 0, tail = 0.5, density = 0.399, so lambda = 0.798.
            // The record then counts as y = 0.798 with variance 1 - 0.637 = 0.363.
            const double a = (std::log(c) - m) / s;
            // This is 1 - Phi(a). Through erfc it keeps its accuracy for large a, where
            // subtracting Phi(a) from 1 would round to 0.
            const double tail = 0.5 * std::erfc(a / std::sqrt(2.0));
            const double density = std::exp(-0.5 * a * a) / std::sqrt(2 * M_PI);
            // Far in the tail lambda tends to a; the ratio underflows first.
            const double lambda = tail > 0 ? density / tail : a;
            const double mean = m + s * lambda;
            const double variance = s * s * (1 + a * lambda - lambda * lambda);
            sum += mean;
            // The expected square of y is its variance plus its squared mean. Without the variance
            // the censored records would count as known points and the dispersion would come out
            // too small.
            sum_squares += variance + mean * mean;
        }
        const double next_m = sum / n;
        // Rounding can leave the difference slightly below 0; the floor keeps the square root from
        // giving NaN.
        const double next_s = std::sqrt(std::max(sum_squares / n - next_m * next_m, 0.0));
        // Must be tested before m and s are overwritten. The 1 in the tolerance of m lets it
        // settle near 0, that is, for a median near 1; the tolerance of s is purely relative.
        const bool settled = std::fabs(next_m - m) <= 1e-13 * (1 + std::fabs(m)) && std::fabs(next_s - s) <= 1e-13 * s;
        m = next_m;
        s = next_s;
        if (settled) break;
    }
    fit.count = static_cast<int>(values.size() + censored.size());
    fit.median = std::exp(m);
    fit.dispersion = s;
    return fit;
}

// One value that is zero, negative or not finite voids the whole set; it is not dropped, as that
// would shift the median unnoticed. An empty list passes the check and gives a fit of count 0.
std::optional<LognormalFit> lognormal_statistics(const std::vector<double>& values) {
    if (!std::all_of(values.begin(), values.end(), positive_finite)) return std::nullopt;
    return fit_lognormal(values);
}

// Takes its own copy to sort. `records` also counts those that did not collapse, so the last
// fraction may stay below 1. Intensities 0.4, 0.2 and 0.4 of 5 records give the points (0.2, 0.2)
// and (0.4, 0.6).
std::vector<FractionPoint> collapse_fractions(std::vector<double> intensities, int records) {
    std::sort(intensities.begin(), intensities.end());
    std::vector<FractionPoint> points;
    for (std::size_t i = 0; i < intensities.size(); ++i) {
        // Ties make one point, counting every record at that intensity.
        if (i + 1 < intensities.size() && intensities[i + 1] == intensities[i]) continue;
        // In sorted order, i + 1 values lie at or below this one.
        points.push_back({intensities[i], static_cast<double>(i + 1) / records});
    }
    return points;
}

// Splits the records by outcome, then fits and counts. An intensity that is not positive and
// finite stays out of the fit, but its collapse still counts in the fractions.
DeckFit fit_deck(const DeckFragility& deck) {
    DeckFit f;
    for (const RecordCollapse& r : deck.records) {
        if (r.outcome == "no_collapse") {
            // For a record without collapse, collapse_value serves as the bound it is censored at.
            // Without a usable bound the record joins neither list, yet still counts among the
            // records of the fractions.
            if (positive_finite(r.collapse_value)) f.censored.push_back(r.collapse_value);
            continue;
        }
        f.collapsed.push_back(r.collapse_value);
        if (positive_finite(r.collapse_value)) f.fitted.push_back(r.collapse_value);
    }
    f.fit = fit_censored_lognormal(f.fitted, f.censored);
    f.fractions = collapse_fractions(f.collapsed, static_cast<int>(deck.records.size()));
    return f;
}

void write_ida_summary(const std::string& out_dir, const std::string& measure, double limit, double mce_intensity,
                       const std::vector<DeckFragility>& decks) {
    std::string fragility_csv =
        "deck,measure,records,collapsed,censored,median,dispersion,mce_intensity,collapse_margin_ratio\n";
    std::string points_csv =
        "deck,record,outcome,collapse_intensity,collapse_bound,collapse_reason,fraction_collapsed\n";
    json summary;
    summary["campaign"] = "ida";
    summary["measure"] = measure;
    summary["collapse_drift_ratio"] = limit;
    // An intensity of 0 or below stands for none given: null here, and an empty field in the CSV.
    summary["mce_intensity"] = mce_intensity > 0 ? json(mce_intensity) : json(nullptr);
    summary["fit"] =
        "lognormal by maximum likelihood on the records' collapse intensities: when every record collapsed, median "
        "= exp(mean of ln x) and dispersion = sqrt(sum (ln x - mean)^2 / N); a record without collapse counts as "
        "censored at the highest intensity it stood (its collapse intensity lies above it); fractions: of all "
        "records, those collapsed at or below each intensity";
    json deck_list = json::array();

    for (const DeckFragility& deck : decks) {
        // 1. The collapse intensities and the fit.
        const DeckFit f = fit_deck(deck);
        const std::vector<double>& collapsed = f.collapsed;
        const std::vector<double>& fitted = f.fitted;
        const std::vector<double>& censored = f.censored;
        const std::optional<LognormalFit>& fit = f.fit;
        const std::vector<FractionPoint>& fractions = f.fractions;
        const int records = static_cast<int>(deck.records.size());
        const bool has_fit = f.has_fit();
        // Lists the collapsed records that fit_deck kept out of the fit, which explains why
        // `collapsed` can exceed the number of values fitted.
        json excluded = json::array();
        for (const RecordCollapse& r : deck.records)
            if (r.outcome != "no_collapse" && !positive_finite(r.collapse_value))
                excluded.push_back({{"record", r.record},
                                    {"why", "collapsed at every intensity run, the lowest " +
                                                shortest(r.collapse_bound)}});
        // The zeros are mere fillers; has_fit and has_margin guard every place where these numbers
        // are written.
        const double median = has_fit ? fit->median : 0;
        const double dispersion = has_fit ? fit->dispersion : 0;
        const bool has_margin = has_fit && mce_intensity > 0;
        const double margin = has_margin ? median / mce_intensity : 0;

        // 2. fragility.csv: the fit of the deck.
        fragility_csv += csv_field(deck.deck) + "," + measure + "," + std::to_string(records) + "," +
                         std::to_string(collapsed.size()) + "," + std::to_string(censored.size()) + "," +
                         (has_fit ? shortest(median) : "") + "," + (has_fit ? shortest(dispersion) : "") + "," +
                         (mce_intensity > 0 ? shortest(mce_intensity) : "") + "," +
                         (has_margin ? shortest(margin) : "") + "\n";

        // 3. collapse_intensities.csv: the records in order of collapse
        //    intensity, those without collapse last.
        std::vector<const RecordCollapse*> order;
        // The pointers refer into deck.records, which stays unchanged while they are in use.
        for (const RecordCollapse& r : deck.records) order.push_back(&r);
        // A stable sort keeps ties, and the records without collapse, in the order given.
        std::stable_sort(order.begin(), order.end(), [](const RecordCollapse* a, const RecordCollapse* b) {
            const bool a_none = a->outcome == "no_collapse";
            const bool b_none = b->outcome == "no_collapse";
            if (a_none != b_none) return b_none;
            // Two records without collapse compare as equal, as the sort requires of its ordering.
            return !a_none && a->collapse_value < b->collapse_value;
        });
        json record_list = json::array();
        for (const RecordCollapse* r : order) {
            const bool none = r->outcome == "no_collapse";
            double fraction = 0;
            // The points ascend, so the last one at or below the record's intensity wins. Tied
            // records thus share the same fraction.
            for (const FractionPoint& p : fractions)
                if (!none && p.intensity <= r->collapse_value) fraction = p.fraction;
            points_csv += csv_field(deck.deck) + "," + csv_field(r->record) + "," + r->outcome + "," +
                          (none ? "" : shortest(r->collapse_value)) + "," + (none ? "" : shortest(r->collapse_bound)) +
                          "," + csv_field(r->reason) + "," + (none ? "" : shortest(fraction)) + "\n";
            record_list.push_back({{"record", r->record},
                                   {"outcome", r->outcome},
                                   {"collapse_intensity", none ? json(nullptr) : json(r->collapse_value)},
                                   {"collapse_bound", none ? json(nullptr) : json(r->collapse_bound)},
                                   {"collapse_reason", none ? json(nullptr) : json(r->reason)},
                                   {"runs", r->runs},
                                   {"highest_intensity", r->highest}});
        }

        // 4. summary.json: all of it.
        json fraction_list = json::array();
        for (const FractionPoint& p : fractions)
            fraction_list.push_back({{"intensity", p.intensity}, {"fraction_collapsed", p.fraction}});
        json entry;
        entry["deck"] = deck.deck;
        entry["records"] = records;
        entry["collapsed"] = collapsed.size();
        entry["censored"] = censored.size();
        entry["median"] = has_fit ? json(median) : json(nullptr);
        entry["dispersion"] = has_fit ? json(dispersion) : json(nullptr);
        // The key no_fit appears only for a deck without a fit, and tells an empty set of values
        // from one that is too uniform.
        if (!has_fit)
            entry["no_fit"] = fitted.empty() ? "no collapse intensity above 0 to fit"
                                             : "fewer than two different collapse intensities beside records "
                                               "without collapse: the likelihood has no maximum";
        entry["collapse_margin_ratio"] = has_margin ? json(margin) : json(nullptr);
        entry["excluded_from_fit"] = excluded;
        entry["fractions"] = fraction_list;
        entry["record_collapses"] = record_list;
        deck_list.push_back(entry);
    }
    summary["decks"] = deck_list;

    write_file(out_dir, "fragility.csv", fragility_csv);
    write_file(out_dir, "collapse_intensities.csv", points_csv);
    write_file(out_dir, "summary.json", json_text(summary));
}

// Writes one CSV row per stripe and demand, repeating the stripe's columns in each. Every stripe
// needs a list in `demands` for each entry of `names`, as the two are read by the same index.
void write_stripes_summary(const std::string& out_dir, const std::string& measure,
                           const std::vector<StripeRuns>& stripes) {
    std::string csv = "deck,measure,value,runs,collapses,fraction_collapsed,edp,count,median,dispersion\n";
    json summary;
    summary["campaign"] = "stripes";
    summary["measure"] = measure;
    summary["statistics"] =
        "over the runs without collapse at each intensity: median = exp(mean of ln x), dispersion = sqrt(sum (ln x "
        "- mean)^2 / N); null where a value is zero or there is none";
    json list = json::array();
    for (const StripeRuns& s : stripes) {
        // A stripe without runs gets the fraction 0, which avoids dividing by zero.
        const double fraction = s.runs > 0 ? static_cast<double>(s.collapses) / s.runs : 0;
        const std::string head = csv_field(s.deck) + "," + measure + "," + shortest(s.value) + "," +
                                 std::to_string(s.runs) + "," + std::to_string(s.collapses) + "," +
                                 shortest(fraction) + ",";
        // Made an object from the start, so that a stripe without demands is written as {} and not
        // as null.
        json demands = json::object();
        for (std::size_t c = 0; c < s.names.size(); ++c) {
            const std::vector<double>& values = s.demands[c];
            // The empty list is caught here because lognormal_statistics would return a fit for
            // it, and its numbers would be written as if they were results.
            const std::optional<LognormalFit> statistics =
                values.empty() ? std::nullopt : lognormal_statistics(values);
            const bool defined = statistics.has_value();
            const LognormalFit fit = statistics.value_or(LognormalFit{});
            csv += head + csv_field(s.names[c]) + "," + std::to_string(values.size()) + "," +
                   (defined ? shortest(fit.median) : "") + "," + (defined ? shortest(fit.dispersion) : "") + "\n";
            demands[s.names[c]] = {{"count", values.size()},
                                   {"median", defined ? json(fit.median) : json(nullptr)},
                                   {"dispersion", defined ? json(fit.dispersion) : json(nullptr)}};
        }
        list.push_back({{"deck", s.deck},
                        {"value", s.value},
                        {"runs", s.runs},
                        {"collapses", s.collapses},
                        {"fraction_collapsed", fraction},
                        {"demands", demands}});
    }
    summary["stripes"] = list;
    write_file(out_dir, "stripes.csv", csv);
    write_file(out_dir, "summary.json", json_text(summary));
}

}  // namespace shearsim
