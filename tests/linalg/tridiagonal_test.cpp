// The band-only inverse against minv: every entry equal (a zero may differ
// in sign), and minv's work left to it whenever the band alone cannot match.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/shearsim.h"
#include "linalg/linalg.h"

namespace shearsim {
namespace {

std::vector<double> tridiagonal(int n, const std::vector<double>& diag, const std::vector<double>& off) {
    std::vector<double> a(nmax * nmax, 0.0);
    for (int k = 1; k <= n; ++k) {
        a[idx(k, k, nmax)] = diag[k - 1];
        if (k < n) a[idx(k + 1, k, nmax)] = a[idx(k, k + 1, nmax)] = off[k - 1];
    }
    return a;
}

TEST(InvertTridiagonal, EffectiveStiffnessesMatchMinv) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int matched = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const int n = 2 + trial % (nmax - 1);
        // Mass term, stiffness and damping of a shear building's step.
        std::vector<double> ak(n), diag(n), off(n);
        for (double& k : ak) k = (unit(rng) < 0.1 ? 0.0 : 1e3 + 1e5 * unit(rng)) * (unit(rng) < 0.05 ? -1 : 1);
        for (int k = 1; k <= n; ++k) {
            const double story = ak[k - 1] + (k < n ? ak[k] : 0.0);
            diag[k - 1] = 6e5 * (0.2 + unit(rng)) + 1.3 * story;
            if (k < n) off[k - 1] = -1.3 * ak[k];
        }
        std::vector<double> band = tridiagonal(n, diag, off);
        std::vector<double> full = band;
        int ierr = 0;
        minv(full.data(), n, nmax, ierr);
        ASSERT_EQ(ierr, 0);
        // A negative tangent may ask for a row exchange: minv's work then.
        if (!invert_tridiagonal(band.data(), n)) continue;
        ++matched;
        for (int i = 0; i < nmax * nmax; ++i) ASSERT_EQ(band[i], full[i]) << "trial " << trial << " entry " << i;
    }
    EXPECT_GT(matched, 1500) << "the band path was hardly taken";
}

TEST(InvertTridiagonal, LeavesToMinvWhatTheBandCannotMatch) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::vector<double> diag;
        std::vector<double> off;
    } cases[] = {
        {"row exchange", {1, 5, 4}, {3, 1}},
        {"singular", {1, 1, 2}, {1, 1}},
        {"infinite entry", {4, inf, 4}, {1, 1}},
        {"not a number", {4, std::nan(""), 4}, {1, 1}},
        {"singular after elimination", {1e-300, 1e300, 1e300}, {1e-301, 1e300}},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.diag.size());
        std::vector<double> a = tridiagonal(n, c.diag, c.off);
        const std::vector<double> before = a;
        EXPECT_FALSE(invert_tridiagonal(a.data(), n)) << c.what;
        for (int i = 0; i < nmax * nmax; ++i) {
            if (std::isnan(before[i])) continue;
            EXPECT_EQ(a[i], before[i]) << c.what;
        }
    }
    // A matrix with an entry outside the band.
    std::vector<double> full = tridiagonal(3, {4, 4, 4}, {1, 1});
    full[idx(3, 1, nmax)] = 0.5;
    EXPECT_FALSE(invert_tridiagonal(full.data(), 3));
}

}  // namespace
}  // namespace shearsim
