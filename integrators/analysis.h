// One analysis: everything a run of the method changes, owned by its caller,
// so that analyses can run side by side in threads. The method's routines
// take the pieces they work on as arguments: the element rules and stiff the
// element state `el`, the step integrator the run state `s`.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "integrators/run_state.h"
#include "integrators/tangent_cache.h"
#include "story/story.h"

namespace shearsim {

// One computed time point, as the step loop hands it on. The story vectors
// hold story j at index j - 1 and stay valid only during the call.
struct Point {
    int k;               // time point, 2..nstep (point 1 is the state at rest)
    double time;         // (k - 1) * dt
    int n;               // stories
    bool record_point;   // k falls on a record value (always, with one sub-step)
    const double* ddx;   // floor acceleration relative to the ground, m/s^2
    const double* dx;    // floor velocity relative to the ground, m/s
    const double* x;     // floor displacement relative to the ground, m
    const double* disp;  // story drift, m
    const double* q;     // story shear
    double ddx0;         // ground acceleration, m/s^2
};

// Receives every point the step loop completes, in order. An observer may
// end the run by throwing RunStopped; the point it was given is complete.
class PointObserver {
public:
    virtual ~PointObserver() = default;
    virtual void point(const Point& p) = 0;
};

struct Analysis {
    RunState s;
    Elements el;
    TangentCache cache;  // step matrices of recent tangents
    std::vector<PointObserver*> observers;

    // Set by the caller to a flag that a signal handler raises to the signal
    // number; the loop then ends after the step in progress.
    const std::atomic<int>* interrupt = nullptr;

    int points_done = 0;  // time points computed: 1 after the set-up, nstep at the end
};

// The signal that has interrupted the run (Analysis::interrupt), or 0.
inline int interrupt_signal(const Analysis& a) {
    return a.interrupt != nullptr ? a.interrupt->load(std::memory_order_relaxed) : 0;
}

// Ends the run (RunStopped, status 128 + signal) for an interrupt by
// `signal` noticed after the point at `time`, s.
[[noreturn]] void stop_interrupted(int signal, double time);

}  // namespace shearsim
