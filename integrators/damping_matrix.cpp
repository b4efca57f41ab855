/*
 * Forms the damping matrix, multiplies it by a velocity vector, and finds the first frequency that
 * scales damping proportional to the tangents. The full flag, set when the matrix is formed, picks
 * the path of the product. Constant forms are set from the initial structure, while frequencies of
 * changed tangents come from a small cache backed by an eigenvalue search.
 */
#include "integrators/damping_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/time_text.h"
#include "modal/modal.h"

namespace shearsim {

void set_proportional(DampingMatrix& c, double factor, const double* ak, double mass_factor, const double* m, int n) {
    c.full = false;
    for (int j = 0; j < n; ++j) {
        // The top floor has no spring above it. Tangents 3 and 2 with factor 1 and no mass term
        // give diag 5, 2 and off -2, 0.
        const double above = j + 1 < n ? ak[j + 1] : 0.0;
        c.diag[j] = mass_factor * m[j] + factor * (ak[j] + above);
        c.off[j] = j + 1 < n ? -(factor * above) : 0.0;
    }
}

// y must not overlap v, since both paths write entries of y before they have finished reading v.
void damping_times(const DampingMatrix& c, const double* v, double* y, int n) {
    if (c.full) {
        for (int r = 0; r < n; ++r) y[r] = 0.0;
        for (int col = 0; col < n; ++col)
            for (int r = 0; r < n; ++r) y[r] += c.c[idx(r + 1, col + 1, nmax)] * v[col];
        return;
    }
    for (int j = 0; j < n; ++j) {
        double sum = c.diag[j] * v[j];
        if (j > 0) sum += c.off[j - 1] * v[j - 1];
        if (j + 1 < n) sum += c.off[j] * v[j + 1];
        y[j] = sum;
    }
}

void set_constant_damping(DampingMatrix& c, const DampingChoice& choice, const Deck& deck, const double* k0,
                          const double* m, double w1, double& a0, double& a1) {
    constexpr double two_pi = 6.283185307179586;
    const double h = deck.h;
    const int n = deck.n;
    switch (choice.form) {
        case DampingForm::deck:
            if (deck.idamp != 0) {
                c.full = true;
                std::copy(deck.xc, deck.xc + nmax * nmax, c.c);
            }
            break;
        case DampingForm::initial:
            set_proportional(c, (h + h) / w1, k0, 0.0, m, n);
            break;
        case DampingForm::tangent:
            break;
        case DampingForm::rayleigh: {
            const double t1 = two_pi / w1;
            // A period that is not positive falls back to the first one. With both left out, wa =
            // wb = w1, so a0 = h * w1 and a1 = h / w1.
            const double wa = two_pi / (choice.ta > 0 ? choice.ta : t1);
            const double wb = two_pi / (choice.tb > 0 ? choice.tb : t1);
            a0 = 2.0 * h * wa * wb / (wa + wb);
            a1 = 2.0 * h / (wa + wb);
            set_proportional(c, a1, k0, a0, m, n);
            break;
        }
    }
}

double TangentFrequencies::first(const double* ak, const double* m, int n, double time, Caller caller) {
    // Tangents must match bit for bit. Neither n nor the masses are part of the key, so one object
    // must serve a single building.
    for (const Known& known : known_)
        if (known.valid && std::memcmp(known.tangents, ak, sizeof(double) * n) == 0) return known.w1;
    const double lambda = lowest_eigenvalue(ak, m, n, 0.999 * last_eigenvalue_);
    // Written as a negation so that NaN is refused too.
    if (!(lambda > 0) || !std::isfinite(lambda)) {
        std::string why = "the tangent structure has no positive first frequency";
        for (int j = 0; j < n; ++j) {
            if (ak[j] == 0) {
                why += " (story " + std::to_string(j + 1) + " has no stiffness left)";
                break;
            }
            if (ak[j] < 0) {
                why += " (the tangent of story " + std::to_string(j + 1) + " is negative)";
                break;
            }
        }
        throw RunStopped{status_numerical_failure,
                         " Error occurred in the damping: C = 2h/w1 K_t cannot be formed at time " + seconds_text(time) +
                             ": " + why + "; " +
                             option_with_values(caller, Option::damping, {"initial", "tangent", "rayleigh:TA,TB"}) +
                             " can go on",
                         StopCause::damping};
    }
    last_eigenvalue_ = lambda;
    Known& slot = known_[next_];
    // The slots form a ring: after slot 7 comes slot 0, whose older entry is overwritten. A failed
    // search throws before this and leaves the cache as it was.
    next_ = (next_ + 1) % kept;
    slot.valid = true;
    std::copy(ak, ak + n, slot.tangents);
    slot.w1 = std::sqrt(lambda);
    return slot.w1;
}

}  // namespace shearsim
