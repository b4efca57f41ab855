// The integrators side by side: which one runs an analysis, its settings and
// what it reports, and the one call that runs it.
#pragma once

#include "integrators/analysis.h"
#include "integrators/equilibrium.h"
#include "integrators/exact.h"

namespace shearsim {

// Which integrator runs the analysis: the one that keeps every spring on its
// curve and the forces in balance, the one that follows the closed-form
// solution from event to event, or the classic method bit for bit.
enum class IntegratorKind { equilibrium, classic, exact };

// The integrator's name as options, plans and summaries write it.
const char* integrator_name(IntegratorKind kind);

// The settings of the chosen integrator. The classic method has none of its
// own: its sub-steps are the record's, its constants those of run_state.h.
struct IntegratorSettings {
    IntegratorKind kind = IntegratorKind::equilibrium;
    EquilibriumSettings equilibrium;  // kind equilibrium
    ExactSettings exact;              // kind exact
};

// Runs the analysis from point 1 to point nstep with the integrator of
// settings.kind, after start_analysis and with the record's sub-steps
// derived, handing every point to the observers.
//
//   a            in: the analysis, set up; out: run as far as it came
//   settings     the kind, and the settings of that integrator
//   equilibrium  out: what the equilibrium integrator met (kind equilibrium)
//   exact        out: what the exact integrator met (kind exact)
//
// Ends the run (RunStopped) as the chosen integrator does (run_steps,
// run_equilibrium, run_exact), its report filled as far as the run came;
// the other report is not touched.
void run_integrator(Analysis& a, const IntegratorSettings& settings, EquilibriumReport& equilibrium,
                    ExactReport& exact);

}  // namespace shearsim
