// What a finished campaign says as a whole: for an IDA, each record's
// collapse intensity, the lognormal collapse fragility and the margin; for
// stripes, each demand's median and dispersion at every intensity and the
// fraction of collapses.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shearsim {

// A lognormal fitted by maximum likelihood to values x_1..x_n > 0:
// median = exp(m), m the mean of ln x_i; dispersion = sqrt(sum (ln x_i - m)^2 / n),
// the likelihood's own estimate (divided by n, not n - 1).
struct LognormalFit {
    int count = 0;          // values fitted, censored ones included
    double median = 0;      // 0 when count is 0
    double dispersion = 0;  // 0 when count < 2
};

// Fits `values`; every value must be positive and finite (an empty list
// gives count 0).
LognormalFit fit_lognormal(const std::vector<double>& values);

// The lognormal fitted by maximum likelihood to collapse intensities
// `values` (> 0) and to records that did not collapse up to `censored` (> 0:
// their collapse intensity is only known to lie above it). The likelihood
// of a censored record is the probability 1 - Phi((ln c - m) / dispersion).
// Solved by expectation-maximisation from the fit of `values` alone; without
// censored records it is that fit. Needs two different values when some are
// censored (else the likelihood has no maximum): returns nothing then.
std::optional<LognormalFit> fit_censored_lognormal(const std::vector<double>& values,
                                                   const std::vector<double>& censored);

// The median and dispersion of `values` as fit_lognormal gives them, or
// nothing when a value is not positive and finite (no logarithm).
std::optional<LognormalFit> lognormal_statistics(const std::vector<double>& values);

// One point of the empirical fragility: the fraction of all records that
// collapsed at or below `intensity`.
struct FractionPoint {
    double intensity = 0;
    double fraction = 0;
};

// The counted fractions at each distinct collapse intensity, in increasing
// order: (number of collapse intensities <= x) / records. Records that never
// collapsed count in `records` only.
std::vector<FractionPoint> collapse_fractions(std::vector<double> intensities, int records);

// One record's curve, as the fragility reads it.
struct RecordCollapse {
    std::string record;
    std::string outcome;          // "converged", "run_limit", "no_collapse"
    double collapse_value = 0;    // the last intensity without collapse; meaningful unless no_collapse
    double collapse_bound = 0;    // the lowest intensity with collapse; 0 when none
    std::string reason;           // of the collapse at collapse_bound, in words; empty when none
    int runs = 0;
    double highest = 0;           // the highest intensity run
};

struct DeckFragility {
    std::string deck;
    std::vector<RecordCollapse> records;
};

// The collapse fragility of one deck: the records that collapsed (their
// collapse intensities, in record order), the fit and the counted fractions.
struct DeckFit {
    std::vector<double> collapsed;  // collapse intensities, those at 0 included
    std::vector<double> fitted;     // those above 0: the fit's values
    std::vector<double> censored;   // the highest intensity stood by each record without collapse
    std::optional<LognormalFit> fit;  // nothing when there is none (see fit_censored_lognormal)
    std::vector<FractionPoint> fractions;
    bool has_fit() const { return fit && fit->count > 0; }
};

// The fit of `deck`: records without collapse are censored at the highest
// intensity they stood; records that collapsed at every intensity run
// (collapse intensity 0) are counted but not fitted.
DeckFit fit_deck(const DeckFragility& deck);

// Writes fragility.csv, collapse_intensities.csv and summary.json of an
// IDA into `out_dir`.
//   measure        the intensity measure's name
//   limit          the plan's collapse drift ratio
//   mce_intensity  0, or the MCE intensity of the collapse margin ratio
void write_ida_summary(const std::string& out_dir, const std::string& measure, double limit, double mce_intensity,
                       const std::vector<DeckFragility>& decks);

// The demands of one stripe (one deck, one intensity) over its records.
struct StripeRuns {
    std::string deck;
    double value = 0;
    int runs = 0;
    int collapses = 0;
    std::vector<std::string> names;             // the EDP columns of the deck
    std::vector<std::vector<double>> demands;   // per column: the values of the runs that did not collapse
};

// Writes stripes.csv and summary.json of stripes into `out_dir`.
void write_stripes_summary(const std::string& out_dir, const std::string& measure,
                           const std::vector<StripeRuns>& stripes);

}  // namespace shearsim
