/*
 * Reduces a run to its peak responses and formats them as CSV columns and as a text table.
 * PeakTracker reads the yield drifts once, at construction, and point() then updates running peaks
 * and energy from each point, using the drift and shear kept from the point before. demands()
 * derives from these what needs the final peaks: ductilities, drift ratios and the governing
 * story. The formatting functions work on that finished result alone, and an empty list of story
 * heights is their common sign that no drift ratios exist.
 */
#include "results/demands.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "results/value_text.h"

namespace shearsim {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The smallest yield drift among the story's active elements, or 0.
double first_yield_drift(const Elements& el, int s) {
    // Zero doubles as "nothing found yet", so the first usable dy is taken whatever its size.
    // Active yields of 0.02 and 0.005 m give 0.005; values that are zero, negative or not finite
    // are passed over, so an element without a usable yield drift cannot win.
    double smallest = 0;
    auto consider = [&smallest](bool active, double dy) {
        if (active && dy > 0 && std::isfinite(dy) && (smallest == 0 || dy < smallest)) smallest = dy;
    };
    consider(el.cbilin.flag[s] == 1, el.cbilin.dy[s]);
    consider(el.cslip.flag[s] == 1, el.cslip.dy[s]);
    consider(el.cdtri.flag[s] == 1, el.cdtri.dy[s]);
    // The imk spring yields at fy / k0 (its positive side).
    consider(el.cimk.flag[s] == 1, el.cimk.p[s].fy / el.cimk.p[s].k0);
    return smallest;
}

// Keeps |value| and its time when it is strictly larger: the first time a
// peak is reached is its time. A value that is not a number never is.
inline void keep_peak(double value, double time, double& peak, double& peak_time) {
    const double magnitude = std::fabs(value);
    // A quantity that stays at 0 throughout never passes this test and keeps its initial peak
    // time.
    if (magnitude > peak) {
        peak = magnitude;
        peak_time = time;
    }
}

// The elements of story s (from 0) with their yield drifts, in the order
// bilinear, slip, trilinear, imk, elastic.
std::vector<ElementDemands> story_elements(const Elements& el, int s) {
    // The ductility is 0 for now, because it needs the final peak drift; demands() fills it in.
    // Yield drifts are stored here unfiltered, unlike in first_yield_drift, so demands() has to
    // test them before dividing.
    std::vector<ElementDemands> elements;
    if (el.cbilin.flag[s] == 1) elements.push_back({"bilinear", el.cbilin.dy[s], 0});
    if (el.cslip.flag[s] == 1) elements.push_back({"slip", el.cslip.dy[s], 0});
    if (el.cdtri.flag[s] == 1) elements.push_back({"trilinear", el.cdtri.dy[s], 0});
    if (el.cimk.flag[s] == 1) elements.push_back({"imk", el.cimk.p[s].fy / el.cimk.p[s].k0, 0});
    if (el.elastic[s] != 0) elements.push_back({"elastic", 0, 0});
    return elements;
}

}  // namespace

const char* const deck_force_unit_note =
    "force unit: the deck's own, its mass unit x m/s2: kN when masses are in t and stiffnesses in kN/m";

const char* const ductility_definition =
    "ductility of a story: its peak drift / the smallest yield drift among its elements (the first to yield)";

const char* const element_ductility_definition =
    "ductility of an element: the story's peak drift / that element's own yield drift; none (null) for the "
    "elastic stiffness (elastic springs, and -P/h with P-Delta), which does not yield";

std::string force_unit_label(const std::string& force_unit) {
    return force_unit.empty() ? "force unit" : force_unit;
}

PeakTracker::PeakTracker(const Elements& el, int n, std::vector<double> story_heights)
    : last_drift_(static_cast<std::size_t>(n), 0.0), last_shear_(static_cast<std::size_t>(n), 0.0) {
    // The last drifts and shears start at zero, so the first energy increment is measured from a
    // structure at rest.
    d_.story_heights = std::move(story_heights);
    d_.stories.resize(static_cast<std::size_t>(n));
    d_.floors.resize(static_cast<std::size_t>(n));
    for (int s = 0; s < n; ++s) {
        d_.stories[s].yield_drift = first_yield_drift(el, s);
        d_.stories[s].elements = story_elements(el, s);
    }
}

