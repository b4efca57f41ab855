#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "story/story.h"

namespace shearsim {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = 777.0;

// A tridiagonal stiffness block in a matrix whose other entries, like those
// of xc, hold a sentinel.
class DampTest : public ::testing::Test {
protected:
    std::vector<double> xk = std::vector<double>(nmax * nmax, 555.0);
    std::vector<double> xc = std::vector<double>(nmax * nmax, sentinel);
    std::vector<double> om = std::vector<double>(nmax, nan);

    void put_chain(int n, const double* ak) {
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) xk[idx(i, j, nmax)] = 0.0;
        for (int j = 1; j < n; ++j) {
            xk[idx(j, j, nmax)] = ak[j - 1] + ak[j];
            xk[idx(j, j + 1, nmax)] = -ak[j];
            xk[idx(j + 1, j, nmax)] = -ak[j];
        }
        xk[idx(n, n, nmax)] = ak[n - 1];
    }
};

// h 0.05 and om(n) 103: every entry of the block is 0.1 / 103 times that of
// xk; only om(n) is read, the rest of om is not a number.
TEST_F(DampTest, BlockIsProportionalToStiffness) {
    const double ak[] = {10.0, 14.0, 24.0, 0.5};
    put_chain(4, ak);
    om[3] = 103.0;
    damp(xk.data(), xc.data(), 0.05, om.data(), 4);
    for (int i = 1; i <= nmax; ++i) {
        for (int j = 1; j <= nmax; ++j) {
            SCOPED_TRACE(::testing::Message() << "xc(" << i << ", " << j << ")");
            const double got = xc[idx(i, j, nmax)];
            if (i <= 4 && j <= 4) {
                EXPECT_EQ(got, (0.1 / 103) * xk[idx(i, j, nmax)]);
            } else {
                EXPECT_EQ(got, sentinel);
            }
        }
    }
    EXPECT_EQ(xk[idx(1, 1, nmax)], 24.0);
    EXPECT_NEAR(xc[idx(1, 1, nmax)], 0.0233010, 5e-8);
}

TEST_F(DampTest, OneStory) {
    const double ak[] = {300.0};
    put_chain(1, ak);
    om[0] = 7.5;
    damp(xk.data(), xc.data(), 0.02, om.data(), 1);
    EXPECT_EQ(xc[idx(1, 1, nmax)], (2 * 0.02 / 7.5) * 300.0);
    EXPECT_EQ(xc[idx(1, 2, nmax)], sentinel);
    EXPECT_EQ(xc[idx(2, 1, nmax)], sentinel);
}

// No frequency is guarded: om(n) 0 gives infinite entries, and not a number
// where xk holds 0; om(n) not a number spoils the whole block.
TEST_F(DampTest, UnguardedFrequency) {
    const double ak[] = {10.0, 14.0, 24.0};
    put_chain(3, ak);

    om[2] = 0.0;
    damp(xk.data(), xc.data(), 0.05, om.data(), 3);
    EXPECT_EQ(xc[idx(1, 1, nmax)], std::numeric_limits<double>::infinity());
    EXPECT_EQ(xc[idx(1, 2, nmax)], -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(xc[idx(1, 3, nmax)]));

    om[2] = nan;
    damp(xk.data(), xc.data(), 0.05, om.data(), 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_TRUE(std::isnan(xc[idx(i, j, nmax)]));
    EXPECT_EQ(xc[idx(4, 4, nmax)], sentinel);
}

}  // namespace
}  // namespace shearsim
