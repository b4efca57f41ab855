#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "element_fixture.h"

namespace shearsim {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double sentinel = 777.0;

// A history array of three time points and a stiffness matrix and tangent
// vector filled with a sentinel, so every entry stiff leaves alone shows.
class StiffTest : public ElementTest {
protected:
    std::vector<double> disp = std::vector<double>(nmax * 3, 5.0);
    std::vector<double> xk = std::vector<double>(nmax * nmax, sentinel);
    std::vector<double> ak = std::vector<double>(nmax, sentinel);

    double& drift(int j, int k) { return disp[idx(j, k, nmax)]; }
    double entry(int i, int j) const { return xk[idx(i, j, nmax)]; }
};

// Tangents 10, 14, 24, 0.5 from a mix of elements, drifts in column 2.
TEST_F(StiffTest, FourStoriesGiveTheTridiagonalChain) {
    put_bilin(1, 10.0, 1.0, 1.0);
    put_bilin(2, 4.0, 1.0, 1.0);
    put_slip(2, 10.0, 0.5, 0.7);
    put_slip(3, 4.0, 0.5, 0.7);
    put_dtri(3, 20.0, 5.0, 0.5, 0.3, 1.0);
    put_dtri(4, 20.0, 5.0, 0.5, 0.3, 1.0);  // beyond dmax: k3
    // Story 5 is not assembled: a drift that is not a number would stop it.
    put_slip(5, 10.0, 0.5, 0.7);
    for (int j = 1; j <= nmax; ++j) drift(j, 2) = nan;
    drift(1, 2) = 0.0;
    drift(2, 2) = 0.1;
    drift(3, 2) = 0.1;
    drift(4, 2) = 1.5;

    stiff(el, xk.data(), ak.data(), disp.data(), 4, 2);

    const double expected_ak[] = {10.0, 14.0, 24.0, 0.5};
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(ak[j - 1], expected_ak[j - 1]) << "story " << j;
    for (int j = 5; j <= nmax; ++j) EXPECT_EQ(ak[j - 1], sentinel) << "story " << j;

    const double diagonal[] = {24.0, 38.0, 24.5, 0.5};
    const double neighbour[] = {-14.0, -24.0, -0.5};
    for (int i = 1; i <= nmax; ++i) {
        for (int j = 1; j <= nmax; ++j) {
            SCOPED_TRACE(::testing::Message() << "xk(" << i << ", " << j << ")");
            if (i <= 4 && i == j) {
                EXPECT_EQ(entry(i, j), diagonal[i - 1]);
            } else if (i <= 4 && j <= 4 && std::abs(i - j) == 1) {
                EXPECT_EQ(entry(i, j), neighbour[std::min(i, j) - 1]);
            } else {
                EXPECT_EQ(entry(i, j), sentinel);
            }
        }
    }
}

TEST_F(StiffTest, OneStoryWritesOnlyTheCorner) {
    put_bilin(1, 3.0, 1.0, 1.0);
    put_slip(1, 7.0, 0.5, 0.7);
    drift(1, 1) = 0.2;
    stiff(el, xk.data(), ak.data(), disp.data(), 1, 1);
    EXPECT_EQ(ak[0], 10.0);
    EXPECT_EQ(ak[1], sentinel);
    for (int i = 1; i <= nmax; ++i) {
        for (int j = 1; j <= nmax; ++j) {
            SCOPED_TRACE(::testing::Message() << "xk(" << i << ", " << j << ")");
            EXPECT_EQ(entry(i, j), i == 1 && j == 1 ? 10.0 : sentinel);
        }
    }
}

// The three tangents are added as (bilinear + slip) + trilinear: 2^53 + 1
// rounds back to 2^53, so the other grouping would give 2^53 + 2.
TEST_F(StiffTest, TangentsAddInElementOrder) {
    put_bilin(1, 0x1p53, 1.0, 1.0);
    put_slip(1, 1.0, 0.5, 1.0);
    put_dtri(1, 1.0, 0.5, 0.1, 0.3, 1.0);
    drift(1, 3) = 0.0;
    stiff(el, xk.data(), ak.data(), disp.data(), 1, 3);
    EXPECT_EQ(ak[0], 0x1p53);
}

// A story without elements has tangent 0 and its entries are formed from it.
TEST_F(StiffTest, StoryWithoutElementsGetsZero) {
    put_bilin(1, 6.0, 1.0, 1.0);
    put_bilin(2, 6.0, 1.0, 1.0, 2);
    put_slip(2, 6.0, 1.0, 1.0, -1);
    put_dtri(2, 6.0, 1.0, 0.5, 0.3, 1.0, 0);
    drift(1, 1) = 0.0;
    drift(2, 1) = 0.0;
    stiff(el, xk.data(), ak.data(), disp.data(), 2, 1);
    EXPECT_EQ(ak[1], 0.0);
    EXPECT_EQ(entry(1, 1), 6.0);
    EXPECT_EQ(entry(2, 2), 0.0);
    EXPECT_EQ(entry(1, 2), 0.0);
    EXPECT_TRUE(std::signbit(entry(1, 2)));  // -ak(2)
    EXPECT_TRUE(std::signbit(entry(2, 1)));
}

// The slip stop leaves the stories before it moved on, the bilinear element
// of its own story too, and nothing after it; xk is not written.
TEST_F(StiffTest, SlipStopInterruptsTheAssembly) {
    for (int j = 1; j <= 3; ++j) {
        put_bilin(j, 10.0, 1.0, 0.5);
        put_slip(j, 10.0, 0.5, 0.7);
        put_dtri(j, 20.0, 5.0, 0.5, 0.3, 1.0);
    }
    drift(1, 2) = 2.0;
    drift(2, 2) = nan;
    drift(3, 2) = 2.0;
    try {
        stiff(el, xk.data(), ak.data(), disp.data(), 3, 2);
        ADD_FAILURE() << "no stop";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_numerical_failure);
        EXPECT_EQ(stop.message, " Error occurred in slip: drift of story 2 is not a number");
    }
    EXPECT_EQ(el.cbilin.k1[0], 10.0);
    EXPECT_EQ(el.bilin_d0[0], 2.0 - 0.5);
    EXPECT_EQ(el.cslip.dmax[0], 2.0);
    EXPECT_EQ(el.cdtri.dmax[0], 2.0);
    EXPECT_TRUE(std::isnan(el.bilin_d0[1]));
    EXPECT_EQ(el.cdtri.dmax[1], 1.0);
    EXPECT_EQ(el.dtri_d0[1], 0.0);
    EXPECT_EQ(el.bilin_d0[2], 0.0);
    EXPECT_EQ(el.cslip.dmax[2], 0.7);
    EXPECT_EQ(el.cdtri.dmax[2], 1.0);
    for (double value : xk) ASSERT_EQ(value, sentinel);
}

}  // namespace
}  // namespace shearsim
