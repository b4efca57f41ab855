// Warnings for values that are implausible in the units the program reads
// them in, where a value given in another unit (cm/s2 for g, cm for m,
// kg for t) most likely slipped in. Each is one line naming the value and
// the unit assumed, or empty when the value is plausible. They warn and do
// not refuse: an unusual building or study may still mean them.
#pragma once

#include <string>
#include <vector>

#include "integrators/energy_balance.h"
#include "results/demands.h"

namespace shearsim {

// The bounds beyond which a value is implausible.
constexpr double most_plausible_acceleration_g = 5;
constexpr double lowest_plausible_story_height = 1.5;   // m
constexpr double highest_plausible_story_height = 20;   // m
constexpr double shortest_plausible_period = 0.01;      // s
constexpr double longest_plausible_period = 20;         // s
constexpr double most_plausible_drift_ratio = 1;
constexpr double most_energy_balance_error = 1e-3;     // of the input energy

// A target acceleration in g above the bound; `what` names it ("the target
// PGA", "--pga").
std::string target_warning(const std::string& what, double target_g);

// The first of the story heights (m) outside the bounds, with how many are.
std::string story_heights_warning(const std::vector<double>& heights);

// A period asked for (s) outside the bounds; `what` names it ("the period of
// --sa"). A period of 0 (the spectrum's peak ground acceleration) is plausible.
std::string period_warning(const std::string& what, double period);

// The longest plausible first period of a building of n stories, s: 1.5 s
// a story (ten times the engineer's rule of thumb, 0.1 s a story), from 4 s
// for the lowest up to the bound of every period. Masses in kg with
// stiffnesses in kN/m make the periods 31.6 times too long, beyond it.
double longest_plausible_first_period(int n);

// The first period t1 (s) of a building of n stories outside the bounds,
// with what the deck's units would have to be for it.
std::string first_period_warning(double t1, int n);

// The largest peak story drift ratio above the bound (none without heights).
std::string drift_ratio_warning(const Demands& demands);

// An energy balance error above the bound (or one that cannot be formed,
// the energies not being finite): what it is, that the response has not
// converged, and what to do. Every integrator checks its balance with it.
//   energy   the balance before the collapse, or at the end of the run
//   remedy   what mends it with this integrator, to stand after "rerun
//            with" ("more sub-steps (--substeps 512 or more; 256 now)")
//   span     the part of the run the balance covers ("up to the collapse
//            at 5.2 s"); empty for the whole run
std::string energy_balance_warning(const EnergyBalance& energy, const std::string& remedy,
                                   const std::string& span = "");

}  // namespace shearsim
