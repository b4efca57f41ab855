// What the two input files describe: the structure deck and the ground-motion
// record, as the readers leave them. The element parameters go straight into
// the element blocks of story/story.h.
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
    int n;              // number of stories, 1..nmax
    double xm[nmax * nmax];  // mass matrix: story masses on the diagonal, 0 elsewhere
    int idamp;          // 0: damping ratio h; otherwise the full matrix xc
    double h;           // damping ratio of the first mode (idamp 0)
    double xc[nmax * nmax];  // damping matrix (idamp not 0)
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

}  // namespace shearsim
