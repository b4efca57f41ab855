// The inverse of a tridiagonal matrix, entry for entry as luinv forms it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/shearsim.h"
#include "linalg/linalg.h"

namespace shearsim {

// luinv on a tridiagonal matrix that needs no row exchange works on zeros
// almost everywhere: its multipliers and its U stay within the band, so every
// product outside the band has a zero factor and every sum meets at most one
// term that is not zero. Working on the band alone therefore gives every
// entry that is not zero exactly as luinv gives it, in the same operations
// and order; only the signs of zeros may differ. That holds while every value
// met is finite.
bool invert_tridiagonal(double* a, int n) {
    if (n < 2 || n > nmax) return false;
    auto at = [a](int i, int j) -> double& { return a[idx(i, j, nmax)]; };
    // Zero outside the band (which makes those entries finite) and finite
    // within it: a column at a time without early exits.
    bool banded = true;
    for (int j = 1; j <= n; ++j) {
        const double* column = a + idx(1, j, nmax);
        for (int i = 0; i < j - 2; ++i) banded &= column[i] == 0.0;
        for (int i = std::max(j - 2, 0); i < std::min(j + 1, n); ++i) banded &= std::isfinite(column[i]);
        for (int i = j + 1; i < n; ++i) banded &= column[i] == 0.0;
    }
    if (!banded) return false;

    // The band: diagonal, sub-diagonal (multipliers) and super-diagonal (U).
    double diag[nmax], lower[nmax], upper[nmax], scale[nmax];
    for (int k = 1; k <= n; ++k) {
        diag[k - 1] = at(k, k);
        if (k < n) {
            lower[k - 1] = at(k + 1, k);
            upper[k - 1] = at(k, k + 1);
        }
    }

    // 1. Row scale factors from each row's largest magnitude.
    for (int i = 1; i <= n; ++i) {
        double big = std::fabs(diag[i - 1]);
        if (i > 1 && std::fabs(lower[i - 2]) > big) big = std::fabs(lower[i - 2]);
        if (i < n && std::fabs(upper[i - 1]) > big) big = std::fabs(upper[i - 1]);
        scale[i - 1] = big != 0.0 ? 1.0 / big : 0.0;
    }

    // 2. Decomposition without row exchanges; a step that would exchange rows,
    //    or find the matrix singular, is left to luinv.
    constexpr double eps = 1e-14;
    for (int k = 1; k <= n; ++k) {
        if (!std::isfinite(diag[k - 1])) return false;
        const double amax = std::fabs(diag[k - 1]) * scale[k - 1];
        if (k < n && std::fabs(lower[k - 1]) * scale[k] > amax) return false;
        if (eps >= amax) return false;
        diag[k - 1] = 1.0 / diag[k - 1];
        if (k < n) {
            lower[k - 1] = lower[k - 1] * diag[k - 1];
            diag[k] = diag[k] - lower[k - 1] * upper[k - 1];
        }
    }

    // 3. Bordering sweep from the bottom-right corner; inv(j, k) for j, k >= k
    //    of each pass, the column from the multiplier, the row from U.
    double inv[nmax * nmax];
    auto in = [&inv](int i, int j) -> double& { return inv[idx(i, j, nmax)]; };
    // Every entry is checked as it is formed.
    bool finite = true;
    in(n, n) = diag[n - 1];
    finite &= std::isfinite(in(n, n));
    for (int k = n - 1; k >= 1; --k) {
        const double l = lower[k - 1];
        const double u = upper[k - 1];
        const double d = diag[k - 1];
        for (int j = k + 1; j <= n; ++j) {
            in(j, k) = 0.0 - l * in(j, k + 1);
            finite &= std::isfinite(in(j, k));
        }
        const double s = in(k + 1, k) * u;
        in(k, k) = (1.0 - s) * d;
        finite &= std::isfinite(in(k, k));
        for (int j = k + 1; j <= n; ++j) {
            in(k, j) = -((u * in(k + 1, j)) * d);
            finite &= std::isfinite(in(k, j));
        }
    }
    for (int k = 0; k < n; ++k) finite &= std::isfinite(diag[k]) & std::isfinite(scale[k]);
    if (!finite) return false;

    for (int j = 1; j <= n; ++j) std::memcpy(&at(1, j), &in(1, j), sizeof(double) * static_cast<std::size_t>(n));
    return true;
}

}  // namespace shearsim
