/*
 * Turns a finished run into one HTML string. Small values go into a JSON tree, the long series are
 * appended to the same JSON as hand-written text, and the whole is put into a page template with
 * its styles and scripts. Control runs from report_html through building_json and the append
 * functions to report_page_html, which takes the template and drawing script as arguments and so
 * serves other pages too. Nothing is kept between calls. The sampler must already hold the run's
 * points and, for the mode shapes, have had take_modes called.
 */
#include "results/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/utf8_text.h"
#include "records/ground_motion.h"
#include "records/spectrum.h"
#include "results/demands.h"
#include "results/demands_json.h"

namespace shearsim {

namespace {

using json = nlohmann::ordered_json;

// Plot data are written with a few significant digits: enough for a picture,
// and a 30-story page stays small. Values that are not numbers become null.
void append_number(std::string& out, double value, int digits) {
    // JSON has no spelling for NaN or infinity; the text snprintf gives for them would make the
    // whole data block unreadable to a JSON parser.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // At 7 digits, the most this file asks for, the longest text is like -1.234567e-308, 14
    // characters, so nothing is cut and length is the true count.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.*g", digits, value);
    out.append(text, static_cast<std::size_t>(length));
}

// The factor is applied before rounding, so `digits` counts the digits of the number written:
// 2.46913 with factor 0.5 and 4 digits gives 1.235. No values give [].
void append_array(std::string& out, const std::vector<double>& values, int digits, double factor = 1) {
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += ',';
        append_number(out, values[i] * factor, digits);
    }
    out += ']';
}

// {"NAME_A":[...],"NAME_B":[...]} of a reduced path.
void append_path(std::string& out, const PathReducer& path, const char* name_a, int digits_a, double factor_a,
                 const char* name_b, int digits_b, double factor_b) {
    std::vector<double> a, b;
    // Both vectors come back with the same length, the unfinished run and the last point included,
    // so entry i of one array pairs with entry i of the other and a stopped run is drawn to its
    // end.
    path.points(a, b);
    out += "{\"";
    out += name_a;
    out += "\":";
    append_array(out, a, digits_a, factor_a);
    out += ",\"";
    out += name_b;
    out += "\":";
    append_array(out, b, digits_b, factor_b);
    out += '}';
}


// The deck's first line: it usually says what the building is and its units.
std::string deck_heading(const std::string& path) {
    // Binary mode leaves line ends as they are on every platform; the carriage return of a CR LF
    // ending is then removed below.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A file that cannot be opened also ends here: the report gets an empty heading instead of
    // failing.
    if (!std::getline(in, line)) return "";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The limit counts bytes, not characters.
    if (line.size() > 160) line.resize(160);
    return line;
}

json building_json(const LoadedDeck& deck, const RunResult& result, const ReportSampler& samples) {
    const Deck& d = *deck.deck;
    const Elements& el = *deck.elements;
    json masses = json::array();
    json elements = json::array();
    for (int j = 1; j <= d.n; ++j) {
        // Stories count from 1 and the element arrays from 0, so story 1 is index 0. idx takes the
        // 1-based pair, here the diagonal of the mass matrix.
        const int s = j - 1;
        masses.push_back(d.xm[idx(j, j, nmax)]);
        json story = {{"story", j}};
        // Each kind of element is tested on its own, so one story can list several, and a kind it
        // lacks leaves no key. A flag equal to 1 is the same test that bilin and dtri make.
        if (el.cbilin.flag[s] == 1)
            story["bilinear"] = {{"k1", el.cbilin.k1[s]}, {"k2", el.cbilin.k2[s]}, {"dy", el.cbilin.dy[s]}};
        if (el.cslip.flag[s] == 1)
            story["slip"] = {{"k1", el.cslip.k1[s]}, {"k2", el.cslip.k2[s]}, {"dy", el.cslip.dy[s]}};
        if (el.cdtri.flag[s] == 1)
            story["trilinear"] = {{"k1", el.cdtri.k1[s]}, {"k2", el.cdtri.k2[s]}, {"k3", el.cdtri.k3[s]},
                                  {"dc", el.cdtri.dc[s]}, {"dy", el.cdtri.dy[s]}};
        if (el.cimk.flag[s] == 1) {
            const ImkParameters& p = el.cimk.p[s];
            story["imk"] = {{"k0", p.k0}, {"fy", p.fy}, {"dp", p.dp}, {"dpc", p.dpc}, {"du", p.du}};
        }
        // This value has no flag: zero counts as absent.
        if (el.elastic[s] != 0) story["elastic"] = el.elastic[s];
        elements.push_back(story);
    }
    json periods = json::array();
    for (double t : result.periods) periods.push_back(number_or_null(t));
    json modes = json::array();
    // take_modes fills shapes and periods together, at most three of each, so m is valid in both.
    // Without that call the array stays empty, while the periods above come from the result and
    // are still written.
    for (std::size_t m = 0; m < samples.shapes().size(); ++m) {
        json shape = json::array();
        for (double v : samples.shapes()[m]) shape.push_back(number_or_null(v));
        modes.push_back({{"period", number_or_null(samples.periods()[m])}, {"shape", shape}});
    }
    // Stays null when the demands carry no story heights.
    json heights = json(nullptr);
    if (!result.demands.story_heights.empty()) heights = result.demands.story_heights;
    // ordered_json keeps the keys in the order listed here. Without a force unit the mass unit is
    // a generic word too, and units_declared is false.
    return {{"stories", d.n},
            {"masses", masses},
            {"damping", d.idamp == 0 ? json{{"form", "ratio"}, {"ratio", d.h}} : json{{"form", "matrix"}}},
            {"heights", heights},
            {"p_delta", deck.p_delta},
            {"force_unit", force_unit_label(deck.force_unit)},
            {"mass_unit", deck.force_unit.empty() ? std::string("mass unit") : deck.mass_unit},
            {"units_declared", !deck.force_unit.empty()},
            {"elements", elements},
            {"periods", periods},
            {"modes", modes}};
}


// The story whose loop the page shows first: the largest ductility, else
// the largest peak drift.
int first_loop_story(const Demands& d) {
    int best = 1;
    double best_ductility = -1, best_drift = -1;
    // The strict comparison keeps the lowest story on a tie, and stories whose ductility is not
    // finite are passed over: NaN, 1.8, 2.4, 2.4 gives story 3.
    for (std::size_t s = 0; s < d.stories.size(); ++s) {
        const double mu = d.stories[s].ductility;
        if (std::isfinite(mu) && mu > best_ductility) best_ductility = mu, best = static_cast<int>(s) + 1;
    }
    // Still -1 when no story has a finite ductility, as with an empty list; the choice then falls
    // to drift.
    if (best_ductility >= 0) return best;
    // A drift that is NaN fails the comparison and is passed over. With no stories the answer
    // stays 1.
    for (std::size_t s = 0; s < d.stories.size(); ++s)
        if (d.stories[s].peak_drift > best_drift) best_drift = d.stories[s].peak_drift, best = static_cast<int>(s) + 1;
    return best;
}

// JSON inside a script element: '<' is written as an escape, so that no
// text of an input (a path, a heading) can close the element.
std::string script_safe(const std::string& text) {
    // In JSON a '<' can stand only inside a string, where the escape reads back as the same
    // character, so the parsed data do not change. This must run on the finished JSON: done
    // earlier, the library would escape the backslash itself.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// Puts `text` in place of `marker`, searching from `from`; returns where the
// search for the next marker starts. The markers are taken in the order the
// page holds them, so no text put in (a path in the data) is searched.
std::size_t replace_marker(std::string& page, std::size_t from, std::string_view marker, std::string_view text) {
    const std::size_t at = page.find(marker, from);
    // Also reached when the template holds the markers in another order, since a marker before
    // `from` is not found.
    if (at == std::string::npos) throw std::logic_error("report page: marker missing");
    page.replace(at, marker.size(), text);
    // A marker at 100 replaced by 20 characters makes the next search start at 120, just past the
    // inserted text.
    return at + text.size();
}

}  // namespace

std::string report_html(const LoadedDeck& deck, const LoadedRecord& record, const RunOptions& options,
                        const RunResult& result, const ReportSampler& samples) {
    // 1. What ran, its intensity and how it ended.
    // The record as the analysis took it, scaled, for its spectrum.
    const GroundMotion motion = scaled(record.motion, result.scale);
    // NAN stands for no known first period; the isfinite tests below then leave out what depends
    // on it.
    const double t1 = result.periods.empty() ? NAN : result.periods.front();
    const bool exact = options.integrator == IntegratorKind::exact;
    // For the classic integrator this refers to the equilibrium result, but the energy entry below
    // is then null, so these values are not written.
    const EnergyBalance& energy = exact ? result.exact.energy : result.equilibrium.energy;
    // Entries that do not apply to this run, such as the target when scaling by a plain factor or
    // the collapse when there was none, are null, so their keys are still present.
    json title = {{"program", std::string("shearsim ") + program_version()},
                  {"deck", utf8_text(deck.path)},
                  {"deck_sha256", deck.sha256},
                  {"heading", utf8_text(deck.model ? deck.title : deck_heading(deck.path))},
                  {"record", utf8_text(motion.path)},
                  {"record_sha256", record.sha256},
                  {"format", format_name(motion.format)},
                  {"units", unit_name(motion.units)},
                  {"interval", motion.interval},
                  {"points", motion.values.size()},
                  {"measure", measure_name(options.scaling)},
                  {"target", options.scaling.kind == Scaling::Kind::factor ? json(nullptr)
                                                                           : json(options.scaling.value)},
                  {"scale", result.scale},
                  {"pga_g", result.pga_g},
                  {"t1", number_or_null(t1)},
                  {"substeps", result.substeps},
                  {"integrator", integrator_name(options.integrator)},
                  {"beta", options.integrator == IntegratorKind::equilibrium ? json(beta_text(result.equilibrium.beta))
                                                                             : json(nullptr)},
                  {"damping", exact ? result.exact.damping : result.equilibrium.damping},
                  {"energy", options.integrator != IntegratorKind::classic
                                 ? json{{"input", energy.input},
                                        {"kinetic", energy.kinetic},
                                        {"damping", energy.damping},
                                        {"strain", energy.strain},
                                        {"hysteretic", energy.hysteretic},
                                        {"error", energy.error}}
                                 : json(nullptr)},
                  {"free_vibration", options.free_vibration},
                  {"status", result.status},
                  {"message", utf8_text(result.message)},
                  {"explanation", utf8_text(result.explanation)},
                  {"points_done", result.points_done},
                  {"nstep", result.nstep},
                  {"time_reached", result.time_reached},
                  {"stopped_at_collapse", result.stopped_at_collapse},
                  {"collapse", result.collapse.collapsed
                                   ? json{{"story", result.collapse.story}, {"time", result.collapse.time},
                                          {"reason", utf8_text(result.collapse.reason)}}
                                   : json(nullptr)},
                  {"warnings", json::array()}};
    for (const std::string& warning : result.warnings) title["warnings"].push_back(utf8_text(warning));

    // 2. The 5%-damped spectrum over periods that take in the first period.
    std::vector<double> periods;
    std::vector<double> psa;
    // Without a usable interval or any points both vectors stay empty, and the spectrum is written
    // as two empty arrays.
    if (motion.interval > 0 && std::isfinite(motion.interval) && !motion.values.empty()) {
        // The range reaches 5 s or twice the first period, whichever is longer: 1.2 s gives 5, 3.2
        // s gives 6.4.
        const double longest = std::isfinite(t1) && t1 > 0 ? std::max(5.0, 2 * t1) : 5.0;
        periods = log_spaced_periods(0.02, longest, 140);
        for (const SpectrumRow& row : response_spectrum(motion, periods)) psa.push_back(row.psa_g);
        // Must come before `meta` is built, which copies the title. Without a usable first period
        // the key is absent, not null.
        if (std::isfinite(t1) && t1 > 0) title["psa_t1_g"] = pseudo_spectral_acceleration_g(motion, t1);
    }

    // 3. The data: small values through the JSON library, long series
    //    written compactly.
    json meta = {{"title", title},
                 {"building", building_json(deck, result, samples)},
                 {"demands", demands_json(result.demands)},
                 {"first_loop_story", first_loop_story(result.demands)}};
    // The outer brace stays open for the series appended below and is closed by the last "]}". The
    // replace handler puts a substitute character for invalid UTF-8, where the default would
    // throw.
    std::string data = "{\"meta\":" + meta.dump(-1, ' ', false, json::error_handler_t::replace);
    data += ",\"spectrum\":{\"period\":";
    append_array(data, periods, 5);
    data += ",\"psa\":";
    append_array(data, psa, 4);
    data += "},\"ground\":";
    // Time gets 7 digits so that neighbouring steps stay apart late in a record: with 4, 123.46
    // and 123.48 would both be 123.5. The acceleration goes from m/s^2 to g.
    append_path(data, samples.ground(), "t", 7, 1, "a", 4, 1 / gravity_m_s2);
    data += ",\"roof\":";
    append_path(data, samples.roof(), "t", 7, 1, "x", 4, 1);
    data += ",\"loops\":[";
    // The page's loops array counts from 0, so story j is entry j - 1.
    for (int j = 1; j <= samples.stories(); ++j) {
        if (j > 1) data += ',';
        append_path(data, samples.loop(j), "d", 4, 1, "q", 4, 1);
    }
    data += "]}";

    // 4. The page.
    return report_page_html(embedded::report_page(), data, embedded::report_script());
}

std::string report_page_html(std::string_view page_template, const std::string& data, std::string_view script) {
    std::string page(page_template);
    std::size_t at = 0;
    // These calls must follow the order of the markers in the template; each one searches only the
    // part after the text just put in.
    at = replace_marker(page, at, "/*UPLOT_CSS*/", embedded::uplot_css());
    at = replace_marker(page, at, "/*REPORT_CSS*/", embedded::report_style());
    at = replace_marker(page, at, "/*REPORT_DATA*/", script_safe(data));
    at = replace_marker(page, at, "/*UPLOT_JS*/", embedded::uplot_js());
    at = replace_marker(page, at, "/*HELPERS_JS*/", embedded::report_helpers());
    replace_marker(page, at, "/*REPORT_JS*/", script);
    return page;
}

double short_number(double value, int digits) {
    if (!std::isfinite(value)) return value;
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    // Reading the text back gives the double nearest to the short decimal: 0.123456 with 3 digits
    // becomes 0.123, which a shortest-form writer prints as just that.
    return std::strtod(text, nullptr);
}

}  // namespace shearsim
