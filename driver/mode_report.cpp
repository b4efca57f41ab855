/*
 * Converts and scales the modes in place in one pass, then builds the text from the finished
 * arrays in a second, backward pass.
 */
#include "driver/mode_report.h"

#include <cmath>

#include "common/free_line.h"
#include "common/shearsim.h"

namespace shearsim {

std::string mode_report(double* om, double* phi, const double* xm, double* tp, int n) {
    const double pi = 2.0 * std::atan2(1.0, 0.0);

    for (int j = 1; j <= n; ++j) {
        // Needs the eigenvalue before the next line overwrites it: 4 gives a period of 3.14 and
        // leaves 2.
        tp[j - 1] = (pi + pi) / std::sqrt(om[j - 1]);
        om[j - 1] = std::sqrt(om[j - 1]);
        // Only the diagonal of the mass matrix enters the generalized mass.
        double s = 0.0;
        for (int k = 1; k <= n; ++k) {
            const double p = phi[idx(k, j, nmax)];
            s += (p * p) * xm[idx(k, k, nmax)];
        }
        // Masses 1 and 2 with shape (1, 2) give s = 9, so the shape becomes (1/3, 2/3).
        const double root = std::sqrt(s);
        for (int k = 1; k <= n; ++k) phi[idx(k, j, nmax)] = phi[idx(k, j, nmax)] / root;
    }

    std::string report;
    for (int j = n; j >= 1; --j) {
        report += free_line(tp[j - 1]);
        for (int k = n; k >= 1; --k) report += free_line("    ", phi[idx(k, j, nmax)]);
    }
    return report;
}

}  // namespace shearsim
