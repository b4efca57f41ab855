// Damping matrix proportional to the tangent stiffness.
#include "story/story.h"

namespace shearsim {

// Damping matrix giving the ratio h in the mode of circular frequency om(n).
//
//   xk   in: the tangent stiffness matrix (leading dimension nmax)
//   xc   out: the leading n x n block; every other entry keeps what it held
//   h    in: the damping ratio of the first mode
//   om   in: circular frequencies, descending; only om(n), the lowest, is read
//   n    in: the number of stories, 1..nmax
void damp(const double* xk, double* xc, double h, const double* om, int n) {
    const double factor = (h + h) / om[n - 1];
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            xc[idx(i, j, nmax)] = factor * xk[idx(i, j, nmax)];
        }
    }
}

}  // namespace shearsim
