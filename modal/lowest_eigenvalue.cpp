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

double lowest_eigenvalue(const double* ak, const double* m, int n, double guess) {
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
    // 2. Gershgorin's bounds.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (int j = 0; j < n; ++j) {
        const double radius = (j > 0 ? std::fabs(b[j - 1]) : 0.0) + (j + 1 < n ? std::fabs(b[j]) : 0.0);
        lo = std::fmin(lo, a[j] - radius);
        hi = std::fmax(hi, a[j] + radius);
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return std::numeric_limits<double>::quiet_NaN();
    // Widened a little, so that the count below lo is surely 0.
    const double margin = 1e-3 * (std::fabs(lo) + std::fabs(hi)) + std::numeric_limits<double>::min();
    lo -= margin;
    hi += margin;

    // 3. Newton's method on the characteristic polynomial from a point below
    //    the lowest root (a guess just below it, else Gershgorin's bound):
    //    its roots are all real, so the iterates rise to the lowest one and
    //    never pass it. det = prod q_j over the pivots q_j of the shifted
    //    matrix, and det'/det = sum q_j'/q_j.
    double sigma = lo;
    for (double start : {guess, 0.5 * guess}) {
        if (start > lo && start < hi && count_below(a, b, n, start) == 0) {
            sigma = start;
            break;
        }
    }
    for (int iteration = 0; iteration < 200; ++iteration) {
        double q = a[0] - sigma;
        double dq = -1.0;
        double ratio = dq / q;
        bool below = q > 0;
        for (int j = 1; j < n && below; ++j) {
            const double b2 = b[j - 1] * b[j - 1];
            const double next_dq = -1.0 + b2 * dq / (q * q);
            q = (a[j] - sigma) - b2 / q;
            dq = next_dq;
            below = q > 0;
            ratio += dq / q;
        }
        if (!below || !std::isfinite(ratio)) break;  // at the root, or rounding past it: bisect
        const double next = sigma - 1.0 / ratio;
        if (!(next > sigma)) {
            // No further rise. Rounding in the pivots can stall the steps
            // short of the root where it is ill-conditioned: the count
            // says whether the root lies within a part in 1e12.
            const double above = sigma + 1e-12 * std::fabs(sigma) + std::numeric_limits<double>::min();
            if (count_below(a, b, n, above) != 0) return sigma;
            lo = sigma;
            break;
        }
        if (count_below(a, b, n, next) != 0) {
            hi = next;
            lo = sigma;
            break;
        }
        sigma = next;
        lo = sigma;
    }
    // 4. Bisection on the count below the midpoint, for what Newton's steps
    //    leave: a root they stepped over or stalled short of.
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
