#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/free_line.h"
#include "modal/bisection.h"
#include "modal/matrix_view.h"
#include "modal/modal.h"

namespace shearsim {

namespace {

using modal_detail::Matrix;
using modal_detail::Vector;

// Roles of the columns of the work array w.
constexpr int col_c = 1;       // c(i), the off-diagonal of T; p(i) inside a reduction
                               // step; at the very end the reflection scalars H(k)
constexpr int col_c2 = 2;      // c(i)^2, for the Sturm count
constexpr int col_pivot = 2;   // diagonal of U, the upper factor of T - lambda I
constexpr int col_upper1 = 3;  // U(i, i + 1)
constexpr int col_upper2 = 4;  // U(i, i + 2), nonzero only after an interchange at step i
constexpr int col_mult = 5;    // m(i), the multiplier of elimination step i
constexpr int col_d = 6;       // d(i), the diagonal of T

// Closed form for order 2: stores c(1), writes ev(1) (and ev(2) when
// |ne| = 2) and returns the bound R of the eigenvalue magnitudes.
double solve_order_two(Matrix a, int ne, Matrix w, Vector ev) {
    w(1, col_c) = a(2, 1);
    const double t = 0.5 * (a(1, 1) + a(2, 2));
    const double det = a(1, 1) * a(2, 2) - a(2, 1) * a(2, 1);

    // rho is the root of larger magnitude, with the sign of t (positive for
    // t = 0), so it is the larger root unless t < 0. A zero matrix makes both
    // roots 0 and the other one 0 / 0; it is given as 0, the value the
    // bisection gives for every eigenvalue of a zero matrix.
    double rho = std::sqrt(t * t - det) + std::fabs(t);
    if (t < 0) rho = -rho;
    const double other = rho == 0 ? 0.0 : det / rho;
    const double larger = t < 0 ? other : rho;
    const double smaller = t < 0 ? rho : other;

    ev(1) = ne > 0 ? larger : smaller;
    if (std::abs(ne) == 2) ev(2) = ne > 0 ? smaller : larger;

    double r = std::fabs(a(1, 1)) + std::fabs(a(2, 1));
    const double r2 = std::fabs(a(2, 2)) + std::fabs(a(2, 1));
    if (r2 > r) r = r2;
    return r;
}

// Householder reduction of the lower triangle of a (n >= 3) to the
// tridiagonal T: c(1..n-1) into column 1 and d(1..n) into column 6 of w.
// Column k of a keeps below its diagonal the vector u of reflection k,
// I - f u u'; a step whose column is already zero below the diagonal applies
// no reflection and leaves c(k) = 0.
void reduce_to_tridiagonal(Matrix a, int n, Matrix w) {
    for (int k = 1; k <= n - 2; ++k) {
        double s = 0;
        for (int i = k + 1; i <= n; ++i) s = s + a(i, k) * a(i, k);
        w(k, col_c) = 0;
        if (s == 0) continue;

        // g takes the sign of h so that h * g + s involves no cancellation.
        double g = std::sqrt(s);
        const double h = a(k + 1, k);
        if (h < 0) g = -g;
        w(k, col_c) = -g;
        const double f = 1 / (h * g + s);
        a(k + 1, k) = h + g;

        // p = f * A u over the trailing block, A read from its lower triangle.
        for (int i = k + 1; i <= n; ++i) {
            double sum = 0;
            for (int j = k + 1; j <= i; ++j) sum = sum + a(i, j) * a(j, k);
            for (int j = i + 1; j <= n; ++j) sum = sum + a(j, i) * a(j, k);
            w(i, col_c) = sum * f;
        }

        // q = p - u * K with K = f * (u'p) / 2.
        double up = 0;
        for (int i = k + 1; i <= n; ++i) up = up + a(i, k) * w(i, col_c);
        const double kk = (0.5 * up) * f;
        for (int i = k + 1; i <= n; ++i) w(i, col_c) = w(i, col_c) - a(i, k) * kk;

        // A - u q' - q u', lower triangle of the trailing block.
        for (int j = k + 1; j <= n; ++j)
            for (int i = j; i <= n; ++i)
                a(i, j) = (a(i, j) - a(i, k) * w(j, col_c)) - w(i, col_c) * a(j, k);
    }

    w(n - 1, col_c) = a(n, n - 1);
    for (int i = 1; i <= n; ++i) w(i, col_d) = a(i, i);
}

// Largest absolute row sum of T (n >= 3), a bound for every eigenvalue's magnitude.
double row_sum_bound(Matrix w, int n) {
    double r = std::fabs(w(1, col_d)) + std::fabs(w(1, col_c));
    const double last = std::fabs(w(n, col_d)) + std::fabs(w(n - 1, col_c));
    if (last > r) r = last;
    for (int i = 2; i <= n - 1; ++i) {
        const double row = std::fabs(w(i, col_c)) + (std::fabs(w(i - 1, col_c)) + std::fabs(w(i, col_d)));
        if (row > r) r = row;
    }
    return r;
}

// Start values of the vectors within a group of close eigenvalues: a
// multiplicative congruential sequence on 32-bit two's complement integers.
class StartValues {
public:
    double draw() {
        // The product wraps modulo 2^32; unsigned arithmetic keeps that defined.
        z_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(z_) * 48828125u);
        return z_ * 4.656613e-10;
    }

private:
    std::int32_t z_ = 584287;
};

// Gaussian elimination with partial pivoting of T - lambda I into the
// multipliers m(i), the interchange flags iw and the upper factor U with
// two superdiagonals. A zero pivot becomes 1e-30.
void factor_shifted(Matrix w, int n, double lambda, int* iw) {
    for (int i = 1; i <= n; ++i) {
        w(i, col_pivot) = w(i, col_d) - lambda;
        w(i, col_upper1) = w(i, col_c);
    }
    for (int i = 1; i <= n - 1; ++i) {
        const double c = w(i, col_c);
        if (std::fabs(w(i, col_pivot)) >= std::fabs(c)) {
            if (w(i, col_pivot) == 0) w(i, col_pivot) = 1e-30;
            w(i, col_mult) = c / w(i, col_pivot);
            iw[i - 1] = 0;
            w(i + 1, col_pivot) = w(i + 1, col_pivot) - w(i, col_mult) * w(i, col_upper1);
            w(i, col_upper2) = 0;
        } else {
            w(i, col_mult) = w(i, col_pivot) / c;
            iw[i - 1] = 1;
            w(i, col_pivot) = c;
            const double t = w(i, col_upper1);
            w(i, col_upper1) = w(i + 1, col_pivot);
            w(i, col_upper2) = w(i + 1, col_upper1);
            w(i + 1, col_pivot) = t - w(i, col_mult) * w(i, col_upper1);
            w(i + 1, col_upper1) = -(w(i, col_mult) * w(i, col_upper2));
        }
    }
    if (w(n, col_pivot) == 0) w(n, col_pivot) = 1e-30;
}

// U y' = y by back substitution, in place.
void solve_upper(Matrix w, int n, Vector y) {
    int flag = 0;
    y(n) = y(n) / w(n, col_pivot);
    y(n - 1) = (y(n - 1) - w(n - 1, col_upper1) * y(n)) / w(n - 1, col_pivot);
    overfl(flag);
    for (int i = n - 2; i >= 1; --i) {
        y(i) = ((y(i) - w(i, col_upper1) * y(i + 1)) - w(i, col_upper2) * y(i + 2)) / w(i, col_pivot);
        overfl(flag);
    }
}

// The row operations of the factorisation applied to y.
void eliminate(Matrix w, const int* iw, int n, Vector y) {
    for (int i = 1; i <= n - 1; ++i) {
        if (iw[i - 1] == 1) {
            const double t = y(i);
            y(i) = y(i + 1);
            y(i + 1) = t - w(i, col_mult) * y(i);
        } else {
            y(i + 1) = y(i + 1) - w(i, col_mult) * y(i);
        }
    }
}

// Whether ev(j) lies closer than delta to its predecessor.
bool close_to_previous(Vector ev, int j, double delta) {
    return j > 1 && delta > std::fabs(ev(j) - ev(j - 1));
}

// Eigenvectors of ev(1..|nv|): inverse iteration on T, back through the
// reflections held in a, scaled by the largest component and, for nv > 0,
// orthonormalised within each group of close eigenvalues.
void compute_vectors(Matrix a, int n, int nv, Matrix w, int* iw, Vector ev, double delta, Matrix vec) {
    const int count = std::abs(nv);
    auto y_of = [&](int j) { return Vector{&vec(1, j)}; };

    if (n == 2) {
        w(1, col_d) = a(1, 1);
        w(2, col_d) = a(2, 2);
    }
    w(n, col_c) = 0;
    StartValues start;

    // 1. Inverse iteration: one factorisation of T - lambda I, two solves.
    for (int j = 1; j <= count; ++j) {
        const Vector y = y_of(j);
        factor_shifted(w, n, ev(j), iw);
        if (close_to_previous(ev, j, delta)) {
            for (int i = 1; i <= n; ++i) y(i) = start.draw();
        } else {
            for (int i = 1; i <= n; ++i) y(i) = 1;
        }
        solve_upper(w, n, y);
        eliminate(w, iw, n, y);
        solve_upper(w, n, y);
    }

    // 2. Back through the reflections, the last one first. H(k) = u'u / 2 =
    //    1 / f of step k, 0 for a step that applied none.
    if (n >= 3) {
        for (int k = 1; k <= n - 2; ++k) w(k, col_c) = -(w(k, col_c) * a(k + 1, k));
        for (int j = 1; j <= count; ++j) {
            const Vector y = y_of(j);
            for (int k = n - 2; k >= 1; --k) {
                if (w(k, col_c) == 0) continue;
                double s = 0;
                for (int i = k + 1; i <= n; ++i) s = s + a(i, k) * y(i);
                const double h = (1 / w(k, col_c)) * s;
                for (int i = k + 1; i <= n; ++i) y(i) = y(i) - a(i, k) * h;
            }
        }
    }

    // 3. Largest component (the first of equal magnitudes) to 1. The factor
    //    is formed once: y(p) itself changes in the loop.
    for (int j = 1; j <= count; ++j) {
        const Vector y = y_of(j);
        int p = 1;
        for (int i = 2; i <= n; ++i)
            if (std::fabs(y(i)) > std::fabs(y(p))) p = i;
        const double factor = 1 / y(p);
        for (int i = 1; i <= n; ++i) y(i) = y(i) * factor;
    }
    if (nv < 0) return;

    // 4. Modified Gram-Schmidt against the earlier members of the group (g is
    //    its first member), then unit length.
    int g = 1;
    for (int j = 1; j <= nv; ++j) {
        const Vector y = y_of(j);
        if (close_to_previous(ev, j, delta)) {
            for (int l = g; l <= j - 1; ++l) {
                double s = 0;
                for (int i = 1; i <= n; ++i) s = s + vec(i, l) * y(i);
                for (int i = 1; i <= n; ++i) y(i) = y(i) - vec(i, l) * s;
            }
        } else if (j > 1) {
            g = j;
        }
        double ss = 0;
        for (int i = 1; i <= n; ++i) ss = ss + y(i) * y(i);
        const double q = ss != 0 ? std::sqrt(1 / ss) : 0.0;
        for (int i = 1; i <= n; ++i) y(i) = y(i) * q;
    }
}

}  // namespace

