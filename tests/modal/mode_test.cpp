/*
 * Runs mode, the full modal analysis, on buildings small enough to solve by hand and on input it
 * must reject. Structure holds the nmax by nmax arrays with filler outside the leading block, so
 * the tests can check that mode writes only the leading part of its outputs and leaves the
 * caller's matrices as they were. A failure arrives as a RunStopped exception together with a line
 * on standard output, so those tests start capturing before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/shearsim.h"
#include "modal/modal.h"

namespace shearsim {
namespace {

// The run's matrices: nmax x nmax, with recognisable values outside the
// leading block.
struct Structure {
    double xk[nmax * nmax];
    double xm[nmax * nmax];
    double phi[nmax * nmax];
    double om[nmax];

    Structure() {
        for (int k = 0; k < nmax * nmax; ++k) {
            xk[k] = 1000 + k;
            xm[k] = -1000 - k;
            phi[k] = 7;
        }
        for (double& v : om) v = 7;
    }
    double& k(int i, int j) { return xk[idx(i, j, nmax)]; }
    double& m(int i, int j) { return xm[idx(i, j, nmax)]; }
    double& shape(int i, int j) { return phi[idx(i, j, nmax)]; }
};

TEST(Mode, SingleStory) {
    Structure s;
    s.k(1, 1) = 6;
    s.m(1, 1) = 2;
    mode(s.xk, s.xm, s.phi, s.om, 1);
    EXPECT_EQ(s.om[0], 3.0);
    EXPECT_EQ(s.shape(1, 1), 1.0);
    EXPECT_EQ(s.om[1], 7.0);
    EXPECT_EQ(s.shape(2, 1), 7.0);
    EXPECT_EQ(s.shape(1, 2), 7.0);
}

// Two unit story springs, a unit mass below and `top_mass` above.
void two_stories(Structure& s, double top_mass) {
    s.k(1, 1) = 2;
    s.k(2, 1) = -1;
    s.k(1, 2) = -1;
    s.k(2, 2) = 1;
    s.m(1, 1) = 1;
    s.m(2, 1) = 0;
    s.m(1, 2) = 0;
    s.m(2, 2) = top_mass;
}

TEST(Mode, TwoStoriesLeaveTheCallersMatricesUnchanged) {
    Structure s;
    two_stories(s, 1);
    Structure before = s;

    mode(s.xk, s.xm, s.phi, s.om, 2);

    // With unit masses the characteristic equation is lambda^2 - 3 lambda + 1 = 0. For the larger
    // root, 2.618, the first row gives x2 = (2 - lambda) x1 = -0.618 x1, which at unit length is
    // (0.8507, -0.5257).
    const double sqrt5 = std::sqrt(5.0);
    EXPECT_NEAR(s.om[0], (3 + sqrt5) / 2, 1e-15);
    EXPECT_NEAR(s.om[1], (3 - sqrt5) / 2, 1e-15);
    const double c1 = std::sqrt((5 + sqrt5) / 10), c2 = std::sqrt((5 - sqrt5) / 10);  // 0.8506..., 0.5257...
    EXPECT_NEAR(s.shape(1, 1), c1, 1e-15);
    EXPECT_NEAR(s.shape(2, 1), -c2, 1e-15);
    EXPECT_NEAR(s.shape(1, 2), c2, 1e-15);
    EXPECT_NEAR(s.shape(2, 2), c1, 1e-15);

    EXPECT_EQ(std::memcmp(s.xk, before.xk, sizeof s.xk), 0);
    EXPECT_EQ(std::memcmp(s.xm, before.xm, sizeof s.xm), 0);
    for (int j = 1; j <= nmax; ++j)
        for (int i = 1; i <= nmax; ++i)
            if (i > 2 || j > 2) {
                EXPECT_EQ(s.shape(i, j), 7.0) << "phi(" << i << ", " << j << ")";
            }
    for (int k = 2; k < nmax; ++k) EXPECT_EQ(s.om[k], 7.0);
}

// A zero on the diagonal makes the mass matrix singular and so not positive definite. The outputs
// must keep their filler.
TEST(Mode, ZeroMassStopsTheRun) {
    Structure s;
    two_stories(s, 0);

    testing::internal::CaptureStdout();
    try {
        mode(s.xk, s.xm, s.phi, s.om, 2);
        ADD_FAILURE() << "mode returned";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_numerical_failure);
        EXPECT_EQ(stop.message, "  Error occurred in eigab");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " (SUBR EIGAB) MATRIX B IS NOT POSITIVE DEFINITE.\n");
    EXPECT_EQ(s.om[0], 7.0);
    EXPECT_EQ(s.shape(1, 1), 7.0);
}

// The arrays have room for nmax stories only, so the count must be rejected before any element
// beyond them is used.
TEST(Mode, TooManyStoriesStopsTheRun) {
    Structure s;
    testing::internal::CaptureStdout();
    EXPECT_THROW(mode(s.xk, s.xm, s.phi, s.om, nmax + 1), RunStopped);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =   31   30   31   31\n");
}

}  // namespace
}  // namespace shearsim
