// The exact integrator. Every spring rule is piecewise linear in the drift,
// P-Delta is a linear term and the record is linear between its values, so
// between two events (a spring reaching a knee of its path, a story turning
// back onto a branch of another tangent, a collapse drift) the building is a
// linear system with constant matrices under a linear load. The integrator
// follows that system's solution from event to event, each event located on
// the solution itself: the response of the model, exact up to round-off, at
// any stiffness.
#pragma once

#include <string>

#include "common/option_names.h"
#include "integrators/analysis.h"
#include "integrators/equilibrium.h"

namespace shearsim {

struct ExactSettings {
    DampingChoice damping;
    // Drifts at which a story collapses, per story (m; +inf for none): the
    // run is handed a point exactly there, so that a collapse stops it on
    // the solution and not at the next record value.
    double collapse_up[nmax];
    double collapse_down[nmax];  // magnitudes
    Caller caller = Caller::command_line;

    ExactSettings();
};

struct ExactReport {
    std::string damping;      // the form, as summaries name it
    double damping_a0 = 0;    // rayleigh: the coefficients of M and K0
    double damping_a1 = 0;
    long long events = 0;          // changes of branch located between the record's values
    long long configurations = 0;  // distinct tangent structures met
    long long pieces = 0;          // stretches of constant matrices, events cut them
    long long cells = 0;           // series expansions of the solution
    long long ladders = 0;         // ladders of propagators built (stiff or often met tangents)
    long long turning_points = 0;  // points handed on between values where a response turns to a new peak
    EnergyBalance energy;
};

// Runs the analysis from point 1 to point nstep, after start_analysis,
// handing every record point, every event and every turning point that
// holds a new peak to the observers. Ends the run (RunStopped) when the
// damping cannot be formed (StopCause::damping), when the response is not
// finite, or on an interrupt; `report` is filled as far as the run came.
void run_exact(Analysis& a, const ExactSettings& settings, ExactReport& report);

}  // namespace shearsim
