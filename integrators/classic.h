// The classic method's step loop: the step of step.h from every point to the
// next, with the step matrices of tangents met in recent steps taken as they
// were formed then.
#pragma once

#include "integrators/analysis.h"

namespace shearsim {

// The step loop from point 1 to point nstep, every point handed to the
// observers. Ends the run (RunStopped) on a numerical failure, a drift that
// is not finite, or an interrupt; points_done then tells how far it came.
void run_steps(Analysis& a);

}  // namespace shearsim
