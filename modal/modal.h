// Modal analysis: the generalized symmetric eigenproblem K phi = w^2 M phi by
// reduction to a standard problem, Householder tridiagonalisation,
// Sturm-sequence bisection and inverse iteration.
#pragma once

#include "common/shearsim.h"

namespace shearsim {

// The lowest eigenvalue of K phi = lambda M phi for the shear building whose
// story j has the tangent ak[j - 1] and whose floor j has the mass m[j - 1]
// (K tridiagonal, M diagonal), to a few units in the last place; not a number
// when a mass is not positive or a value is not finite. It may be zero or
// negative: the structure has then lost its lateral stiffness. guess, when
// it lies below the eigenvalue (an earlier one of a similar structure, a
// little lowered), shortens the search.
double lowest_eigenvalue(const double* ak, const double* m, int n, double guess = 0.0);

// Eigenvalues (descending, om[0] the highest) and mass-normalised shapes
// (column j of phi for om(j)) of xk phi = om M phi, on copies of the leading
// n x n blocks of xk and xm (leading dimension nmax). Ends the run (throws
// RunStopped) when the eigenproblem cannot be solved.
void mode(const double* xk, const double* xm, double* phi, double* om, int n);

// The eigenvalues of mode, om(1..n), bit for bit, without the shapes. Ends
// the run as mode does when the eigenproblem cannot be solved. guesses, if
// not null, holds n values near the eigenvalues (those of similar matrices):
// the same results, sooner.
void mode_values(const double* xk, const double* xm, double* om, int n, const double* guesses = nullptr);

// Generalized symmetric eigenproblem a x = lambda b x; see modal/eigab.cpp.
void eigab(double* a, double* b, int n, int n1, int ne, int nv, double& eps, double* w,
           double* ev, double* vec, int& ierr);

// Selected eigenvalues and eigenvectors of a symmetric matrix; see modal/eigrs.cpp.
void eigrs(double* a, int n, int n1, int ne, int nv, double& eps, double* w, int* iw,
           double* ev, double* vec, int& ierr);

// Overflow probe of the Sturm count and the back substitutions: always
// reports 2, no overflow.
void overfl(int& flag);

}  // namespace shearsim
