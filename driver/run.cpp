#include "driver/run.h"

#include <cmath>
#include <cstdio>

#include "driver/deck.h"
#include "driver/mode_report.h"
#include "driver/record.h"
#include "driver/results.h"
#include "driver/run_state.h"
#include "driver/step.h"
#include "driver/tangent_cache.h"
#include "driver/text_input.h"
#include "modal/modal.h"
#include "story/story.h"

namespace shearsim {

namespace {

// Static storage: the histories are far too large for the stack, and the
// state starts at zero as the run requires.
RunState state;

// The step matrices for the tangents now in ak and xk: formed afresh only for
// tangents not met in recent steps. Within the loop the modal analysis feeds
// nothing but the damping matrix, through the first-mode frequency, so it
// needs no shapes, and with a damping matrix from the deck it feeds nothing:
// it cannot fail there either, since only a mass matrix that is not positive
// definite makes it fail, and the set-up has accepted this one.
const StepMatrices& matrices_for_tangents(RunState& s) {
    static TangentCache cache;
    const int n = s.deck.n;
    if (const StepMatrices* known = find_matrices(cache, s.ak, n)) return *known;

    if (s.deck.idamp == 0) {
        mode_values(s.xk, s.deck.xm, s.om, n);
        for (int j = 0; j < n; ++j) s.om[j] = std::sqrt(s.om[j]);
        damp(s.xk, s.deck.xc, s.deck.h, s.om, n);
    }
    StepMatrices& fresh = free_matrices(cache);
    form_step_matrices(s, fresh);
    invert_effective_stiffness(fresh, n);
    return remember_matrices(cache, s.ak, n);
}

void analyse(RunState& s, TextInput& input, TextInput& wave, ResultsFile& out) {
    read_deck(input, s.deck);
    read_record(wave, s.record);
    const int n = s.deck.n;
    const double dt = s.record.dt;

    // The initial structure: its modes go to the report.
    stiff(s.xk, s.ak, s.disp + history_column(1), n, 1);
    mode(s.xk, s.deck.xm, s.phi, s.om, n);
    const std::string report = mode_report(s.om, s.phi, s.deck.xm, s.tp, n);
    std::fputs(report.c_str(), stderr);

    for (int i = 1; i <= s.record.nstep - 1; ++i) {
        // Tangents of the drifts at the start of the step.
        stiff(s.xk, s.ak, s.disp + history_column(i), n, 1);
        if constexpr (plain_method) {
            mode(s.xk, s.deck.xm, s.phi, s.om, n);
            for (int j = 0; j < n; ++j) s.om[j] = std::sqrt(s.om[j]);
            if (s.deck.idamp == 0) damp(s.xk, s.deck.xc, s.deck.h, s.om, n);
            step(s, i);
        } else {
            advance(s, matrices_for_tangents(s), i);
        }

        const int next = history_column(i + 1);
        write_results_line(out, static_cast<double>(i) * dt, n, s.ddx + next, s.dx + next,
                           s.x + next, s.q + next, s.ddx0[i]);
    }
}

}  // namespace

int run() {
    TextInput input;
    TextInput wave;
    ResultsFile out;
    int status = 0;
    try {
        // Both inputs must exist before "output.csv" is created or emptied.
        open_text_input(input, "input.txt");
        open_text_input(wave, "wave.txt");
        open_results(out, "output.csv");
        analyse(state, input, wave, out);
    } catch (const RunStopped& stop) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        status = stop.status;
    }
    // Every completed results line reaches the disk, whatever ended the run.
    try {
        close_results(out);
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        if (status == 0) status = stop.status;
    }
    return status;
}

}  // namespace shearsim
