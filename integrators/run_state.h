// The state of one analysis: what the two input files describe (the structure
// deck and the ground-motion record, as the readers leave them), the matrices
// of the current point and the response histories. The element parameters
// and their hysteretic state live in the element blocks of story/story.h.
#pragma once

#include <cstddef>
#include <vector>

#include "common/shearsim.h"
#include "model/deck.h"

namespace shearsim {

// Integration constants of the linear-acceleration method on a step extended
// by theta. The sub-steps per record interval, div, belong to the record.
constexpr double alpha = 0.5;
constexpr double beta = 0.16667;  // this decimal, not 1/6
constexpr double theta = 1.0;

// The ground-motion record and what the run derives from it. The classic
// record "wave.txt" holds at most lmax - 1 values; a record given to a run
// by other means may be of any length. Nothing here grows with the
// sub-steps or with a resting tail: their values are formed as the step
// loop reaches them.
struct Record {
    double interval = 0;      // record interval, s
    std::vector<double> acc;  // acc[k - 1] = point k: 0, then the record's values in cm/s^2
    int npt = 0;              // record points: those of acc, then points of rest (0) up to npt
    int div = 1;              // sub-steps per record interval
    double dt = 0;            // time increment of a step: interval / div
    double dtau = 0;          // extended time increment, theta * dt
    int nstep = 0;            // time points of the run
};

// Ground acceleration of record point k (from 1), cm/s^2: 0 past acc.
inline double record_acceleration(const Record& record, int k) {
    return static_cast<std::size_t>(k) <= record.acc.size() ? record.acc[static_cast<std::size_t>(k) - 1] : 0.0;
}

// Ground-acceleration increment of step i (from 1), m/s^2: the difference of
// its record interval, then / div, then / 100 (cm/s^2 to m/s^2), in this order.
inline double ground_increment(const Record& record, int i) {
    const int k = (i - 1) / record.div + 1;
    return (record_acceleration(record, k + 1) - record_acceleration(record, k)) / static_cast<double>(record.div) /
           100.0;
}

// Ground acceleration at point k (from 1) of the run, m/s^2: the record is
// linear between its values, and sub-step points lie on that line.
inline double ground_acceleration(const Record& record, int k) {
    const int div = record.div;
    const int r = (k - 1) / div;
    const int m = (k - 1) % div;
    const double a0 = record_acceleration(record, r + 1);
    if (m == 0) return a0 / 100.0;
    const double fraction = static_cast<double>(m) / div;
    return (a0 + (record_acceleration(record, r + 2) - a0) * fraction) / 100.0;
}

// The reference build (SHEARSIM_PLAIN) does every step exactly as the method
// is written and keeps the whole history of every response quantity. The
// product reads only the columns of points i and i + 1 in step i, so two
// columns, used in turn, hold all it needs.
#ifdef SHEARSIM_PLAIN
constexpr bool plain_method = true;
#else
constexpr bool plain_method = false;
#endif

// Columns kept of each response history for a run of nstep time points.
constexpr int history_columns(int nstep) { return plain_method ? nstep : 2; }

// Offset of story 1 of time point k in a history array. Column k of a
// history holds the story vector of time point k.
constexpr int history_column(int k) { return plain_method ? (k - 1) * nmax : ((k - 1) & 1) * nmax; }

// Place of time point k in the ground-acceleration history ddx0.
constexpr std::size_t ground_column(int k) {
    return static_cast<std::size_t>(plain_method ? k - 1 : (k - 1) & 1);
}

// Everything one analysis works on, zero at the start of the run. The
// history arrays and ddx0 are sized by allocate_histories once the record
// is known; nothing grows after that.
struct RunState {
    Deck deck;
    Record record;
    double xk[nmax * nmax];   // tangent stiffness of the current point
    double phi[nmax * nmax];  // mode shapes, column j for om(j)
    double ak[nmax];          // story tangent stiffnesses of the current point
    double om[nmax];          // eigenvalues, then their square roots
    double tp[nmax];          // natural periods of the initial structure
    std::vector<double> ddx0; // ground acceleration of point k at ground_column(k), m/s^2

    // Response histories, nmax values per time point.
    std::vector<double> ddx;   // floor acceleration relative to the ground
    std::vector<double> dx;    // velocity relative to the ground
    std::vector<double> x;     // displacement relative to the ground
    std::vector<double> disp;  // story drift
    std::vector<double> q;     // story shear
};

// Sizes ddx0 and the histories for record.nstep points, all zero.
void allocate_histories(RunState& s);

}  // namespace shearsim
