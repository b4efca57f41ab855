// The step integrator: the linear-acceleration method in incremental form,
// with the effective stiffness inverted outright at every step.
#pragma once

#include "driver/run_state.h"

namespace shearsim {

// Advances the response from time point i to point i + 1, with the xk, xc
// and ak of step i in place: writes column i + 1 of every history and
// ddx0(i + 1). Ends the run (throws RunStopped) when the effective stiffness
// cannot be inverted; nothing of point i + 1 is written then.
void step(RunState& s, int i);

}  // namespace shearsim
