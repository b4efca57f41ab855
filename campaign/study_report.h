// report.html of a campaign: the study on one page, drawn by the uPlot
// script embedded in it, as the report of one analysis is. For an IDA: every
// record's IDA curve with the 16, 50 and 84% fractiles, the collapse
// fragility and a table of the records; for stripes: the demand profiles at
// each intensity and the fraction of collapses.
#pragma once

#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/fragility.h"

namespace shearsim {

// One record's IDA curve as the page draws it, in increasing intensity.
struct IdaCurvePoints {
    std::vector<double> value;        // intensity
    std::vector<double> drift_ratio;  // largest peak story drift ratio
    std::vector<bool> collapse;
    double scale_per_value = 0;       // the record's scale factor per unit intensity; 0 when not one number
};

// The page of an IDA.
//   study   the plan and its decks
//   decks   per deck, each record's collapse, in record order
//   curves  per deck, each record's curve, in the same order
std::string ida_report_html(const Study& study, const std::vector<DeckFragility>& decks,
                            const std::vector<std::vector<IdaCurvePoints>>& curves);

// The page of stripes: `stripes` holds one stripe per deck and value, as
// write_stripes_summary takes them.
std::string stripes_report_html(const Study& study, const std::vector<StripeRuns>& stripes);

}  // namespace shearsim
