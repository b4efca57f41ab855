#include "integrators/step.h"

#include "linalg/linalg.h"

namespace shearsim {

void form_step_matrices(const RunState& s, StepMatrices& m) {
    const int n = s.deck.n;
    const double* xm = s.deck.xm;
    const double* xc = s.deck.xc;
    const double* xk = s.xk;
    const double dtau = s.record.dtau;

    // Every row, then every column: each entry on its own, grouped as the
    // method writes it.
    for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c) {
            const int rc = idx(r, c, nmax);
            m.xke[rc] = (alpha / beta / dtau) * xc[rc] + xk[rc] + (1.0 / beta / (dtau * dtau)) * xm[rc];
            m.xkv[rc] = (1.0 / beta / dtau) * xm[rc] + (alpha / beta) * xc[rc];
            m.xka[rc] = (0.5 / beta) * xm[rc] + ((alpha / 2.0 / beta - 1.0) * dtau) * xc[rc];
        }
    }
}

void invert_effective_stiffness(StepMatrices& m, int n) {
    // With the damping proportional to the stiffness the effective stiffness
    // is tridiagonal, and its inverse comes from the band alone.
    if (!plain_method && invert_tridiagonal(m.xke, n)) return;
    int ierr = 0;
    minv(m.xke, n, nmax, ierr);
    if (ierr != 0) {
        // A free-format line: its own blank, then the text, which starts with one.
        throw RunStopped{status_numerical_failure, "  Error occurred in minv", StopCause::inversion};
    }
}

void advance(RunState& s, const StepMatrices& m, int i) {
    const int n = s.deck.n;
    const double* xm = s.deck.xm;
    const double dtau = s.record.dtau;
    const double zz = ground_increment(s.record, i);

    const int now = history_column(i);
    const int next = history_column(i + 1);
    const double* ddx = s.ddx.data() + now;
    const double* dx = s.dx.data() + now;
    const double* x = s.x.data() + now;
    const double* q = s.q.data() + now;

    // 2. Effective load increment: the ground-acceleration increment acting
    //    on every mass, plus the velocity and acceleration terms. Each row's
    //    sum runs over the columns in order; the rows advance side by side,
    //    column by column, which keeps every sum's order and reads the
    //    column-major matrices contiguously.
    double dp[nmax];
    for (int r = 0; r < n; ++r) dp[r] = 0.0;
    for (int c = 1; c <= n; ++c) {
        const double* xm_c = xm + idx(1, c, nmax);
        const double* xkv_c = m.xkv + idx(1, c, nmax);
        const double* xka_c = m.xka + idx(1, c, nmax);
        for (int r = 0; r < n; ++r) {
            dp[r] = ((dp[r] - (xm_c[r] * theta) * zz) + xkv_c[r] * dx[c - 1]) + xka_c[r] * ddx[c - 1];
        }
    }

    // 4. Displacement increment over the extended step, xke holding the
    //    inverse; again each row's sum in column order.
    double du[nmax];
    for (int r = 0; r < n; ++r) du[r] = 0.0;
    for (int c = 1; c <= n; ++c) {
        const double* xke_c = m.xke + idx(1, c, nmax);
        for (int r = 0; r < n; ++r) du[r] += xke_c[r] * dp[c - 1];
    }

    // 5. Velocity and acceleration increments, and the state of point i + 1.
    double* ddx_next = s.ddx.data() + next;
    double* dx_next = s.dx.data() + next;
    double* x_next = s.x.data() + next;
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
    double* disp_next = s.disp.data() + next;
    for (int j = n; j >= 2; --j) disp_next[j - 1] = x_next[j - 1] - x_next[j - 2];
    disp_next[0] = x_next[0];

    // 7. Story shears, integrated with the tangents of the start of the step.
    double* q_next = s.q.data() + next;
    for (int j = 2; j <= n; ++j) q_next[j - 1] = q[j - 1] + (du[j - 1] - du[j - 2]) * s.ak[j - 1];
    q_next[0] = q[0] + s.ak[0] * du[0];

    // 8. Ground acceleration of the new point.
    s.ddx0[ground_column(i + 1)] = s.ddx0[ground_column(i)] + zz;
}

void step(RunState& s, int i) {
    StepMatrices m;
    form_step_matrices(s, m);
    invert_effective_stiffness(m, s.deck.n);
    advance(s, m, i);
}

}  // namespace shearsim
