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

// A page of the report family: `page_template` (a template holding the
// markers of page.html) filled with uPlot, the shared styles and helpers,
// `data` (JSON, made safe inside a script element) and `script`, the page's
// own drawing code. Throws std::logic_error when a marker is missing.
std::string report_page_html(std::string_view page_template, const std::string& data, std::string_view script);

// `value` rounded to `digits` significant digits, for plot data that the
// JSON library then writes in short form; not finite stays as it is.
double short_number(double value, int digits);

// The parts the page is assembled from, embedded at build time.
namespace embedded {
std::string_view uplot_js();
std::string_view uplot_css();
std::string_view report_page();    // results/report/page.html
std::string_view report_script();  // results/report/page.js
std::string_view report_style();   // results/report/page.css
std::string_view report_helpers(); // results/report/helpers.js: shared by every page
std::string_view study_page();     // results/report/study.html
std::string_view study_script();   // results/report/study.js
std::string_view pushover_page();    // results/report/pushover.html
std::string_view pushover_script();  // results/report/pushover.js
}  // namespace embedded

}  // namespace shearsim
