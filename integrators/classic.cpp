#include "integrators/classic.h"

#include <algorithm>
#include <cmath>

#include "common/free_line.h"
#include "integrators/step.h"
#include "modal/modal.h"

namespace shearsim {

namespace {

// The step matrices for the tangents now in ak and xk: formed afresh only for
// tangents not met in recent steps. Within the loop the modal analysis feeds
// nothing but the damping matrix, through the first-mode frequency, so it
// needs no shapes, and with a damping matrix from the deck it feeds nothing:
// it cannot fail there either, since only a mass matrix that is not positive
// definite makes it fail, and the set-up has accepted this one.
const StepMatrices& matrices_for_tangents(Analysis& a) {
    RunState& s = a.s;
    const int n = s.deck.n;
    if (const StepMatrices* known = find_matrices(a.cache, s.ak, n)) return *known;

    if (s.deck.idamp == 0) {
        TangentCache& cache = a.cache;
        mode_values(s.xk, s.deck.xm, s.om, n, cache.eigenvalues_known ? cache.eigenvalues : nullptr);
        std::copy(s.om, s.om + n, cache.eigenvalues);
        cache.eigenvalues_known = true;
        for (int j = 0; j < n; ++j) s.om[j] = std::sqrt(s.om[j]);
        damp(s.xk, s.deck.xc, s.deck.h, s.om, n);
    }
    StepMatrices& fresh = free_matrices(a.cache);
    form_step_matrices(s, fresh);
    invert_effective_stiffness(fresh, n);
    return remember_matrices(a.cache, s.ak, n);
}

// A drift that is not finite leaves the response meaningless from then on:
// the run ends at the first point that has one, that point's results kept.
void check_drifts(const double* dd, int n) {
    for (int j = 1; j <= n; ++j) {
        const double d = dd[j - 1];
        if (std::isfinite(d)) continue;
        std::string message = free_line("Error occurred in stiff: drift of story", j,
                                         std::isnan(d) ? " is not a number" : " is infinite");
        message.pop_back();
        throw RunStopped{status_numerical_failure, message, StopCause::drift, j};
    }
}

}  // namespace

void run_steps(Analysis& a) {
    RunState& s = a.s;
    const int n = s.deck.n;
    const int nstep = s.record.nstep;
    const int div = s.record.div;
    const double dt = s.record.dt;

    for (int i = 1; i <= nstep - 1; ++i) {
        // Tangents of the drifts at the start of the step.
        const double* drifts = s.disp.data() + history_column(i);
        stiff(a.el, s.xk, s.ak, drifts, n, 1);
        check_drifts(drifts, n);
        if constexpr (plain_method) {
            mode(s.xk, s.deck.xm, s.phi, s.om, n);
            for (int j = 0; j < n; ++j) s.om[j] = std::sqrt(s.om[j]);
            if (s.deck.idamp == 0) damp(s.xk, s.deck.xc, s.deck.h, s.om, n);
            step(s, i);
        } else {
            advance(s, matrices_for_tangents(a), i);
        }
        a.points_done = i + 1;

        const int next = history_column(i + 1);
        const Point p{i + 1,
                      static_cast<double>(i) * dt,
                      n,
                      i % div == 0,
                      s.ddx.data() + next,
                      s.dx.data() + next,
                      s.x.data() + next,
                      s.disp.data() + next,
                      s.q.data() + next,
                      s.ddx0[ground_column(i + 1)]};
        for (PointObserver* observer : a.observers) observer->point(p);

        if (i < nstep - 1) {
            if (const int signal = interrupt_signal(a)) stop_interrupted(signal, p.time);
        }
    }
    // The last point starts no step: its drifts are checked here.
    if (nstep > 1) check_drifts(s.disp.data() + history_column(nstep), n);
}

}  // namespace shearsim
