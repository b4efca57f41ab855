// The equilibrium integrator: the Newmark family with Newton-Raphson
// iterations at every step, so that every story's shear stays on its rules'
// curves and the equations of motion hold at every computed point.
#pragma once

#include <string>

#include "common/option_names.h"
#include "integrators/analysis.h"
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
};

// Energies at the end of the run, in the deck's force unit times m, relative
// to the ground: the input of the ground motion, the kinetic energy, what
// the damping dissipated, the strain energy the springs would give back on
// elastic unloading, and what they dissipated in their loops.
struct EnergyBalance {
    double input = 0;
    double kinetic = 0;
    double damping = 0;
    double strain = 0;
    double hysteretic = 0;
    double error = 0;  // |input - (kinetic + damping + strain + hysteretic)| / |input|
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
    EnergyBalance energy;
};

// Sub-steps per record interval for the initial structure of s (after
// start_analysis: its periods and shapes) and a record interval, s: enough
// steps per period of every mode that carries a share of the mass for peaks
// within a small fraction of the converged ones, and per shortest period for
// the linear-acceleration method (beta below 1/4) to stay stable.
int equilibrium_substeps(const RunState& s, double interval, double beta);

// Runs the analysis from point 1 to point nstep, after start_analysis and
// with the record's sub-steps derived, handing every point to the observers.
// Ends the run (RunStopped) when a step does not converge after its halvings
// (status 3, StopCause::convergence), when the damping cannot be formed
// (StopCause::damping), or on an interrupt; `report` is filled as far as the
// run came.
void run_equilibrium(Analysis& a, const EquilibriumSettings& settings, EquilibriumReport& report);

}  // namespace shearsim