void PeakTracker::point(const Point& p) {
    keep_peak(p.ddx0, p.time, d_.pga, d_.pga_time);
    for (int s = 0; s < p.n; ++s) {
        StoryDemands& story = d_.stories[s];
        keep_peak(p.disp[s], p.time, story.peak_drift, story.peak_drift_time);
        keep_peak(p.q[s], p.time, story.peak_shear, story.peak_shear_time);
        // The trapezoid between the previous point and this one, so it must come before the last
        // values are overwritten. Moving from 0 to 0.01 m while the shear rises from 0 to 100 adds
        // 0.5 * 100 * 0.01 = 0.5; moving back under positive shear subtracts, so elastic energy
        // that is returned cancels out.
        story.hysteretic_energy += 0.5 * (last_shear_[s] + p.q[s]) * (p.disp[s] - last_drift_[s]);
        last_drift_[s] = p.disp[s];
        last_shear_[s] = p.q[s];

        FloorDemands& floor = d_.floors[s];
        // The ground's acceleration is added before the magnitude is taken, since the two can
        // cancel or reinforce each other; velocity and displacement stay relative to the ground.
        keep_peak(p.ddx[s] + p.ddx0, p.time, floor.peak_acceleration, floor.peak_acceleration_time);
        keep_peak(p.dx[s], p.time, floor.peak_velocity, floor.peak_velocity_time);
        keep_peak(p.x[s], p.time, floor.peak_displacement, floor.peak_displacement_time);
    }
}

Demands PeakTracker::demands(bool complete) const {
    // Works on a copy, so the tracker can be asked more than once and can go on receiving points
    // afterwards.
    Demands d = d_;
    d.complete = complete;
    const int n = static_cast<int>(d.stories.size());
    const bool heights = !d.story_heights.empty();
    double building_height = 0;
    // Starting below 0 lets story 1 be chosen even when every measure is 0; the index after the
    // loop relies on a story having been chosen. On a tie the lower story stays.
    double largest = -1;
    for (int s = 0; s < n; ++s) {
        StoryDemands& story = d.stories[s];
        story.residual_drift = last_drift_[s];
        // A peak of 0.03 m over a first yield at 0.01 m gives 3. A yield drift of 0 means that
        // nothing yields, hence NaN rather than a division by zero.
        story.ductility = story.yield_drift > 0 ? story.peak_drift / story.yield_drift : not_a_number;
        for (ElementDemands& element : story.elements)
            element.ductility = element.yield_drift > 0 && std::isfinite(element.yield_drift)
                                    ? story.peak_drift / element.yield_drift
                                    : not_a_number;
        if (heights) {
            const double h = d.story_heights[s];
            building_height += h;
            story.peak_drift_ratio = story.peak_drift / h;
            story.residual_drift_ratio = story.residual_drift / h;
        } else {
            story.peak_drift_ratio = not_a_number;
            story.residual_drift_ratio = not_a_number;
        }
        // With heights the ratio decides, not the drift itself: 0.02 m over 4 m (0.005) loses to
        // 0.018 m over 3 m (0.006).
        const double measure = heights ? story.peak_drift_ratio : story.peak_drift;
        if (measure > largest) {
            largest = measure;
            d.max_drift_story = s + 1;
        }
    }
    d.max_drift_ratio = heights && n > 0 ? d.stories[d.max_drift_story - 1].peak_drift_ratio : not_a_number;
    // Uses the top floor's own peak over the summed heights. Adding up the story peaks would
    // overstate it whenever they occur at different times or in opposite directions.
    d.roof_drift_ratio =
        heights && n > 0 ? d.floors[n - 1].peak_displacement / building_height : not_a_number;
    return d;
}

