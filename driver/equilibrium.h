// The equilibrium integrator: the Newmark family with Newton-Raphson
// iterations at every step, so that every story's shear stays on its rules'
// curves and the equations of motion hold at every computed point.
#pragma once

#include <string>

#include "common/option_names.h"
#include "driver/analysis.h"
#include "driver/energy_balance.h"

namespace shearsim {

// How the damping matrix is formed.
enum class DampingForm {
    deck,      // as the deck gives it: its matrix, or C = 2h/w1 K_t of the committed tangent structure
    initial,   // C = 2h/w1 K0 of the initial structure, constant
    tangent,   // C = 2h/w1 K_t: w1 of the initial structure, K_t the committed tangent
    rayleigh,  // C = a0 M + a1 K0, the ratio h at two periods
};

struct DampingChoice {
    DampingForm form = DampingForm::deck;
    double ta = 0;  // rayleigh: the two periods, s; ta 0 stands for T1
    double tb = 0;
};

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

// Whether the damping of this choice follows the tangent structure.
bool damping_follows_tangents(const DampingChoice& choice, const Deck& deck);

// Reads a damping form as options and plans write it: deck, initial,
// tangent, or rayleigh:TA,TB (periods in s, either may be T1); false when
// the text is none of them.
bool parse_damping_form(const std::string& text, DampingChoice& choice);

// The name of a damping form as summaries and messages write it.
std::string damping_name(const DampingChoice& choice, const Deck& deck);

// Runs the analysis from point 1 to point nstep, after start_analysis and
// with the record's sub-steps derived, handing every point to the observers.
// Ends the run (RunStopped) when a step does not converge after its halvings
// (status 3, StopCause::convergence), when the damping cannot be formed
// (StopCause::damping), or on an interrupt; `report` is filled as far as the
// run came.
void run_equilibrium(Analysis& a, const EquilibriumSettings& settings, EquilibriumReport& report);

}  // namespace shearsim
