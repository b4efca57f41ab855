// Capacities, matrix storage and the run-stop signal shared by every subsystem.
#pragma once

#include <string>

namespace shearsim {

// Largest number of stories: the leading dimension of every square matrix and
// the length of every story vector.
constexpr int nmax = 30;

// Largest number of time points of a run, the leading zero of the record included.
constexpr int lmax = 100000;

// Offset of element (i, j), both counted from 1, in a matrix stored column by
// column with leading dimension ld. Story vectors hold entry j at offset j - 1.
constexpr int idx(int i, int j, int ld) { return (i - 1) + (j - 1) * ld; }

// What ended a run before its normal end, for the callers that explain it.
enum class StopCause {
    input,        // a file could not be opened, read or written, or holds a bad value
    modal,        // the modal analysis failed: the mass matrix is not positive definite
    inversion,    // the effective stiffness of a step is singular
    drift,        // a story drift is not finite; `story` names the story
    interrupted,  // SIGINT or SIGTERM asked the run to end
    convergence,  // a step of the equilibrium integrator did not converge, even when halved
    damping,      // the damping of the tangent structure cannot be formed: it has no positive first frequency
    output,       // a file or folder of the results could not be written: no result, not the analysis's fault
    collapse,     // the building collapsed and the run was asked to stop there (status 0)
};

// Thrown by whatever ends the run before its normal end: an input error
// (status 1) or a numerical failure (status 3). `message` is the complete
// line for standard error, without its line feed; the run writes it, closes
// its files with every completed results line on disk and exits with `status`.
struct RunStopped {
    int status;
    std::string message;
    StopCause cause = StopCause::input;
    int story = 0;  // the story concerned, counted from 1, when there is one
};

constexpr int status_input_error = 1;

// The standard acceleration of gravity, m/s^2.
constexpr double gravity_m_s2 = 9.80665;
constexpr int status_numerical_failure = 3;

}  // namespace shearsim
