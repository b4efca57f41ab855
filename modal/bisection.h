// Eigenvalues of a symmetric tridiagonal matrix by bisection with Sturm
// counts: the sequential search of eigrs, and a faster search that gives the
// same values bit for bit.
//
// The matrix is given by its diagonal d[0..n-1] and its squared off-diagonal
// c2[0..n-2] (c2[i - 1] = c(i)^2, the square of element (i + 1, i)).
#pragma once

namespace shearsim {

// Number of eigenvalues >= mu, counted as the nonnegative terms of
// q(1) = d(1) - mu, q(i) = (d(i) - mu) - c2(i-1) / q(i-1). After an exactly
// zero term the next one counts as negative and the recurrence restarts two
// rows on. The overflow probe overfl is consulted after every term formed
// with the quotient.
int sturm_count(const double* d, const double* c2, int n, double mu);

// Bisection for ev[0..|ne|-1], from the side of sigma r inwards (sigma the
// sign of ne): ne > 0 the |ne| largest eigenvalues, descending; ne < 0 the
// |ne| smallest, ascending. r bounds the magnitude of every eigenvalue; the
// search for one eigenvalue stops once its bounds are no more than tau apart
// or adjacent doubles.
//   n      order, n >= 3
//   ne     1 <= |ne| <= n
//   ev     out: the eigenvalues
void bisect_sequential(const double* d, const double* c2, int n, int ne, double r, double tau, double* ev);

// The same search with the same results as bisect_sequential, bit for bit,
// several times faster: the counts it needs are found beforehand, many
// side by side. Orders above nmax, and entries for which the count might
// not be monotone in mu (not finite, or beyond half the largest double, a
// negative c2, r or tau not finite), take the sequential search.
// Allocates nothing.
//   guesses  null, or |ne| values near the eigenvalues (those of a similar
//            matrix, say): the counts start there. Any values give the same
//            results; good ones give them sooner.
void bisect_fast(const double* d, const double* c2, int n, int ne, double r, double tau, double* ev,
                 const double* guesses = nullptr);

// The instruction sets bisect_fast is built for. It takes the widest one the
// processor has; the results are the same on each.
enum class VectorUnit { baseline, avx2, avx512 };

bool vector_unit_available(VectorUnit unit);

// bisect_fast built for `unit`, which must be available.
void bisect_fast_on(VectorUnit unit, const double* d, const double* c2, int n, int ne, double r, double tau,
                    double* ev, const double* guesses = nullptr);

}  // namespace shearsim
