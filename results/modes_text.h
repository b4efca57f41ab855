// "modes.txt": the periods and mass-normalised mode shapes of the initial
// structure, labelled, the longest period first.
#pragma once

#include <string>

namespace shearsim {

// The text of modes.txt from the set-up's results: tp the periods, om the
// circular frequencies and phi (leading dimension nmax) the shapes of unit
// generalized mass, in the method's order (om(1) the highest frequency).
// Numbers are written in the shortest form that reads back exactly.
std::string modes_text(const double* tp, const double* om, const double* phi, int n);

}  // namespace shearsim
