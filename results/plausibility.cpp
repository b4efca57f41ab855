/*
 * Compares inputs and results with the header's bounds and answers with one line of text, or with
 * an empty string when there is nothing to warn of. NaN is treated differently from check to
 * check: targets, drift ratios and first periods let it pass in silence, while story heights,
 * requested periods and energy balances report it. That follows from how each comparison is
 * written, so turning one round changes which values are reported.
 */
#include "results/plausibility.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/number_text.h"
#include "records/ground_motion.h"

namespace shearsim {

namespace {

// Three significant digits: enough for a value that is off by a unit.
std::string three_digits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

}  // namespace

std::string target_warning(const std::string& what, double target_g) {
    if (!(target_g > most_plausible_acceleration_g)) return {};
    const std::string value = number_text(target_g);
    // The division by standard_gravity reads the value as cm/s2; a value in m/s2 is first
    // multiplied by 100 to bring it to cm/s2.
    return what + " " + value + " g is above " + number_text(most_plausible_acceleration_g) +
           " g: targets are read in g (" + value + " cm/s2 is " + three_digits(target_g / standard_gravity) +
           " g, " + value + " m/s2 is " + three_digits(target_g * 100 / standard_gravity) + " g)";
}

std::string story_heights_warning(const std::vector<double>& heights) {
    auto plausible = [](double h) {
        return h >= lowest_plausible_story_height && h <= highest_plausible_story_height;
    };
    int outside = 0;
    std::size_t first = heights.size();
    for (std::size_t j = 0; j < heights.size(); ++j) {
        if (plausible(heights[j])) continue;
        // The count before the increment is 0 only at the first height outside: 3, 350, 400 leaves
        // first = 1 and outside = 2, and the text names story 2.
        if (outside++ == 0) first = j;
    }
    if (outside == 0) return {};
    const double h = heights[first];
    std::string text = "the height of story " + std::to_string(first + 1) + ", " + number_text(h) +
                       " m, is outside " + number_text(lowest_plausible_story_height) + " to " +
                       number_text(highest_plausible_story_height) + " m: story heights are read in m";
    // Other units are suggested only for heights that are too large: 350 is shown as 3.5 m if it
    // was cm and 0.35 m if it was mm.
    if (h > highest_plausible_story_height)
        text += " (" + number_text(h) + " cm is " + number_text(h / 100) + " m, " + number_text(h) + " mm is " +
                number_text(h / 1000) + " m)";
    if (outside > 1) text += "; " + std::to_string(outside) + " stories' heights are outside";
    return text;
}

std::string period_warning(const std::string& what, double period) {
    if (period == 0 || (period >= shortest_plausible_period && period <= longest_plausible_period)) return {};
    return what + " " + number_text(period) + " s is outside " + number_text(shortest_plausible_period) + " to " +
           number_text(longest_plausible_period) + " s: periods are read in s";
}

double longest_plausible_first_period(int n) {
    // One story gives 1.5, raised to 4 s; 5 stories give 7.5 s; 14 give 21, cut to 20 s.
    return std::clamp(1.5 * n, 4.0, longest_plausible_period);
}

std::string first_period_warning(double t1, int n) {
    const double longest = longest_plausible_first_period(n);
    if (!std::isfinite(t1) || (t1 >= shortest_plausible_period && t1 <= longest)) return {};
    std::string text = "the first period of the building, T1 = " + three_digits(t1) + " s, is ";
    // A period can be too long for this building yet below the general bound: 6 s with 2 stories
    // exceeds 4 s but not 20 s. Beyond 20 s or below 0.01 s the general bounds are quoted instead.
    if (t1 > longest && t1 <= longest_plausible_period)
        text += "long for " + std::to_string(n) + (n == 1 ? " story" : " stories") + " (above " +
                three_digits(longest) + " s: a first period is rarely above 1.5 s a story)";
    else
        text += "outside " + number_text(shortest_plausible_period) + " to " +
                number_text(longest_plausible_period) + " s";
    text += ": the masses and stiffnesses must be in matching units (t with kN/m, kg with N/m)";
    // A period goes with sqrt(mass / stiffness). Masses in kg are numbers 1000 times those in t,
    // and sqrt(1000) is 31.6.
    if (t1 > longest)
        text += "; masses in kg with stiffnesses in kN/m make every period 31.6 times too long";
    else
        text += "; stiffnesses in kN/mm with masses in t make every period 31.6 times too short";
    return text;
}

std::string drift_ratio_warning(const Demands& demands) {
    const double ratio = demands.max_drift_ratio;
    // Stories count from 1 here, so a number below 1 must return before the subtraction, which
    // would wrap round to a huge index.
    if (!(ratio > most_plausible_drift_ratio) || demands.max_drift_story < 1) return {};
    const std::size_t j = static_cast<std::size_t>(demands.max_drift_story - 1);
    // NaN stands in for a height that the list does not hold, instead of a read past its end.
    const double height = j < demands.story_heights.size() ? demands.story_heights[j] : NAN;
    return "the peak drift ratio of story " + std::to_string(demands.max_drift_story) + " is " + three_digits(ratio) +
           ", above " + number_text(most_plausible_drift_ratio) + ": its peak drift, " +
           three_digits(demands.stories[j].peak_drift) + " m, exceeds its height, " + number_text(height) +
           " m (drifts are in m and story heights are read in m); check the units of the deck and the record, "
           "or the building has collapsed";
}

std::string energy_balance_warning(const EnergyBalance& energy, const std::string& remedy, const std::string& span) {
    const double error = energy.error;
    if (error <= most_energy_balance_error) return {};
    const std::string balance = span.empty() ? "the energy balance" : "the energy balance (" + span + ")";
    std::string text;
    // Below 1 the error is written as a percentage, from 1 on as a multiple: 0.05 gives "5% of",
    // 3.2 gives "3.2 times".
    if (!std::isfinite(error))
        text = balance + " cannot be formed, its energies not being finite";
    else
        text = balance + " is off by " +
               (error < 1 ? three_digits(100 * error) + "% of" : three_digits(error) + " times") +
               " the input energy (input " + three_digits(energy.input) + ", kinetic + damping + strain + hysteretic " +
               three_digits(energy.kinetic + energy.damping + energy.strain + energy.hysteretic) + "), above " +
               number_text(100 * most_energy_balance_error) + "%";
    return text + "; the response has not converged and its demands are not to be trusted: rerun with " + remedy;
}

}  // namespace shearsim
