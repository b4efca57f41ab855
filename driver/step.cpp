#include "driver/step.h"

#include <cstdio>

#include "linalg/linalg.h"

namespace shearsim {

void step(RunState& s, int i) {
    const int n = s.deck.n;
    const double* xm = s.deck.xm;
    const double* xc = s.deck.xc;
    const double* xk = s.xk;
    const double dtau = s.record.dtau;
    const double zz = s.record.zz[i - 1];

    const int now = history_column(i);
    const int next = history_column(i + 1);
    const double* ddx = s.ddx + now;
    const double* dx = s.dx + now;
    const double* x = s.x + now;
    const double* q = s.q + now;

    double xke[nmax * nmax], xkv[nmax * nmax], xka[nmax * nmax];
    double dp[nmax], du[nmax];

    // 1. Effective stiffness and the coefficients of velocity and
    //    acceleration in the effective load increment.
    for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c) {
            const int rc = idx(r, c, nmax);
            xke[rc] = (alpha / beta / dtau) * xc[rc] + xk[rc] + (1.0 / beta / (dtau * dtau)) * xm[rc];
            xkv[rc] = (1.0 / beta / dtau) * xm[rc] + (alpha / beta) * xc[rc];
            xka[rc] = (0.5 / beta) * xm[rc] + ((alpha / 2.0 / beta - 1.0) * dtau) * xc[rc];
        }
    }

    // 2. Effective load increment: the ground-acceleration increment acting
    //    on every mass, plus the velocity and acceleration terms.
    for (int r = 1; r <= n; ++r) {
        double sum = 0.0;
        for (int c = 1; c <= n; ++c) {
            const int rc = idx(r, c, nmax);
            sum = ((sum - (xm[rc] * theta) * zz) + xkv[rc] * dx[c - 1]) + xka[rc] * ddx[c - 1];
        }
        dp[r - 1] = sum;
    }

    // 3. Invert the effective stiffness in place.
    int ierr = 0;
    minv(xke, n, nmax, ierr);
    if (ierr != 0) {
        throw RunStopped{status_numerical_failure, "  Error occurred in minv"};
    }

    // 4. Displacement increment over the extended step.
    for (int r = 1; r <= n; ++r) {
        double sum = 0.0;
        for (int c = 1; c <= n; ++c) sum += xke[idx(r, c, nmax)] * dp[c - 1];
        du[r - 1] = sum;
    }

    // 5. Velocity and acceleration increments, and the state of point i + 1.
    double* ddx_next = s.ddx + next;
    double* dx_next = s.dx + next;
    double* x_next = s.x + next;
    for (int r = 0; r < n; ++r) {
        const double dv = (alpha / beta / dtau) * du[r] - (alpha / beta) * dx[r] +
                          ((1.0 - alpha / 2.0 / beta) * dtau) * ddx[r];
        const double da = (1.0 / beta / (dtau * dtau)) * du[r] - (1.0 / beta / dtau) * dx[r] -
                          (0.5 / beta) * ddx[r];
        ddx_next[r] = ddx[r] + da / theta;
        dx_next[r] = dx[r] + dv / theta;
        x_next[r] = x[r] + du[r] / theta;
    }

    // 6. Story drifts of the new point, from the top story down.
    double* disp_next = s.disp + next;
    for (int j = n; j >= 2; --j) disp_next[j - 1] = x_next[j - 1] - x_next[j - 2];
    disp_next[0] = x_next[0];

    // 7. Story shears, integrated with the tangents of the start of the step.
    double* q_next = s.q + next;
    for (int j = 2; j <= n; ++j) q_next[j - 1] = q[j - 1] + (du[j - 1] - du[j - 2]) * s.ak[j - 1];
    q_next[0] = q[0] + s.ak[0] * du[0];

    // 8. Ground acceleration of the new point.
    s.ddx0[i] = s.ddx0[i - 1] + zz;
}

}  // namespace shearsim
