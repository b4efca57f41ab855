// The damping matrix of the integrators that keep every spring on its curve,
// and the first frequency of a tangent structure that the forms following
// the tangents need.
#pragma once

#include "common/option_names.h"
#include "common/shearsim.h"

namespace shearsim {

// Tridiagonal (diag, off) unless the deck gives a full matrix. off[j]
// couples floors j and j + 1 (from 0).
struct DampingMatrix {
    bool full = false;
    double c[nmax * nmax];
    double diag[nmax];
    double off[nmax];
};

// c = factor times the stiffness matrix of the story tangents ak (a chain of
// springs fixed to the ground), plus mass_factor times the masses m.
void set_proportional(DampingMatrix& c, double factor, const double* ak, double mass_factor, const double* m, int n);

// y = C v.
void damping_times(const DampingMatrix& c, const double* v, double* y, int n);

// The first circular frequency of the structure of story tangents ak and
// floor masses m, kept for the last few sets of tangents met.
class TangentFrequencies {
public:
    // Ends the run (RunStopped, StopCause::damping) when the structure has no
    // positive first frequency; `time` (s) and `caller` word the message.
    double first(const double* ak, const double* m, int n, double time, Caller caller);

private:
    struct Known {
        bool valid = false;
        double tangents[nmax];
        double w1 = 0;
    };
    static constexpr int kept = 8;
    Known known_[kept];
    int next_ = 0;
    double last_eigenvalue_ = 0;  // of the tangents last met: where the next search starts
};

}  // namespace shearsim
