// In-place inversion of a square matrix by LU decomposition with scaled
// partial pivoting.
#pragma once

namespace shearsim {

// Inverts the leading n x n block of `a` (leading dimension n1) in place,
// with the pivot tolerance 1e-14. ierr: 0 inverted; 1 singular (the partly
// reduced block is left in `a`); 2 invalid arguments (a untouched).
void minv(double* a, int n, int n1, int& ierr);

// The inverse of a tridiagonal matrix (leading dimension nmax, n <= nmax), in
// place, with every entry that is not zero exactly as minv gives it (a zero
// may differ in sign). Returns false and leaves `a` alone when the matrix is
// not tridiagonal or not finite, when luinv would exchange rows or find it
// singular, or when a value that is not finite comes up; minv then has to
// do the work.
bool invert_tridiagonal(double* a, int n);

// The kernel behind minv.
//   a      in: the matrix (leading dimension n1); out: its inverse, or on
//          failure the partly reduced block
//   eps    pivot tolerance, relative to each row's largest magnitude
//   ip     out: ip[k - 1] is the row exchanged with row k at step k
//   sc,wk  scratch, n values each
//   ierr   out: 0 inverted; 1 singular; 2 n < 2 or n1 < n
void luinv(double* a, int n, int n1, double eps, int* ip, double* sc, double* wk, int& ierr);

}  // namespace shearsim