// Selected eigenvalues, and on request eigenvectors, of a real symmetric
// matrix of order 2 or more. Order 2 in closed form; from order 3 a
// Householder reduction to a tridiagonal matrix T and bisection with
// Sturm-sequence counts. The vectors come from inverse iteration on T,
// carried back through the reflections.
//
//   a      in: the symmetric matrix, lower triangle read (leading dimension
//          n1); out: for n >= 3 the reflection vectors below the diagonal and
//          the diagonal of T on it. The strict upper triangle is never touched.
//   n      order, 2 <= n <= n1
//   n1     leading dimension of a and vec, column length of w
//   ne     ne > 0: the ne largest eigenvalues, descending; ne < 0: the |ne|
//          smallest, ascending; 1 <= |ne| <= n
//   nv     vectors for ev(1) .. ev(|nv|), |nv| <= |ne|; 0 none. nv > 0: unit
//          length, orthogonal within each group of close eigenvalues;
//          nv < 0: largest component 1
//   eps    relative tolerance of the bisection; a negative value is replaced
//          by 1e-16 in the caller's variable
//   w      scratch, 6 columns of n1 values
//   iw     scratch, n1 values
//   ev     out: ev[k - 1] the k-th eigenvalue in the order selected by ne
//   vec    out: column j the vector of ev(j)
//   ierr   out: 0 done; 2 invalid arguments (message on standard output,
//          nothing else changed)
void eigrs(double* a, int n, int n1, int ne, int nv, double& eps, double* w, int* iw,
           double* ev, double* vec, int& ierr) {
    // 1. Argument check; the magnitudes in 64 bits so that none overflows.
    const long long ne_size = std::llabs(ne);
    const long long nv_size = std::llabs(nv);
    if (ne_size == 0 || n1 < n || n < ne_size || ne_size < nv_size || n <= 1) {
        std::fputs(free_line("(SUBR. EIGRS) INVALID ARGUMENT.", nv, ne, n, n1).c_str(), stdout);
        ierr = 2;
        return;
    }
    ierr = 0;
    if (eps < 0) eps = 1e-16;

    const Matrix am{a, n1};
    const Matrix wm{w, n1};
    const Vector evv{ev};

    // 2. Eigenvalues. delta: closer than this, two consecutive eigenvalues
    //    form a group for the vectors.
    double delta;
    if (n == 2) {
        delta = 1e-16 * solve_order_two(am, ne, wm, evv);
    } else {
        reduce_to_tridiagonal(am, n, wm);
        const double r = row_sum_bound(wm, n);
        delta = 1e-16 * r;
        const double tau = eps * r;
        for (int i = 1; i <= n - 1; ++i) wm(i, col_c2) = wm(i, col_c) * wm(i, col_c);
        bisect_sequential(&wm(1, col_d), &wm(1, col_c2), n, ne, r, tau, ev);
    }

    // 3. Eigenvectors.
    if (nv != 0) compute_vectors(am, n, nv, wm, iw, evv, delta, Matrix{vec, n1});
}

}  // namespace shearsim
