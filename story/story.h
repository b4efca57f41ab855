// Story restoring-force model: the hysteretic element rules with their
// blocks, the story stiffness assembly and the damping matrix.
//
// Every element block holds one entry per story; entry j (story j) is at
// index j - 1 of each field. The deck fills the parameters; afterwards only
// the element rules change the blocks, and only their extremes and centres.
#pragma once

#include <cstdint>

#include "common/shearsim.h"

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

// Stiffness-proportional damping for the first-mode circular frequency om(n):
// xc(i, j) = ((h + h) / om(n)) * xk(i, j) over the leading n x n block.
void damp(const double* xk, double* xc, double h, const double* om, int n);

}  // namespace shearsim
