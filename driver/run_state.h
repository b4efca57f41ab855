// The state of one analysis: what the two input files describe (the structure
// deck and the ground-motion record, as the readers leave them), the matrices
// of the current point and the response histories. The element parameters
// and their hysteretic state live in the element blocks of story/story.h.
#pragma once

#include "common/shearsim.h"

namespace shearsim {

// Integration constants of the linear-acceleration method on a step extended
// by theta, with div sub-steps per record interval.
constexpr double alpha = 0.5;
constexpr double beta = 0.16667;  // this decimal, not 1/6
constexpr double theta = 1.0;
constexpr int div = 1;

// The structure deck "input.txt". Matrices are nmax x nmax, column by column.
struct Deck {
    int n;                   // number of stories, 1..nmax
    double xm[nmax * nmax];  // mass matrix: story masses on the diagonal, 0 elsewhere
    int idamp;               // 0: damping ratio h; otherwise the full matrix xc
    double h;                // damping ratio of the first mode (idamp 0)
    double xc[nmax * nmax];  // damping matrix: from the deck (idamp not 0), else rebuilt every step
};

// The ground-motion record "wave.txt" and what the run derives from it.
struct Record {
    double acc[lmax];  // acc[k - 1] = point k: 0, then the file's values in cm/s^2
    int npt;           // points of acc: the file's values plus 1
    double zz[lmax];   // zz[i - 1]: ground-acceleration increment of step i, m/s^2
    double dt;         // time increment of a step
    double dtau;       // extended time increment, theta * dt
    int nstep;         // time points of the run
};

// The reference build (SHEARSIM_PLAIN) does every step exactly as the method
// is written and keeps the whole history of every response quantity. The
// product reads only the columns of points i and i + 1 in step i, so two
// columns, used in turn, hold all it needs.
#ifdef SHEARSIM_PLAIN
constexpr bool plain_method = true;
#else
constexpr bool plain_method = false;
#endif

// Columns kept of each response history. Column k of a history holds the
// story vector of time point k.
constexpr int history_columns = plain_method ? lmax : 2;

// Offset of story 1 of time point k in a history array.
constexpr int history_column(int k) { return (k - 1) % history_columns * nmax; }

// Everything one analysis works on, zero at the start of the run.
struct RunState {
    Deck deck;
    Record record;
    double xk[nmax * nmax];   // tangent stiffness of the current point
    double phi[nmax * nmax];  // mode shapes, column j for om(j)
    double ak[nmax];          // story tangent stiffnesses of the current point
    double om[nmax];          // eigenvalues, then their square roots
    double tp[nmax];          // natural periods of the initial structure
    double ddx0[lmax];        // ground acceleration at each point, m/s^2

    // Response histories, nmax values per time point.
    double ddx[nmax * history_columns];   // floor acceleration relative to the ground
    double dx[nmax * history_columns];    // velocity relative to the ground
    double x[nmax * history_columns];     // displacement relative to the ground
    double disp[nmax * history_columns];  // story drift
    double q[nmax * history_columns];     // story shear
};

}  // namespace shearsim
