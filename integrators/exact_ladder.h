// Propagators of a linear system with constant matrices over the dyadic
// fractions of one record interval: the exact integrator's way across a
// stretch of constant tangents when the system is stiff or the same
// tangents come back often.
//
// The system is z' = E z. Level k of the ladder spans h / 2^k: it holds
// exp(E h / 2^k) and, for two symmetric matrices Q, the integrals over that
// span of z(t)' Q z(t) as quadratic forms in z(0). The finest level is short
// enough for a series to reach round-off; each coarser one is the finer
// squared (a doubling of the integrals with it).
#pragma once

#include <vector>

namespace shearsim {

struct Ladder {
    int dim = 0;
    int levels = 0;            // level 0 spans h, the last h / 2^(levels - 1)
    double h = 0;
    std::vector<double> phi;   // levels blocks of dim x dim, column-major: exp(E h / 2^k)
    std::vector<double> form;  // levels x forms blocks of dim x dim: integral of exp(E t)' Q exp(E t)
    int forms = 0;

    const double* propagator(int level) const { return phi.data() + static_cast<std::size_t>(level) * dim * dim; }
    const double* quadratic(int level, int which) const {
        return form.data() + (static_cast<std::size_t>(level) * forms + which) * dim * dim;
    }
    double span(int level) const;  // h / 2^level, s
};

// Builds the ladder of the dim x dim matrix e (column-major) over h, with
// the integrals of the `forms` symmetric matrices q (dim x dim each, one
// after another). The finest level is the first whose span times e's
// largest column sum is at most 1/2, and no finer than `deepest` levels
// allow; false when that is not enough or a value is not finite.
bool build_ladder(Ladder& ladder, const double* e, int dim, double h, const double* q, int forms, int deepest = 60);

}  // namespace shearsim
