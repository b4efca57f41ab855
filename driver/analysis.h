// The set-up of one analysis, which every integrator starts from.
#pragma once

#include <string>

#include "integrators/analysis.h"

namespace shearsim {

// The set-up once the deck is in s.deck and el, and the record's increments
// are derived: sizes the histories, forms the stiffness of the initial
// structure, extracts its modes (om becomes the circular frequencies, tp the
// periods, phi the shapes of unit generalized mass) and returns the mode
// report. Ends the run (RunStopped) when the modal analysis fails.
std::string start_analysis(Analysis& a);

}  // namespace shearsim
