// The step matrices of recent tangent structures. Everything a step forms
// before its load increment (the damping matrix from the first-mode
// frequency, the effective stiffness and its inverse, the velocity and
// acceleration coefficients) follows from the story tangents ak alone, the
// masses, the damping input and the time increment being constant. The
// tangents change only when an element changes branch, so most steps meet
// tangents met a few steps before, and their matrices can be taken as they
// were formed then.
#pragma once

#include "integrators/step.h"

namespace shearsim {

struct TangentCache {
    static constexpr int capacity = 16;
    int entries = 0;   // entries in use
    int oldest = 0;    // the entry the next new tangents replace
    int latest = 0;    // the entry found or added last
    double tangents[capacity][nmax];
    StepMatrices matrices[capacity];
    // The squared frequencies of the tangents solved last: tangents that
    // change one story at a time move them little, and the search for the
    // next ones starts from them.
    double eigenvalues[nmax];
    bool eigenvalues_known = false;
};

// The matrices formed from tangents equal to ak(1..n) bit for bit, or null.
const StepMatrices* find_matrices(TangentCache& cache, const double* ak, int n);

// Storage for the matrices of new tangents: fill it, then remember_matrices.
StepMatrices& free_matrices(TangentCache& cache);

// Files the matrices just formed in free_matrices under ak(1..n).
const StepMatrices& remember_matrices(TangentCache& cache, const double* ak, int n);

}  // namespace shearsim
