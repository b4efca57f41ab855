/*
 * Checks two eigenvalue solvers on seeded random systems of each order from 1 to nmax, by testing
 * the equations the results must satisfy rather than stored answers. The builders draw from a
 * generator passed by reference, so the order of the calls fixes the matrices. Each test hands its
 * system to the solver, then passes the values and vectors to relative_residual and b_product.
 * Matrices are indexed from 1 and ev and om from 0, so value j - 1 belongs to column j.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/shearsim.h"
#include "modal/modal.h"
#include "modal_test_support.h"

namespace shearsim {
namespace {

using testing_support::nan;
using testing_support::TestMatrix;

// Full symmetric matrices of order n (leading dimension nmax).
TestMatrix random_symmetric(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> value(-1, 1);
    TestMatrix a(nmax, nmax, 0);
    // Draws the lower triangle only and mirrors it, so order 3 takes 6 draws and the two halves
    // agree to the bit.
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) a(i, j) = a(j, i) = value(rng);
    return a;
}

// G' G + I / 2 with random G: symmetric positive definite.
TestMatrix random_positive_definite(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> value(-1, 1);
    TestMatrix g(nmax, nmax, 0);
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) g(i, j) = value(rng);
    TestMatrix b(nmax, nmax, 0);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
            // The 0.5 on the diagonal keeps the eigenvalues of b at 0.5 or more, rounding aside,
            // even when g is singular.
            double s = i == j ? 0.5 : 0.0;
            for (int k = 1; k <= n; ++k) s += g(k, i) * g(k, j);
            b(i, j) = s;
        }
    }
    return b;
}

double max_row_sum(const TestMatrix& a, int n) {
    double largest = 0;
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int j = 1; j <= n; ++j) s += std::fabs(a(i, j));
        largest = std::max(largest, s);
    }
    return largest;
}

// Column j of x against column l through b: x(:, j)' b x(:, l).
double b_product(const TestMatrix& b, const TestMatrix& x, int n, int j, int l) {
    double s = 0;
    for (int i = 1; i <= n; ++i)
        for (int k = 1; k <= n; ++k) s += x(i, j) * b(i, k) * x(k, l);
    return s;
}

// Largest |a x - lambda b x| for column j of x, relative to
// (|a| + |lambda| |b|) |x| in the maximum norms.
double relative_residual(const TestMatrix& a, const TestMatrix& b, const TestMatrix& x, double lambda, int n,
                         int j) {
    double residual = 0, x_norm = 0;
    for (int i = 1; i <= n; ++i) {
        double s = 0;
        for (int k = 1; k <= n; ++k) s += (a(i, k) - lambda * b(i, k)) * x(k, j);
        residual = std::max(residual, std::fabs(s));
        x_norm = std::max(x_norm, std::fabs(x(i, j)));
    }
    // Scaling x leaves the quotient as it is. A column of zeros gives 0 / 0, a NaN, which fails
    // EXPECT_LT.
    return residual / ((max_row_sum(a, n) + std::fabs(lambda) * max_row_sum(b, n)) * x_norm);
}

TEST(EigabProperties, RandomPairsSatisfyTheDefiningEquations) {
    std::mt19937 rng(20240611);
    for (int n = 1; n <= nmax; ++n) {
        const TestMatrix a = random_symmetric(rng, n);
        const TestMatrix b = random_positive_definite(rng, n);
        // A positive ne is expected to give the values in falling order, a negative one in rising
        // order.
        for (int ne : {n, -n}) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", ne = " << ne);
            // eigab gets copies, which leaves a and b intact for the checks. An eigenvalue it does
            // not write stays NaN and fails them.
            TestMatrix a_work = a, b_work = b, vec(nmax, nmax, nan);
            std::vector<double> w(7 * nmax, nan), ev(nmax, nan);
            double eps = 1e-16;
            int ierr = -1;
            eigab(a_work.data.data(), b_work.data.data(), n, nmax, ne, n, eps, w.data(), ev.data(),
                  vec.data.data(), ierr);
            ASSERT_EQ(ierr, 0);

            for (int j = 1; j < n; ++j) {
                if (ne > 0)
                    EXPECT_GE(ev[j - 1], ev[j]) << "ev(" << j << ")";
                else
                    EXPECT_LE(ev[j - 1], ev[j]) << "ev(" << j << ")";
            }
            for (int j = 1; j <= n; ++j) {
                EXPECT_LT(relative_residual(a, b, vec, ev[j - 1], n, j), 1e-13) << "vector " << j;
                if (n == 1) continue;
                // b is symmetric, so l <= j covers each pair once, with the column's own length at
                // l = j.
                for (int l = 1; l <= j; ++l)
                    EXPECT_NEAR(b_product(b, vec, n, j, l), j == l ? 1.0 : 0.0, 1e-12) << "vectors " << j << ", " << l;
            }
        }
    }
}

TEST(ModeProperties, RandomShearBuildings) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> stiffness(1, 10), mass(0.5, 2);
    for (int n = 1; n <= nmax; ++n) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        // The extra last entry stays 0: no story stands above the top one, so with n = 3 its
        // diagonal is ak[2] + 0.
        std::vector<double> ak(n + 1, 0);
        for (int j = 0; j < n; ++j) ak[j] = stiffness(rng);
        TestMatrix xk(nmax, nmax, 0), xm(nmax, nmax, 0), phi(nmax, nmax, 0);
        for (int i = 1; i <= n; ++i) {
            xk(i, i) = ak[i - 1] + ak[i];
            if (i < n) xk(i, i + 1) = xk(i + 1, i) = -ak[i];
            xm(i, i) = mass(rng);
        }
        std::vector<double> om(nmax, nan);
        mode(xk.data.data(), xm.data.data(), phi.data.data(), om.data(), n);

        // Strict, since a tridiagonal stiffness with no zero beside its diagonal and a diagonal
        // mass cannot have equal eigenvalues.
        for (int j = 1; j < n; ++j) EXPECT_GT(om[j - 1], om[j]) << "om(" << j << ")";
        EXPECT_GT(om[n - 1], 0);
        for (int j = 1; j <= n; ++j) {
            // om[j - 1] serves as lambda itself, so it is an eigenvalue and not the square root of
            // one.
            EXPECT_LT(relative_residual(xk, xm, phi, om[j - 1], n, j), 1e-13) << "mode " << j;
            if (n == 1) continue;
            for (int l = 1; l <= j; ++l)
                EXPECT_NEAR(b_product(xm, phi, n, j, l), j == l ? 1.0 : 0.0, 1e-12) << "modes " << j << ", " << l;
            // The story with the largest sqrt(m) |phi| moves in the positive direction.
            int p = 1;
            for (int i = 2; i <= n; ++i)
                if (std::sqrt(xm(i, i)) * std::fabs(phi(i, j)) > std::sqrt(xm(p, p)) * std::fabs(phi(p, j))) p = i;
            EXPECT_GT(phi(p, j), 0) << "mode " << j;
        }
    }
}

}  // namespace
}  // namespace shearsim
