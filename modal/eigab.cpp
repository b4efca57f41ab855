#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modal/matrix_view.h"
#include "modal/modal.h"

namespace shearsim {

namespace {

using modal_detail::Matrix;
using modal_detail::Vector;

// An integer right-aligned in 5 characters; five asterisks when it does not fit.
std::string format_field(int value) {
    const std::string digits = std::to_string(value);
    if (digits.size() > 5) return "*****";
    return std::string(5 - digits.size(), ' ') + digits;
}

void report_invalid_arguments(int n, int n1, int ne, int nv) {
    const std::string line = " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =" + format_field(n) +
                             format_field(n1) + format_field(ne) + format_field(nv) + "\n";
    std::fputs(line.c_str(), stdout);
}

void report_not_positive_definite() {
    std::fputs(" (SUBR EIGAB) MATRIX B IS NOT POSITIVE DEFINITE.\n", stdout);
}

}  // namespace

// Generalized symmetric eigenproblem a x = lambda b x with b positive
// definite. b is factorised as L' D L from its last row up, a is turned into
// C = D^(-1/2) L^(-T) a L^(-1) D^(-1/2), eigrs solves C y = lambda y, and
// x = L^(-1) D^(-1/2) y. For n >= 2 every x has x' b x = 1.
//
//   a      in: symmetric, lower triangle read (leading dimension n1);
//          out: scratch
//   b      in: symmetric positive definite, lower triangle read; out: L below
//          the diagonal, 1 / sqrt(D(i)) on it (after a failed factorisation
//          only the rows below the failing one)
//   n      order, 1 <= n <= n1
//   n1     leading dimension of a, b and vec; column length of w
//   ne     ne > 0: the ne largest eigenvalues, descending; ne < 0: the |ne|
//          smallest, ascending; 1 <= |ne| <= n
//   nv     vectors for ev(1) .. ev(nv), 0 <= nv <= |ne|
//   eps    bisection tolerance handed to eigrs, which replaces a negative value
//   w      scratch, 7 columns of n1 values: column 1 holds D during the
//          factorisation; columns 1 to 6 are eigrs's real work array and
//          column 7 the storage of its integer work array
//   ev     out: the eigenvalues
//   vec    out: column j the vector of ev(j)
//   ierr   out: 0 done; 1 b not positive definite; 2 invalid arguments (a
//          message on standard output in both failures)
void eigab(double* a, double* b, int n, int n1, int ne, int nv, double& eps, double* w,
           double* ev, double* vec, int& ierr) {
    // 1. Argument check; |ne| in 64 bits so that it cannot overflow.
    const long long ne_size = std::llabs(ne);
    if (!(n1 > 0 && n > 0 && n <= n1 && ne != 0 && ne_size <= n && nv >= 0 && nv <= ne_size)) {
        report_invalid_arguments(n, n1, ne, nv);
        ierr = 2;
        return;
    }
    ierr = 0;

    const Matrix am{a, n1};
    const Matrix bm{b, n1};
    const Matrix vm{vec, n1};
    const Vector d{w};

    // 2. Order 1 needs no reduction.
    if (n == 1) {
        if (bm(1, 1) <= 0) {
            report_not_positive_definite();
            ierr = 1;
            return;
        }
        ev[0] = am(1, 1) / bm(1, 1);
        if (nv == 1) vm(1, 1) = 1;
        return;
    }

    // 3. b = L' D L, from the last row up.
    for (int i = n; i >= 1; --i) {
        double s = 0;
        for (int k = i + 1; k <= n; ++k) s = s + (bm(k, i) * bm(k, i)) * d(k);
        const double t = bm(i, i) - s;
        if (t <= 0) {
            report_not_positive_definite();
            ierr = 1;
            return;
        }
        d(i) = t;
        const double r = 1 / t;
        bm(i, i) = std::sqrt(r);
        for (int j = 1; j <= i - 1; ++j) {
            s = 0;
            for (int k = i + 1; k <= n; ++k) s = s + (d(k) * bm(k, i)) * bm(k, j);
            bm(i, j) = (bm(i, j) - s) * r;
        }
    }

    // 4. G = L^(-T) a L^(-1) on the lower triangle of a, from the last row up.
    for (int i = n - 1; i >= 1; --i) {
        for (int j = 1; j <= i - 1; ++j) {
            double s = 0;
            for (int k = i + 1; k <= n; ++k) s = s + bm(k, i) * am(k, j);
            am(i, j) = am(i, j) - s;
        }
        double s2 = 0;
        for (int j = i + 1; j <= n; ++j) {
            // Element (j, k) of the symmetric matrix from its lower triangle.
            double s = 0;
            for (int k = i + 1; k <= j - 1; ++k) s = s + bm(k, i) * am(j, k);
            for (int k = j; k <= n; ++k) s = s + bm(k, i) * am(k, j);
            const double t = am(j, i) - s;
            s2 = s2 + (am(j, i) + t) * bm(j, i);
            am(j, i) = t;
        }
        am(i, i) = am(i, i) - s2;
    }

    // 5. C = D^(-1/2) G D^(-1/2); b's diagonal holds 1 / sqrt(D).
    for (int k = 1; k <= n; ++k) {
        am(k, k) = am(k, k) / d(k);
        for (int j = 1; j <= k - 1; ++j) am(k, j) = (am(k, j) * bm(j, j)) * bm(k, k);
    }

    // 6. The standard problem. Column 7 of w serves as eigrs's n1 integers:
    //    it is never read as doubles, and eigrs touches only columns 1 to 6
    //    as doubles, so the two views of that storage never meet.
    int* iw = reinterpret_cast<int*>(w + 6 * n1);
    eigrs(a, n, n1, ne, nv, eps, w, iw, ev, vec, ierr);

    // 7. x = L^(-1) D^(-1/2) y.
    for (int j = 1; j <= nv; ++j) {
        for (int k = 1; k <= n; ++k) vm(k, j) = vm(k, j) * bm(k, k);
        for (int i = 1; i <= n - 1; ++i) {
            const double t = vm(i, j);
            for (int k = i + 1; k <= n; ++k) vm(k, j) = vm(k, j) - bm(k, i) * t;
        }
    }
}

}  // namespace shearsim
