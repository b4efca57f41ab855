// The deteriorating spring rule `imk`: the modified Ibarra-Medina-Krawinkler
// model with a bilinear hysteresis (Ibarra, Medina and Krawinkler 2005;
// Lignos and Krawinkler 2011) for a story shear spring, shear (kN) against
// story drift (m), in the trial form the equilibrium integrator uses.
//
// Backbone of each side, in magnitudes along that side (drift y >= 0, shear
// f >= 0; the negative side is the same with its own parameters, mirrored):
//   elastic    f = k0 y up to the yield drift dy = fy / k0
//   hardening  f = fy + ks (y - fy / k0), ks = (fc - fy) / dp, fc = fc_fy fy,
//              up to the capping drift dy + dp
//   post-cap   f = fref + kpc y, kpc = -fc / dpc: zero strength dpc beyond the
//              capping drift; fref is the branch's intercept at zero drift
//   residual   f >= fr = residual * fy (the floor)
//   ultimate   beyond y = du the spring has failed: shear 0, tangent 0, for good
// The strength limit of a side is max(fr, min(hardening, post-cap)) as lines
// in absolute drift: the capping point is where the two lines meet, and it
// moves as they deteriorate.
//
// Hysteresis: elastic with the unloading stiffness ku (k0 at first) between
// the two strength limits, plastic along a limit.
//
// Cyclic deterioration by the energy dissipated, plastic work
// E = integral of f (dd - df / ku) along the limits. For a mode with
// capacity Et = lambda * fy * dy (fy, dy of the positive side):
//   beta = (E / (Et - Eb))^c, where E is the energy of the excursion (or,
//   for ku, since the last update) and Eb all the energy dissipated before
//   it; beta = 0 when lambda = 0; beta = 1 (capacity exhausted) when
//   Et - Eb <= 0, whatever E, or when beta > 1; else beta = 0 when E = 0.
// An excursion ends where the shear changes sign. There:
//   s  basic strength: the side the shear turns to gets fy <- (1 - beta_s) fy
//      and ks <- (1 - beta_s) ks (the yield point moves down the k0 line,
//      the hardening branch rotates with it; fr follows fy);
//   c  post-capping strength: that side's fref <- (1 - beta_c) fref (the
//      branch moves toward the origin, its slope kept).
// At each unloading (a path against the last path, with energy dissipated
// since the last update):
//   k  unloading stiffness: ku <- (1 - beta_k) ku, both sides; beta_k = 1
//      leaves no stiffness: the spring has failed.
//   a  accelerated reloading stiffness: a bilinear hysteresis reloads along
//      the unloading stiffness toward no target point, so lambda_a and c_a
//      are checked and kept but change nothing.
#pragma once

#include <limits>
#include <string>
#include <string_view>

namespace shearsim {

// Parameters of one spring. The negative-side values are magnitudes; not a
// number means "as the positive side".
struct ImkParameters {
    static constexpr double unset = std::numeric_limits<double>::quiet_NaN();
    double k0 = unset;      // kN/m, elastic stiffness
    double fy = unset;      // kN, yield strength
    double dp = unset;      // m, plastic drift from yield to capping
    double dpc = unset;     // m, plastic drift from capping to zero strength
    double du = unset;      // m, ultimate drift
    double fc_fy = 1.0;     // -, capping strength over yield strength
    double residual = 0.0;  // -, residual strength over yield strength
    double lambda_s = 0.0;  // -, energy capacities over fy dy; 0: no deterioration
    double lambda_c = 0.0;
    double lambda_k = 0.0;
    double lambda_a = 0.0;
    double c_s = 1.0;       // -, exponents of the deterioration rates
    double c_c = 1.0;
    double c_k = 1.0;
    double c_a = 1.0;
    double fy_neg = unset;
    double dp_neg = unset;
    double dpc_neg = unset;
    double du_neg = unset;
    double fc_fy_neg = unset;
    double residual_neg = unset;
};

// Sets the parameter named `key` (as above); false when no parameter has
// that name.
bool imk_set(ImkParameters& p, std::string_view key, double value);

// An empty string for a sound parameter set, else a message that starts
// with the bad key ("fy_neg must be ...").
std::string imk_check(const ImkParameters& p);

// One side's deteriorated backbone, in magnitudes along that side.
struct ImkSide {
    double fy;    // kN, basic (yield) strength
    double ks;    // kN/m, hardening stiffness
    double fref;  // kN, the post-capping branch's intercept at zero drift
};

// Committed state of one spring.
struct ImkState {
    double drift;             // m
    double shear;             // kN
    double tangent;           // kN/m, of the branch the last path ended on
    double direction;         // +1 or -1: the way the last path went; 0 before any
    double excursion;         // sign of the last shear that was not 0; 0 before any
    double ku;                // kN/m, unloading stiffness
    ImkSide pos;
    ImkSide neg;
    double energy;            // kN m, dissipated in all
    double excursion_energy;  // kN m, dissipated since the shear last changed sign
    double unloading_energy;  // kN m, dissipated since ku was last updated
    bool failed;              // past an ultimate drift, or no unloading stiffness left
};

// The spring at rest, on its first branch. `p` must pass imk_check.
ImkState imk_at_rest(const ImkParameters& p);

struct ImkTrial {
    double shear;    // kN
    double tangent;  // kN/m, of the branch the path ends on, in its direction
    ImkState state;  // the state the path leaves, to commit
};

// Shear and tangent at drift d reached from `committed` along a straight
// path, and the state it leaves; `committed` is not touched. A path of no
// length answers the committed shear and tangent.
ImkTrial imk_trial(const ImkParameters& p, const ImkState& committed, double d);

// The first drift strictly between the committed drift and d where the
// branch changes (a limit reached, a knee of a limit, an ultimate drift);
// not a number when there is none.
double imk_first_branch_change(const ImkParameters& p, const ImkState& committed, double d);

// The tangent of the branch a path starts on when it leaves the committed
// drift in the direction `sign` (+1 or -1), after the updates made at its
// start (an unloading, a change of sign of the shear).
double imk_start_tangent(const ImkParameters& p, const ImkState& committed, double sign);

// The energy given back on elastic unloading to zero shear: f^2 / (2 ku);
// 0 once failed. (An update of ku at an unloading changes it with no work
// done: plastic work and this energy add up to the work of the shear only
// between two such updates.)
double imk_recoverable_energy(const ImkParameters& p, const ImkState& s);

inline bool imk_failed(const ImkState& s) { return s.failed; }

}  // namespace shearsim
