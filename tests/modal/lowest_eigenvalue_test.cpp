// The first eigenvalue of a shear building alone, against the quadratic's
// root for two stories and against the full modal analysis for many.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/shearsim.h"
#include "modal/modal.h"

namespace shearsim {
namespace {

TEST(LowestEigenvalue, TwoStoriesAreTheQuadraticsSmallerRoot) {
    struct Case {
        double k1, k2, m1, m2;
    };
    const Case cases[] = {{1000, 800, 2, 1}, {5e4, 5e4, 30, 30}, {1, 1e6, 1, 1e-3}, {3e5, 20, 50, 40}};
    for (const Case& c : cases) {
        // det(K - lambda M) = m1 m2 lambda^2 - (m1 k2 + m2 (k1 + k2)) lambda + k1 k2.
        const double p = c.m1 * c.m2;
        const double q = c.m1 * c.k2 + c.m2 * (c.k1 + c.k2);
        const double r = c.k1 * c.k2;
        // The usual (q - sqrt(q * q - 4 * p * r)) / (2 * p) subtracts nearly equal numbers when p
        // * r is small: in the third case q is about 1e6 and the difference about 0.002. This form
        // only adds. The first case gives 1600000 / (3400 + 2271.6), about 282.1.
        const double smaller = 2 * r / (q + std::sqrt(q * q - 4 * p * r));
        const double ak[2] = {c.k1, c.k2};
        const double m[2] = {c.m1, c.m2};
        // An eigenvalue is as exact as the matrix's largest entry allows.
        const double largest = std::fmax((c.k1 + c.k2) / c.m1, c.k2 / c.m2);
        // The guess may lie below, close to or beyond the root: the result must not depend on it.
        for (double guess : {0.0, 0.5 * smaller, 0.999 * smaller, 2 * smaller}) {
            EXPECT_NEAR(lowest_eigenvalue(ak, m, 2, guess), smaller, 1e-13 * smaller + 1e-15 * largest)
                << c.k1 << " " << guess;
        }
    }
}

TEST(LowestEigenvalue, AgreesWithTheModalAnalysis) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> stiffness(1e3, 1e6);
    std::uniform_real_distribution<double> mass(1, 100);
    for (int n : {1, 3, 8, 30}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<double> ak(n), m(n);
            double xk[nmax * nmax] = {};
            double xm[nmax * nmax] = {};
            for (int j = 0; j < n; ++j) ak[j] = stiffness(random), m[j] = mass(random);
            for (int j = 1; j <= n; ++j) {
                xm[idx(j, j, nmax)] = m[j - 1];
                // Floor j is held by the spring below it and, except at the top, by the one above.
                xk[idx(j, j, nmax)] = ak[j - 1] + (j < n ? ak[j] : 0.0);
                if (j < n) xk[idx(j, j + 1, nmax)] = xk[idx(j + 1, j, nmax)] = -ak[j];
            }
            double phi[nmax * nmax];
            double om[nmax];
            mode(xk, xm, phi, om, n);
            // mode returns the eigenvalues largest first, so the lowest is the last of the n.
            const double expected = om[n - 1];
            EXPECT_NEAR(lowest_eigenvalue(ak.data(), m.data(), n), expected, 1e-10 * expected) << n;
            EXPECT_NEAR(lowest_eigenvalue(ak.data(), m.data(), n, 0.9 * expected), expected, 1e-10 * expected);
        }
    }
}

TEST(LowestEigenvalue, AStructureThatLostItsStiffnessHasNoPositiveOne) {
    const double m[3] = {10, 10, 10};
    const double soft[3] = {1000, 0, 1000};
    const double negative[3] = {1000, -50, 1000};
    const double massless[3] = {1, 1, 1};
    const double no_mass[3] = {10, 0, 10};
    // With the middle spring gone the upper two masses move freely and the exact lowest eigenvalue
    // is 0, which rounding may leave slightly to either side.
    EXPECT_LE(lowest_eigenvalue(soft, m, 3), 1e-12);
    // The determinant of the stiffness matrix is the product of the three springs, here -5e7, so
    // at least one eigenvalue must be negative.
    EXPECT_LT(lowest_eigenvalue(negative, m, 3), 0.0);
    EXPECT_TRUE(std::isnan(lowest_eigenvalue(massless, no_mass, 3)));
}

}  // namespace
}  // namespace shearsim