std::vector<std::pair<std::string, double>> edp_columns(const Demands& d) {
    std::vector<std::pair<std::string, double>> columns;
    const int n = static_cast<int>(d.stories.size());
    // Floor 0 is the ground, so the floor accelerations that follow start at 1.
    columns.emplace_back("1-PFA-0-1", d.pga / gravity_m_s2);
    for (int k = 1; k <= n; ++k)
        columns.emplace_back("1-PFA-" + std::to_string(k) + "-1", d.floors[k - 1].peak_acceleration / gravity_m_s2);
    for (int k = 1; k <= n; ++k)
        columns.emplace_back("1-PFV-" + std::to_string(k) + "-1", d.floors[k - 1].peak_velocity);
    for (int k = 1; k <= n; ++k)
        columns.emplace_back("1-PFD-" + std::to_string(k) + "-1", d.floors[k - 1].peak_displacement);
    if (!d.story_heights.empty()) {
        for (int j = 1; j <= n; ++j)
            columns.emplace_back("1-PID-" + std::to_string(j) + "-1", d.stories[j - 1].peak_drift_ratio);
        // The residual ratio is signed in Demands; its magnitude is taken here, for the column
        // alone.
        for (int j = 1; j <= n; ++j)
            columns.emplace_back("1-RID-" + std::to_string(j) + "-1", std::fabs(d.stories[j - 1].residual_drift_ratio));
    }
    return columns;
}

std::string missing_edp_columns(const Demands& d) {
    if (!d.story_heights.empty()) return "";
    return "1-PID-j-1 and 1-RID-j-1 (peak and residual drift ratios) need story heights: give "
           "--story-height or --story-heights";
}

std::string edp_csv(const Demands& d, const std::string& stop_note) {
    std::string comment;
    if (!stop_note.empty()) {
        comment = "# " + stop_note;
        // A line end inside the note would push the rest of it out of the comment line, where it
        // would be read as the header.
        for (char& c : comment)
            if (c == '\n' || c == '\r') c = ' ';
        comment += '\n';
    }
    std::string header;
    std::string values;
    for (const auto& [name, value] : edp_columns(d)) {
        // An empty header marks the first column, so neither line begins with a comma. Both lines
        // grow in the same pass, which keeps each value under its name.
        if (!header.empty()) {
            header += ',';
            values += ',';
        }
        header += name;
        values += shortest(value);
    }
    return comment + header + "\n" + values + "\n";
}

std::string demands_table(const Demands& d, const std::string& no_heights) {
    const bool heights = !d.story_heights.empty();
    std::string table;
    char line[200];
    // The data and ground rows repeat these widths with numeric conversions, so a width changed
    // here must be changed there too.
    const char* format = "%5s  %14s  %11s  %9s  %12s  %13s\n";
    std::snprintf(line, sizeof line, format, "story", "peak drift", "drift ratio", "ductility", "peak shear",
                  "floor acc");
    table += line;
    const std::string shear_unit = "(" + force_unit_label(d.force_unit) + ")";
    std::snprintf(line, sizeof line, format, "", "(m)", "(m/m)", "(-)", shear_unit.c_str(), "(g)");
    table += line;
    // The index is a signed int because the loop ends by going below 0, which an unsigned one
    // cannot do.
    for (int s = static_cast<int>(d.stories.size()) - 1; s >= 0; --s) {
        const StoryDemands& story = d.stories[s];
        char ratio[32] = "-";
        if (heights) std::snprintf(ratio, sizeof ratio, "%.4g", story.peak_drift_ratio);
        char ductility[32] = "-";
        if (!std::isnan(story.ductility)) std::snprintf(ductility, sizeof ductility, "%.3g", story.ductility);
        std::snprintf(line, sizeof line, "%5d  %14.5g  %11s  %9s  %12.5g  %13.4f\n", s + 1, story.peak_drift,
                      ratio, ductility, story.peak_shear,
                      d.floors[s].peak_acceleration / gravity_m_s2);
        table += line;
    }
    std::snprintf(line, sizeof line, "%5s  %14s  %11s  %9s  %12s  %13.4f\n", "ground", "", "", "", "",
                  d.pga / gravity_m_s2);
    table += line;
    if (heights) {
        std::snprintf(line, sizeof line, "largest drift ratio %.4g in story %d; roof drift ratio %.4g\n",
                      d.max_drift_ratio, d.max_drift_story, d.roof_drift_ratio);
        table += line;
    } else if (!no_heights.empty()) {
        table += no_heights + "\n";
    }
    if (d.force_unit.empty()) table += std::string(deck_force_unit_note) + "\n";
    table += "ductility: peak drift / the smallest yield drift among the story's elements (the first to yield);\n"
             "  each element's own ductility is in summary.json and the report\n";
    if (!d.complete) table += "(the analysis stopped early: these are the demands up to the stop)\n";
    return table;
}

}  // namespace shearsim
