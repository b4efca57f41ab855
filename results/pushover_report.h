// report.html of a pushover: one self-contained page with the curve, its
// peak, effective yield and ultimate points, and the summary's values, drawn
// with the run report's styles and its embedded uPlot.
#pragma once

#include <string>

#include "results/pushover_run.h"

namespace shearsim {

std::string pushover_report_html(const PushoverResult& result, const LoadedDeck& deck, const PushoverOptions& options);

}  // namespace shearsim
