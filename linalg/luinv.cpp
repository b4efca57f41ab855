// LU decomposition with scaled partial pivoting, then inversion of the factors
// in place.
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/free_line.h"
#include "common/shearsim.h"
#include "linalg/linalg.h"

namespace shearsim {

// Inverts the leading n x n block of `a` in place: LU decomposition with scaled
// partial pivoting, a bordering sweep from the bottom-right corner, then column
// interchanges that undo the row interchanges.
//
//   a      in: the matrix (leading dimension n1); out: its inverse, or on
//          failure the block partly reduced up to the failing step
//   n      order of the matrix, at least 2
//   n1     leading dimension, at least n
//   eps    pivot tolerance, relative to each row's largest magnitude
//   ip     out: ip[k - 1] is the row exchanged with row k at step k (k itself
//          when none was); set for the steps completed
//   sc,wk  scratch, n values each
//   ierr   out: 0 inverted; 1 singular (the message names the step);
//          2 n < 2 or n1 < n (nothing touched)
//
// Nothing outside the leading n x n block of `a` is read or written.
void luinv(double* a, int n, int n1, double eps, int* ip, double* sc, double* wk, int& ierr) {
    if (n1 < n || n < 2) {
        std::fputs(free_line("(SUBR. LUINV) INVALID ARGUMENT.", n, n1).c_str(), stdout);
        ierr = 2;
        return;
    }
    ierr = 0;
    auto at = [a, n1](int i, int j) -> double& { return a[idx(i, j, n1)]; };

    // 1. Row scale factors: the reciprocal of each row's largest magnitude,
    //    0 for a row of zeros. Only a strictly larger magnitude replaces the
    //    maximum, so an element that is not a number never becomes it.
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        for (int j = 1; j <= n; ++j) {
            if (std::fabs(at(i, j)) > big) big = std::fabs(at(i, j));
        }
        sc[i - 1] = big;
    }
    for (int i = 1; i <= n; ++i) {
        if (sc[i - 1] != 0.0) sc[i - 1] = 1.0 / sc[i - 1];
    }

    // 2. Decomposition. The diagonal holds the reciprocal pivots, the
    //    multipliers stay below it, U above it.
    for (int k = 1; k <= n; ++k) {
        // Pivot search in column k. The diagonal row wins every tie, and
        // among the others the lowest row, so only a strictly larger scaled
        // magnitude moves the pivot.
        int l = k;
        double amax = std::fabs(at(k, k)) * sc[k - 1];
        for (int i = k + 1; i <= n; ++i) {
            const double t = std::fabs(at(i, k)) * sc[i - 1];
            if (t > amax) {
                l = i;
                amax = t;
            }
        }

        // A scaled pivot no larger than eps is singular, equality included.
        if (eps >= amax) {
            std::fputs(free_line("(SUBR. LUINV) SINGULAR AT STEP # ", k).c_str(), stdout);
            ierr = 1;
            return;
        }

        // The scale factor moves with its row; the exchange covers the
        // multipliers of the earlier steps too.
        ip[k - 1] = l;
        if (l != k) {
            std::swap(sc[l - 1], sc[k - 1]);
            for (int j = 1; j <= n; ++j) std::swap(at(l, j), at(k, j));
        }

        at(k, k) = 1.0 / at(k, k);
        if (k < n) {
            // Multipliers are formed with the stored reciprocal.
            const double p = at(k, k);
            for (int i = k + 1; i <= n; ++i) at(i, k) = at(i, k) * p;
            for (int j = k + 1; j <= n; ++j) {
                for (int i = k + 1; i <= n; ++i) at(i, j) = at(i, j) - at(i, k) * at(k, j);
            }
        }
    }

    // 3. Bordering sweep. After the pass for k, rows and columns k..n hold the
    //    inverse of the trailing block of L U. The pass writes only column k
    //    below the diagonal, the diagonal element and row k to its right;
    //    sc gathers the new column, wk keeps the old pivot row.
    for (int k = n - 1; k >= 1; --k) {
        for (int j = k + 1; j <= n; ++j) sc[j - 1] = 0.0;
        for (int i = k + 1; i <= n; ++i) {
            for (int j = k + 1; j <= n; ++j) sc[j - 1] = sc[j - 1] - at(i, k) * at(j, i);
            wk[i - 1] = at(k, i);
        }
        for (int j = k + 1; j <= n; ++j) at(j, k) = sc[j - 1];

        double s = 0.0;
        for (int i = k + 1; i <= n; ++i) s = s + sc[i - 1] * wk[i - 1];
        const double d = at(k, k);
        at(k, k) = (1.0 - s) * d;

        // The new row k, one sum per column. The new column is in place, so
        // sc is free to gather the sums, which advance side by side, each
        // still adding its terms in the order of i.
        for (int j = k + 1; j <= n; ++j) sc[j - 1] = 0.0;
        for (int i = k + 1; i <= n; ++i) {
            const double w = wk[i - 1];
            for (int j = k + 1; j <= n; ++j) sc[j - 1] = sc[j - 1] + w * at(i, j);
        }
        for (int j = k + 1; j <= n; ++j) at(k, j) = -(sc[j - 1] * d);
    }

    // 4. Column interchanges in reverse step order turn the inverse of the
    //    row-interchanged matrix into the inverse of the input.
    for (int k = n - 1; k >= 1; --k) {
        const int l = ip[k - 1];
        if (l == k) continue;
        for (int m = 1; m <= n; ++m) sc[m - 1] = at(m, l);
        for (int m = 1; m <= n; ++m) {
            at(m, l) = at(m, k);
            at(m, k) = sc[m - 1];
        }
    }
}

}  // namespace shearsim
