#include "common/shearsim.h"
#include "modal/modal.h"

namespace shearsim {

// Natural modes of the building in its current state, xk phi = om xm phi,
// all n of them, largest eigenvalue first, each shape of unit generalized
// mass (for n = 1 the shape is 1). Works on copies: xk and xm are not changed.
//
//   xk, xm  stiffness and mass matrices, leading dimension nmax; the
//           leading n x n blocks are read
//   phi     out: phi(k, j), k, j = 1..n, component k of the shape of om(j)
//   om      out: om(1..n), the eigenvalues, descending
//   n       number of stories, 1..nmax
//
// Throws RunStopped (numerical failure) when eigab reports a failure; eigab
// has written its own message on standard output by then.
void mode(const double* xk, const double* xm, double* phi, double* om, int n) {
    // Fixed work space, fresh on every call. Only the leading blocks are ever
    // written or read.
    double a[nmax * nmax];
    double b[nmax * nmax];
    double vec[nmax * nmax];
    double ev[nmax];
    double w[7 * nmax];
    double eps = 1e-16;
    int ierr = 0;

    // An n beyond nmax is eigab's to reject; the copy stays within the work space.
    const int copied = n < nmax ? n : nmax;
    for (int j = 1; j <= copied; ++j) {
        for (int i = 1; i <= copied; ++i) {
            a[idx(i, j, nmax)] = xk[idx(i, j, nmax)];
            b[idx(i, j, nmax)] = xm[idx(i, j, nmax)];
        }
    }

    eigab(a, b, n, nmax, n, n, eps, w, ev, vec, ierr);
    if (ierr != 0) {
        // A free-format line: its own blank, then the text, which starts with one.
        throw RunStopped{status_numerical_failure, "  Error occurred in eigab", StopCause::modal};
    }

    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) phi[idx(i, j, nmax)] = vec[idx(i, j, nmax)];
        om[j - 1] = ev[j - 1];
    }
}

}  // namespace shearsim
