// Story restoring-force model: the hysteretic element rules with their
// blocks, the story stiffness assembly and the damping matrix.
//
// Every element block holds one entry per story; entry j (story j) is at
// index j - 1 of each field. The deck fills the parameters; afterwards only
// the element rules change the blocks, and only their extremes and centres.
#pragma once

#include <cstdint>

#include "common/shearsim.h"
#include "story/imk.h"

namespace shearsim {

// Bilinear elements: elastic k1 inside a band of half-width dy, k2 on and
// beyond its edge.
struct BilinearBlock {
    std::int32_t flag[nmax];  // 1 = story has the element
    double k1[nmax];
    double k2[nmax];
    double dy[nmax];
};

// Slip elements: soft k2 in the slip range, stiff k1 over the last dy before
// the extremes reached so far.
struct SlipBlock {
    std::int32_t flag[nmax];
    double k1[nmax];
    double k2[nmax];
    double dmax[nmax];  // largest positive drift so far, never below dy
    double dmin[nmax];  // most negative drift so far, never above -dy
    double dy[nmax];
};

// Degrading trilinear elements: skeleton k1 / k2 / k3 with break points dc
// and dy, a degrading bilinear loop inside the extremes.
struct TrilinearBlock {
    std::int32_t flag[nmax];
    double k1[nmax];
    double k2[nmax];
    double k3[nmax];
    double dc[nmax];
    double dy[nmax];
    double dmax[nmax];
    double dmin[nmax];
};

// Deteriorating springs, at most one a story: the parameters and the
// committed state.
struct ImkBlock {
    std::int32_t flag[nmax];  // 1 = story has the spring
    ImkParameters p[nmax];
    ImkState state[nmax];
};

// The loop of each degrading trilinear story as last worked out, and the
// story's skeleton and extremes it was worked out from. The extremes move
// seldom, and a loop takes four divisions in a chain: while its inputs are
// the same bits, the loop is taken as it was.
struct TrilinearLoops {
    bool known[nmax];
    double inputs[nmax][7];  // k1, k2, k3, dc, dy, dmax, dmin
    double fmax[nmax];
    double fmin[nmax];
    double rk[nmax];
    double dw[nmax];
};

// The hysteretic history of every story of one analysis: the three element
// blocks and the two arrays of band centres, alive for the whole run, and
// the loops last worked out from them. A value-initialised Elements
// (Elements{}) is all zero, as at the start of a run. Each analysis owns
// one; the element rules and the stiffness assembly take it as their first
// argument, `el`, and change nothing else.
struct Elements {
    BilinearBlock cbilin;
    SlipBlock cslip;
    TrilinearBlock cdtri;
    double bilin_d0[nmax];  // band centres of the bilinear elements
    double dtri_d0[nmax];   // band centres of the degrading trilinear elements
    TrilinearLoops dtri_loops;
    // Beyond the classic three, for the trial form only: the stiffness of
    // each story's elastic springs and of its gravity load leaning on the
    // drift (P-Delta, -P / h), and its deteriorating spring. The classic
    // rules and stiff never read them.
    double elastic[nmax];
    ImkBlock cimk;
};

// Element rules: el the element state they read and move on; tk out, the
// tangent; dd the drift vector of one time point (dd[j - 1] is story j's
// drift); j the story, 1..nmax. A flag other than 1 gives 0 and changes
// nothing.
void bilin(Elements& el, double& tk, const double* dd, int j);
void slip(Elements& el, double& tk, const double* dd, int j);
void dtri(Elements& el, double& tk, const double* dd, int j);

// Tangent of every story and the tridiagonal stiffness matrix for the drifts
// in column k (counted from 1) of the history array disp (leading dimension
// nmax), moving the element state el on. Writes ak(1..n) and only the three
// diagonals of xk's leading block.
void stiff(Elements& el, double* xk, double* ak, const double* disp, int n, int k);

// The three diagonals of xk's leading block for the story tangents ak(1..n):
// a chain of springs fixed to the ground below story 1.
void chain_stiffness(double* xk, const double* ak, int n);

// The trial form of the rules, for integrators that keep every spring on its
// curve. A spring's shear is the integral of its rule's tangent along the
// drift path; a trial answers the shear and tangent at a trial drift reached
// from the committed state along a straight path, and the new hysteretic
// state, without touching the committed one. Committing a trial takes its
// state over; reverting is dropping it. The tangent is that of the branch the
// path ends on, in the path's direction.

// Committed response of every story's springs, beside the hysteretic state
// in Elements: the drift they were committed at, each element's shear there,
// and the story tangent on which the last path ended.
struct StoryForces {
    double drift[nmax];
    double bilin[nmax];
    double slip[nmax];
    double dtri[nmax];
    double extra[nmax];  // the springs beyond the classic three
    double tangent[nmax];
    double direction[nmax];  // +1 or -1: the way the last path went; 0 before any
};

// Story j's committed shear, the sum of its springs', from 0: (bilinear +
// slip) + trilinear, then the rest.
inline double committed_shear(const StoryForces& f, int s) { return ((f.bilin[s] + f.slip[s]) + f.dtri[s]) + f.extra[s]; }

// One element's answer to a trial drift, with the hysteretic state it leaves.
struct BilinearTrial {
    double shear;
    double tangent;
    double d0;  // band centre
};
struct SlipTrial {
    double shear;
    double tangent;
    double dmax;
    double dmin;
};
struct TrilinearTrial {
    double shear;
    double tangent;
    double dmax;
    double dmin;
    double d0;  // band centre
};

// Shear and tangent of story j's elements at drift d, from the committed
// state in el (and, for the degrading trilinear element, the committed drift
// and shear, since its shear depends on the path). An absent element gives 0
// and its state unchanged.
BilinearTrial bilin_trial(const Elements& el, int j, double d);
SlipTrial slip_trial(const Elements& el, int j, double d);
TrilinearTrial dtri_trial(const Elements& el, int j, double d_from, double shear_from, double d);

// A whole story's trial: its three elements, their sum and the story tangent.
struct StoryTrial {
    double drift;
    double shear;    // ((bilinear + slip) + trilinear) + extra
    double tangent;  // the sum of the elements' tangents; the committed one when the drift has not moved
    double extra;    // the shear of the springs beyond the classic three
    BilinearTrial bilin;
    SlipTrial slip;
    TrilinearTrial dtri;
};
StoryTrial story_trial(const Elements& el, const StoryForces& committed, int j, double d);

// The drift at which the straight path from story j's committed drift to d
// first changes branch in one of its elements (a band edge, a knee of the
// slip path, an extreme), strictly between the two; not a number when the
// whole path lies on the branches it starts on.
double first_branch_change(const Elements& el, const StoryForces& committed, int j, double d);

// The tangent of story j on the branches its elements start on when its
// drift leaves the committed drift in the direction `sign` (+1 or -1): after
// a reversal the unloading branches, where the committed tangent is that of
// the branches the last path ended on.
double path_start_tangent(const Elements& el, const StoryForces& committed, int j, double sign);

// The trial at the committed drift itself, from the committed state alone:
// the committed shears and tangent, the state unchanged (the elements'
// tangents are left 0: the story's is the committed one).
StoryTrial committed_trial(const Elements& el, const StoryForces& committed, int j);

// Takes story j's trial over as its committed state.
void commit_story(Elements& el, StoryForces& committed, int j, const StoryTrial& t);

// The strain energy story j's springs would give back on elastic unloading
// from their committed state: f^2 / (2 k1) for the bilinear element,
// f^2 / (2 k1 rk) for the degrading trilinear one, and the area under the
// slip element's path back to zero drift, which it retraces. What the
// springs took in beyond it they dissipated in their loops.
double recoverable_energy(const Elements& el, const StoryForces& committed, int j);

// The unloading stiffness k1 * rk of story j's degrading trilinear element for
// its committed extremes; 0 when the story has none.
double dtri_unloading_stiffness(const Elements& el, int j);

// The band half-width dw of story j's degrading trilinear element for its
// committed extremes.
double dtri_band_half_width(const Elements& el, int j);

// The tangent on which story j's degrading trilinear element leaves drift
// `from` in the direction `sign` (+1 or -1).
double dtri_start_tangent(const Elements& el, int j, double from, double sign);

// Keeps the loop of story j's degrading trilinear element for its committed
// extremes, for the trials that follow (the loop takes four divisions in a
// chain; the extremes change seldom).
void remember_dtri_loop(Elements& el, int j);

// The committed response of a building at rest with every element in its
// first branch: zero drifts and shears, the tangents the rules give at zero
// drift.
StoryForces forces_at_rest(const Elements& el, int n);

// Stiffness-proportional damping for the first-mode circular frequency om(n):
// xc(i, j) = ((h + h) / om(n)) * xk(i, j) over the leading n x n block.
void damp(const double* xk, double* xc, double h, const double* om, int n);

}  // namespace shearsim
