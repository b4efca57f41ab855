#include "common/shearsim.h"
#include "modal/modal.h"

namespace shearsim {

// The eigenvalue phase does not depend on the vectors that follow it, so
// asking eigab for no vectors gives the eigenvalues of mode unchanged.
void mode_values(const double* xk, const double* xm, double* om, int n) {
    double a[nmax * nmax];
    double b[nmax * nmax];
    double w[7 * nmax];
    double eps = 1e-16;
    int ierr = 0;

    const int copied = n < nmax ? n : nmax;
    for (int j = 1; j <= copied; ++j) {
        for (int i = 1; i <= copied; ++i) {
            a[idx(i, j, nmax)] = xk[idx(i, j, nmax)];
            b[idx(i, j, nmax)] = xm[idx(i, j, nmax)];
        }
    }
    eigab(a, b, n, nmax, n, 0, eps, w, om, nullptr, ierr);
    if (ierr != 0) throw RunStopped{status_numerical_failure, "  Error occurred in eigab"};
}

}  // namespace shearsim
