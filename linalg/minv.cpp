// Matrix inversion for the callers: scratch, pivot tolerance and the 1 x 1 case
// around the kernel luinv.
#include <cstdio>

#include "common/free_line.h"
#include "common/shearsim.h"
#include "linalg/linalg.h"

namespace shearsim {

namespace {

// Pivot tolerance, relative to each row's largest magnitude.
constexpr double eps = 1e-14;

}  // namespace

// Inverts the leading n x n block of `a` in place.
//
//   a      in: the matrix (leading dimension n1); out: its inverse, or after
//          a singular report the block as luinv left it
//   n      order of the matrix
//   n1     leading dimension, at least n
//   ierr   out: 0 inverted; 1 singular; 2 invalid arguments (n < 1, n > n1,
//          or n > nmax, which leaves no room for the copy); a untouched
//
// The work is done on a copy in automatic storage, so nothing is allocated
// and nothing outside the leading n x n block of `a` is touched.
void minv(double* a, int n, int n1, int& ierr) {
    double copy[nmax * nmax];
    double sc[nmax];
    double wk[nmax];
    int ip[nmax];

    // 1. An order below 1 or above n1: luinv rejects it before touching
    //    anything, so nothing is copied.
    if (n < 1 || n > n1) {
        luinv(a, n, n1, eps, ip, sc, wk, ierr);
        return;
    }

    // 2. Order 1: the reciprocal, except that a zero element is singular at
    //    step 1, as the general path would find it.
    if (n == 1) {
        if (a[0] == 0.0) {
            std::fputs(free_line("(SUBR. LUINV) SINGULAR AT STEP # ", 1).c_str(), stdout);
            ierr = 1;
            return;
        }
        a[0] = 1.0 / a[0];
        ierr = 0;
        return;
    }

    // 3. An order beyond the scratch capacity cannot be copied.
    if (n > nmax) {
        std::fputs(free_line("(SUBR. LUINV) INVALID ARGUMENT.", n, n1).c_str(), stdout);
        ierr = 2;
        return;
    }

    // 4. Invert a copy of the block. The copy keeps the leading dimension n1
    //    while it fits in the scratch, nmax otherwise; the arithmetic does
    //    not depend on it.
    const int ld = n1 <= nmax ? n1 : nmax;
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) copy[idx(i, j, ld)] = a[idx(i, j, n1)];
    }
    luinv(copy, n, ld, eps, ip, sc, wk, ierr);

    // 5. Copy back whatever the status: after a singular report the caller
    //    sees the partly reduced block.
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) a[idx(i, j, n1)] = copy[idx(i, j, ld)];
    }
}

}  // namespace shearsim
