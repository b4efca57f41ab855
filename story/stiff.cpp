// Story stiffness assembly: the tangent of every story from its elements and
// the tridiagonal stiffness matrix of the shear building.
#include "story/story.h"

namespace shearsim {

// Tangents and stiffness matrix for the drifts of time point k.
//
//   el     in/out: the element state of the analysis
//   xk     out: the three diagonals of the leading n x n block (leading
//          dimension nmax); every other entry keeps what it held
//   ak     out: ak[j - 1] the tangent of story j, j = 1..n
//   disp   in: the drift history, nmax x lmax, column k the drifts of point k
//   n      in: the number of stories, 1..nmax
//   k      in: the time point, counted from 1
//
// Moves every element's hysteretic state on to the drifts of point k. The
// slip rule may throw RunStopped; the stories before it have then moved on.
void stiff(Elements& el, double* xk, double* ak, const double* disp, int n, int k) {
    // 1. The drift vector of point k, all nmax entries.
    double dd[nmax];
    for (int i = 1; i <= nmax; ++i) {
        dd[i - 1] = disp[idx(i, k, nmax)];
    }

    // 2. Story tangents: bilinear, slip, then degrading trilinear.
    for (int j = 1; j <= n; ++j) {
        double t1;
        double t2;
        double t3;
        bilin(el, t1, dd, j);
        slip(el, t2, dd, j);
        dtri(el, t3, dd, j);
        ak[j - 1] = (t1 + t2) + t3;
    }

    // 3. A chain of springs fixed to the ground below story 1.
    chain_stiffness(xk, ak, n);
}

void chain_stiffness(double* xk, const double* ak, int n) {
    for (int j = 1; j <= n - 1; ++j) {
        xk[idx(j, j, nmax)] = ak[j - 1] + ak[j];
        xk[idx(j, j + 1, nmax)] = -ak[j];
        xk[idx(j + 1, j, nmax)] = -ak[j];
    }
    xk[idx(n, n, nmax)] = ak[n - 1];
}

}  // namespace shearsim
