// The eigenvalues of the building without its shapes, for the step loop.
#include <bit>
#include <cmath>
#include <cstdint>

#include "common/shearsim.h"
#include "modal/bisection.h"
#include "modal/modal.h"

namespace shearsim {

namespace {

// The tridiagonal matrix that eigab and eigrs reach for a tridiagonal xk and
// a diagonal xm, worked on its three diagonals alone: diagonal d(1..n) and
// off-diagonal c(1..n - 1), as eigrs holds them before its bisection.
//
// With a diagonal mass matrix the factor L of eigab is zero below its unit
// diagonal, so the transformation subtracts only sums of zeros and leaves xk
// as it is, and the scaling touches the three diagonals alone. Each
// Householder step of eigrs then has a vector with a single entry that is
// not zero (the sub-diagonal one): it changes two entries of the trailing
// block and the sub-diagonal of its column, and every other product it forms
// has a zero factor. So every value that is not zero comes out of the same
// operations in the same order as in the full computation; only the signs
// of zeros may differ, and the Sturm counts and the bound R do not see those
// (a zero term counts as 0 whatever its sign, and R takes magnitudes).
// That holds while every value met is finite: returns false otherwise, and
// the caller takes the full computation.
bool reduce_tridiagonal(const double* xk, const double* xm, int n, double* d, double* c) {
    bool finite = true;
    auto keep = [&finite](double v) {
        finite = finite && std::isfinite(v);
        return v;
    };

    // Only a tridiagonal xk and a diagonal xm have this shortcut: every entry
    // of column j above row j - 1 and below row j + 1 is zero in both, and
    // rows j - 1 and j + 1 too in xm. The bits of the magnitudes are or-ed:
    // they stay 0 for zeros of either sign only.
    const auto magnitude_bits = [](double v) { return std::bit_cast<std::uint64_t>(v) << 1; };
    std::uint64_t nonzero = 0;
    for (int j = 1; j <= n; ++j) {
        const double* m_column = xm + idx(1, j, nmax);
        const double* k_column = xk + idx(1, j, nmax);
        for (int i = 0; i < j - 2; ++i) nonzero |= magnitude_bits(m_column[i]) | magnitude_bits(k_column[i]);
        for (int i = j + 1; i < n; ++i) nonzero |= magnitude_bits(m_column[i]) | magnitude_bits(k_column[i]);
        if (j >= 2) nonzero |= magnitude_bits(m_column[j - 2]);
        if (j < n) nonzero |= magnitude_bits(m_column[j]);
    }
    if (nonzero != 0) return false;

    // Scaled diagonals: C(k, k) = xk(k, k) / m(k) and
    // C(k + 1, k) = (xk(k + 1, k) * sqrt(1 / m(k))) * sqrt(1 / m(k + 1)).
    double root[nmax];
    for (int k = 1; k <= n; ++k) {
        const double m = xm[idx(k, k, nmax)];
        if (!(m > 0.0) || !std::isfinite(m)) return false;
        root[k - 1] = keep(std::sqrt(1 / m));
        d[k - 1] = keep(xk[idx(k, k, nmax)] / m);
    }
    double e[nmax];
    for (int k = 1; k <= n - 1; ++k) {
        e[k - 1] = keep((xk[idx(k + 1, k, nmax)] * root[k - 1]) * root[k]);
    }

    // Householder steps k = 1 .. n - 2 on the sub-diagonal entry h = C(k + 1, k).
    for (int k = 1; k <= n - 2; ++k) {
        const double h = e[k - 1];
        const double s = keep(h * h);
        c[k - 1] = 0.0;
        if (s == 0) continue;
        double g = keep(std::sqrt(s));
        if (h < 0) g = -g;
        c[k - 1] = -g;
        const double f = keep(1 / (keep(h * g) + s));
        const double u = keep(h + g);
        const double p1 = keep(keep(d[k] * u) * f);
        const double p2 = keep(keep(e[k] * u) * f);
        const double scale = keep(keep(0.5 * keep(u * p1)) * f);
        const double q1 = keep(p1 - keep(u * scale));
        d[k] = keep(keep(d[k] - keep(u * q1)) - keep(q1 * u));
        e[k] = keep(e[k] - keep(p2 * u));
    }
    c[n - 2] = e[n - 2];
    return finite;
}

}  // namespace

void mode_values(const double* xk, const double* xm, double* om, int n, const double* guesses) {
    double d[nmax];
    double c[nmax];
    if (n < 3 || n > nmax || !reduce_tridiagonal(xk, xm, n, d, c)) {
        // The full modal analysis: its eigenvalues do not depend on the shapes.
        double phi[nmax * nmax];
        mode(xk, xm, phi, om, n);
        return;
    }

    // The bound R and the tolerance of the bisection, as eigrs forms them.
    double r = std::fabs(d[0]) + std::fabs(c[0]);
    const double last = std::fabs(d[n - 1]) + std::fabs(c[n - 2]);
    if (last > r) r = last;
    for (int i = 2; i <= n - 1; ++i) {
        const double row = std::fabs(c[i - 1]) + (std::fabs(c[i - 2]) + std::fabs(d[i - 1]));
        if (row > r) r = row;
    }
    const double tau = 1e-16 * r;

    double c2[nmax];
    for (int i = 0; i < n - 1; ++i) c2[i] = c[i] * c[i];
    bisect_fast(d, c2, n, n, r, tau, om, guesses);
}

}  // namespace shearsim
