// The first (lowest) eigenvalue of a shear building: what the damping of a
// tangent structure needs, without the rest of the spectrum.
#include <cmath>
#include <limits>

#include "modal/modal.h"

namespace shearsim {

namespace {

// Eigenvalues below sigma of the symmetric tridiagonal matrix (diagonal a,
// off-diagonal b, b[j] between rows j and j + 1): the negative pivots of its
// LDL' factorisation shifted by sigma (Sturm's sequence).
int count_below(const double* a, const double* b, int n, double sigma) {
    constexpr double tiny = std::numeric_limits<double>::min();
    int count = 0;
    double q = a[0] - sigma;
    for (int j = 0;; ++j) {
        if (q == 0) q = -tiny;
        if (q < 0) ++count;
        if (j + 1 == n) break;
        q = (a[j + 1] - sigma) - b[j] * b[j] / q;
    }
    return count;
}

}  // namespace

double lowest_eigenvalue(const double* ak, const double* m, int n) {
    // 1. The standard symmetric problem M^-1/2 K M^-1/2, tridiagonal since K
    //    is (story j's spring joins floors j - 1 and j) and M is diagonal.
    double a[nmax];
    double b[nmax];
    for (int j = 0; j < n; ++j) {
        if (!(m[j] > 0)) return std::numeric_limits<double>::quiet_NaN();
        const double above = j + 1 < n ? ak[j + 1] : 0.0;
        a[j] = (ak[j] + above) / m[j];
        if (j + 1 < n) b[j] = -ak[j + 1] / std::sqrt(m[j] * m[j + 1]);
    }
    // 2. Gershgorin's bounds, then bisection on the count below the midpoint.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (int j = 0; j < n; ++j) {
        const double radius = (j > 0 ? std::fabs(b[j - 1]) : 0.0) + (j + 1 < n ? std::fabs(b[j]) : 0.0);
        lo = std::fmin(lo, a[j] - radius);
        hi = std::fmax(hi, a[j] + radius);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::numeric_limits<double>::quiet_NaN();
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double mid = 0.5 * (lo + hi);
        if (!(mid > lo && mid < hi)) break;
        if (count_below(a, b, n, mid) >= 1) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace shearsim
