// The damping matrix of the integrators that keep every spring on its curve,
// and the first frequency of a tangent structure that the forms following
// the tangents need.
#pragma once

#include "common/option_names.h"
#include "common/shearsim.h"
#include "model/damping_form.h"
#include "model/deck.h"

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

// The damping of the forms that do not change during a run, for the deck's
// ratio or matrix, the masses m, the initial story tangents k0 and the
// first circular frequency w1 of the initial structure: c is left as it is
// for the forms that follow the tangents (deck ratio, tangent). a0 and a1
// out: rayleigh's coefficients of M and K0, else untouched.
void set_constant_damping(DampingMatrix& c, const DampingChoice& choice, const Deck& deck, const double* k0,
                          const double* m, double w1, double& a0, double& a1);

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
