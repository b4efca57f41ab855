// The equilibrium integrator: the Newmark family with Newton-Raphson
// iterations at every step, so that every story's shear stays on its rules'
// curves and the equations of motion hold at every computed point.
#pragma once

#include <functional>
#include <string>

#include "common/option_names.h"
#include "integrators/analysis.h"
#include "integrators/energy_balance.h"
#include "model/damping_form.h"

namespace shearsim {

struct EquilibriumSettings {
    double gamma = 0.5;
    double beta = 1.0 / 6.0;  // linear acceleration; 1/4 is constant average acceleration
    DampingChoice damping;
    int substeps = 0;          // per record interval; 0: chosen from the periods
    double tolerance = 1e-10;  // largest residual force over the step's force scale
    int max_iterations = 30;
    int max_halvings = 6;      // a step that does not converge is retried in 2, 4, ... 64 pieces
    Caller caller = Caller::command_line;  // how a message names the damping option
    // Asked after every computed point; the first time it answers true, the
    // energy balance of that point is kept (EquilibriumReport::before_collapse).
    std::function<bool()> collapsed;
};

struct EquilibriumReport {
    int substeps = 0;              // per record interval
    bool substeps_chosen = false;  // chosen by the integrator, not given
    double time_step = 0;          // s
    std::string damping;           // the form, as summaries name it
    double damping_a0 = 0;         // rayleigh: the coefficients of M and K0
    double damping_a1 = 0;
    double largest_residual = 0;  // the largest residual force of a computed point
    double peak_shear = 0;        // the largest story shear of a computed point
    int retried_steps = 0;        // steps that were halved to converge
    long long event_splits = 0;   // steps split where a spring changed branch
    long long iterations = 0;     // Newton iterations in all
    double beta = 0;              // Newmark's beta of the run
    double beta_asked = 0;        // the one asked for, which the run may not take
    std::string beta_change;      // why beta is not the one asked; empty when it is
    EnergyBalance energy;         // at the end of the run, or where it stopped
    bool collapse_seen = false;   // settings.collapsed answered true, and the run went on
    EnergyBalance before_collapse;  // the balance at that point
};

// The sub-steps per record interval the integrator chooses at most: a cap
// on the cost of one analysis of a study.
constexpr int most_chosen_substeps = 256;

// The longest step, as a fraction of the period of a mode, at which Newmark's
// method with gamma 1/2 and this beta stays stable: 1 / (pi sqrt(1 - 4 beta)),
// 0.551 for linear acceleration (beta 1/6); infinite from beta 1/4 on
// (constant average acceleration: stable at any step).
double stable_step_fraction(double beta);

// Beta as messages write it: 1/6, 1/4, else its decimal.
std::string beta_text(double beta);

// How the integrator steps through a record.
struct EquilibriumStepping {
    int substeps = 1;              // per record interval
    bool substeps_chosen = false;  // chosen here, not given
    double beta = 1.0 / 6.0;       // Newmark's beta of the run
    std::string beta_change;       // why beta is not the one asked; empty when it is
    std::string unstable;          // the beta and sub-steps given, kept, are unstable: the warning; else empty
};

// Sub-steps and beta for a run of the initial structure of s (after
// start_analysis: its periods and shapes) under a record of this interval,
// s. A yielding story only lowers the tangents, so no tangent structure
// has a period shorter than the initial one's.
//   substeps    the sub-steps given; 0 chooses them: 30 per period of each
//               mode while the modes taken carry less than 97% of the mass,
//               the longest first, and for beta below 1/4 at least
//               3 sqrt(3 (1 - 4 beta)) per shortest period (3 for beta 1/6,
//               a margin on its stability), at most most_chosen_substeps
//   beta        Newmark's beta asked for (gamma is 1/2)
//   beta_given  the caller asked for this beta, rather than taking the default
//   most_given  the most sub-steps a caller can give: no more are suggested
//   caller      how the messages name the options
// Beta below 1/4 is stable only for steps below stable_step_fraction of the
// shortest period. Where the chosen sub-steps cannot keep the margin, or the
// given ones are too few for stability and beta was not given, the run takes
// beta 1/4, and beta_change says why; where the caller gave both, they are
// kept and `unstable` warns.
EquilibriumStepping equilibrium_stepping(const RunState& s, double interval, int substeps, double beta,
                                         bool beta_given, int most_given, Caller caller);

// Runs the analysis from point 1 to point nstep, after start_analysis and
// with the record's sub-steps derived, handing every point to the observers.
// Ends the run (RunStopped) when a step does not converge after its halvings
// (status 3, StopCause::convergence), when the damping cannot be formed
// (StopCause::damping), or on an interrupt; `report` is filled as far as the
// run came.
void run_equilibrium(Analysis& a, const EquilibriumSettings& settings, EquilibriumReport& report);

}  // namespace shearsim
