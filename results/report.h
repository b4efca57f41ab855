// report.html: one page that tells what an analysis ran and what it found,
// with its plots drawn by the uPlot script embedded in it. It opens from
// disk with no network: the scripts, the styles and the data are inline.
#pragma once

#include <string>
#include <string_view>

#include "results/analysis_run.h"
#include "results/report_sampler.h"

namespace shearsim {

// The page of one analysis, in five sections: the title (inputs, scale and
// intensity, how the run ended), the building (stories, masses, elements,
// damping, periods and the first mode shapes), the ground motion (history
// and 5%-damped PSa spectrum with the first period marked), the demands
// (envelopes over the height and the table) and the histories (roof
// displacement, each story's shear-drift loop). A stopped run gives the same
// page up to where it stopped, and says so in red.
//
//   deck, record  the inputs as loaded
//   options       the run's options (scale, sub-steps, free vibration)
//   result        how the run ended, its periods and demands
//   samples       what the report's observer gathered during the run
std::string report_html(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& options,
                        const RunResult& result, const ReportSampler& samples);

// A self-contained page from `template_page`, which holds the markers
// /*UPLOT_CSS*/, /*REPORT_CSS*/, /*REPORT_DATA*/, /*UPLOT_JS*/ and
// /*REPORT_JS*/ in this order: uPlot's styles, the report's styles, `data`
// (JSON, written so that no text in it can close its script element),
// uPlot's script and `script`, the page's own.
std::string assemble_report(std::string_view template_page, std::string_view script, const std::string& data);

// The parts the pages are assembled from, embedded at build time.
namespace embedded {
std::string_view uplot_js();
std::string_view uplot_css();
std::string_view report_page();    // results/report/page.html
std::string_view report_script();  // results/report/page.js
std::string_view report_style();   // results/report/page.css
std::string_view pushover_page();    // results/report/pushover.html
std::string_view pushover_script();  // results/report/pushover.js
}  // namespace embedded

}  // namespace shearsim
