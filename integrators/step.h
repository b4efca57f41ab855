// The step integrator: the linear-acceleration method in incremental form,
// with the effective stiffness inverted outright at every step.
#pragma once

#include "integrators/run_state.h"

namespace shearsim {

// The matrices of a step that depend only on the mass, the damping and the
// tangent stiffness of that step (and the constant time increment).
struct StepMatrices {
    double xke[nmax * nmax];  // effective stiffness; after invert_effective_stiffness its inverse
    double xkv[nmax * nmax];  // coefficients of the velocities in the load increment
    double xka[nmax * nmax];  // coefficients of the accelerations in the load increment
};

// 1. xke, xkv and xka from xm, xc and xk of the current step.
void form_step_matrices(const RunState& s, StepMatrices& m);

// 3. Replaces xke by its inverse. Ends the run (throws RunStopped) when it
//    cannot be inverted.
void invert_effective_stiffness(StepMatrices& m, int n);

// 2, 4 to 8. The effective load increment of step i, the displacement
//    increment through the inverse of xke, and the state of point i + 1:
//    column i + 1 of every history and ddx0(i + 1).
void advance(RunState& s, const StepMatrices& m, int i);

// The whole step from point i to point i + 1, with xk, xc and ak of step i
// in place. Nothing of point i + 1 is written when the inversion fails.
void step(RunState& s, int i);

}  // namespace shearsim
