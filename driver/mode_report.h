// The mode report of the initial structure on standard error.
#pragma once

#include <string>

namespace shearsim {

// Turns the eigenvalues om(1..n) and shapes phi of the initial structure into
// periods tp, circular frequencies (om replaced by its square roots) and
// shapes of unit generalized mass, and returns the report: for each mode from
// n (the fundamental) down to 1, a line with the period, then one line per
// story from the top down with four blanks and the shape's component.
std::string mode_report(double* om, double* phi, const double* xm, double* tp, int n);

}  // namespace shearsim
