/*
 * Ends a run that a signal has interrupted and sizes the histories that the step loop fills.
 */
#include "integrators/analysis.h"

#include <string>
#include <vector>

#include "common/interrupt.h"
#include "common/time_text.h"

namespace shearsim {

[[noreturn]] void stop_interrupted(int signal, double time) {
 const std::string message =
        std::string(" Interrupted by ") + signal_name(signal) + " at time " + seconds_text(time) + "; the results up to it are kept";
    // SIGINT, number 2, gives status 130.
    throw RunStopped{128 + signal, message, StopCause::interrupted};
}

void allocate_histories(RunState& s) {
    const std::size_t columns = static_cast<std::size_t>(history_columns(s.record.nstep));
    // A column takes nmax values whatever the number of stories, all zeroed, so point 1 starts at
    // rest.
    for (std::vector<double>* history : {&s.ddx, &s.dx, &s.x, &s.disp, &s.q})
        history->assign(columns * nmax, 0.0);
    s.ddx0.assign(columns, 0.0);
}

}  // namespace shearsim
