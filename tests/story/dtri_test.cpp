#include <cmath>
#include <cstdint>
#include <limits>

#include "element_fixture.h"

namespace shearsim {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using DtriTest = ElementTest;

struct DtriStep {
    double d;
    double tk;
    double tk_tol;
    double dw;  // band half-width after a new extreme, as |d - d0|; NaN: not checked
    double d0;  // band centre after the call
    double dmax;
    double dmin;
};

// k1 20, k2 5, k3 0.5, dc 0.3, dy 1 (fy 9.5). Inside the extremes the
// tangent is k1 * rk or k2 * rk; the rows state it with rk to five digits.
TEST_F(DtriTest, DriftSequenceDegradesTheLoop) {
    const int j = 6;
    put_dtri(j, 20.0, 5.0, 0.5, 0.3, 1.0);
    const double exact = 0.0;
    const DtriStep steps[] = {
        {0.2, 20.0, exact, nan, 0.0, 1.0, -1.0},                // rk 1, dw 0.3
        {0.5, 5.0, exact, nan, 0.2, 1.0, -1.0},                 // band dragged
        {1.5, 0.5, exact, 0.375, 1.125, 1.5, -1.0},             // rk 0.81053
        {1.0, 20 * 0.81053, 20 * 5e-6, nan, 1.125, 1.5, -1.0},  // inside the band
        {0.5, 5 * 0.81053, 5 * 5e-6, nan, 0.875, 1.5, -1.0},    // outside: dragged
        {-1.2, 0.5, exact, 0.405, -0.795, 1.5, -1.2},           // rk 0.75439
        {-0.4, 20 * 0.75439, 20 * 5e-6, nan, -0.795, 1.5, -1.2},
        {2.0, 0.5, exact, 0.48, 1.52, 2.0, -1.2},               // rk 0.64474
        {1.9, 20 * 0.64474, 20 * 5e-6, nan, 1.52, 2.0, -1.2},
    };
    double dd[nmax];
    for (const DtriStep& step : steps) {
        SCOPED_TRACE(::testing::Message() << "d = " << step.d);
        put_drift(dd, j, step.d);
        double tk = -1.0;
        dtri(el, tk, dd, j);
        if (step.tk_tol == exact) {
            EXPECT_EQ(tk, step.tk);
        } else {
            EXPECT_NEAR(tk, step.tk, step.tk_tol);
        }
        if (!std::isnan(step.dw)) {
            EXPECT_NEAR(std::fabs(step.d - el.dtri_d0[j - 1]), step.dw, 1e-12);
        }
        EXPECT_NEAR(el.dtri_d0[j - 1], step.d0, 1e-12);
        EXPECT_EQ(el.cdtri.dmax[j - 1], step.dmax);
        EXPECT_EQ(el.cdtri.dmin[j - 1], step.dmin);
    }
}

// The loop of a story is kept between calls while its skeleton and
// extremes stay the same. After any of them changes, the tangent is the one
// worked out afresh, as for a copy of the state without the kept loops.
TEST_F(DtriTest, AKeptLoopFollowsEveryChangeOfItsInputs) {
    const int j = 4;
    const int s = j - 1;
    for (int changed = 0; changed < 5; ++changed) {
        el = Elements{};
        put_dtri(j, 20.0, 5.0, 0.5, 0.3, 1.0);
        double dd[nmax];
        double tk = -1.0;
        for (double d : {1.5, -1.2, 0.9}) {  // two extremes, then inside them
            put_drift(dd, j, d);
            dtri(el, tk, dd, j);
        }
        double* const inputs[] = {el.cdtri.k1, el.cdtri.k2, el.cdtri.k3, el.cdtri.dc, el.cdtri.dy};
        inputs[changed][s] *= 1.25;
        Elements fresh = el;
        fresh.dtri_loops = TrilinearLoops{};
        for (double d : {0.9, 0.2, 1.1}) {
            SCOPED_TRACE(::testing::Message() << "input " << changed << ", d = " << d);
            put_drift(dd, j, d);
            double kept = -1.0;
            double afresh = -1.0;
            dtri(el, kept, dd, j);
            dtri(fresh, afresh, dd, j);
            EXPECT_EQ(kept, afresh);
            EXPECT_EQ(el.dtri_d0[s], fresh.dtri_d0[s]);
        }
    }
}

// A first loading from zero traces the skeleton: k1 below dc, k2 up to dy,
// k3 beyond; the same in the negative direction.
TEST_F(DtriTest, FirstLoadingFollowsTheSkeleton) {
    const int j = 1;
    const double k1 = 12.0, k2 = 3.0, k3 = 0.25, dc = 0.4, dy = 1.5;
    for (double sign : {1.0, -1.0}) {
        el = Elements{};
        put_dtri(j, k1, k2, k3, dc, dy);
        for (double magnitude : {0.0, 0.1, 0.25, 0.39, 0.41, 0.8, 1.2, 1.49, 1.51, 2.0, 3.5}) {
            const double d = sign * magnitude;
            SCOPED_TRACE(::testing::Message() << "d = " << d);
            double dd[nmax];
            put_drift(dd, j, d);
            double tk = -1.0;
            dtri(el, tk, dd, j);
            const double expected = magnitude < dc ? k1 : magnitude <= dy ? k2 : k3;
            EXPECT_EQ(tk, expected);
        }
    }
}

// Whenever k1 differs from k2 the band half-width after a new extreme is
// dc * (dmax - dmin) / (2 dy): the drift then lies that far from the centre.
TEST_F(DtriTest, BandWidthGrowsWithTheSpanOfTheExtremes) {
    const int j = 9;
    put_dtri(j, 8.0, 2.0, 0.3, 0.25, 0.9);
    double dd[nmax];
    for (double d : {1.1, -1.4, 0.2, 2.3, -0.5, -3.0, 4.25}) {
        SCOPED_TRACE(::testing::Message() << "d = " << d);
        const bool new_extreme = d > el.cdtri.dmax[j - 1] || d < el.cdtri.dmin[j - 1];
        put_drift(dd, j, d);
        double tk = -1.0;
        dtri(el, tk, dd, j);
        if (!new_extreme) continue;
        EXPECT_EQ(tk, 0.3);
        const double span = el.cdtri.dmax[j - 1] - el.cdtri.dmin[j - 1];
        EXPECT_NEAR(std::fabs(d - el.dtri_d0[j - 1]), 0.25 * span / (2 * 0.9), 1e-12);
    }
    EXPECT_EQ(el.cdtri.dmax[j - 1], 4.25);
    EXPECT_EQ(el.cdtri.dmin[j - 1], -3.0);
}

// A drift equal to an extreme is not a new one: the loop decides.
TEST_F(DtriTest, DriftOnAnExtremeStaysInsideTheLoop) {
    const int j = 2;
    put_dtri(j, 20.0, 5.0, 0.5, 0.3, 1.0);
    double dd[nmax];
    double tk = -1.0;

    put_drift(dd, j, 1.0);
    dtri(el, tk, dd, j);
    EXPECT_EQ(tk, 5.0);
    EXPECT_NEAR(el.dtri_d0[j - 1], 0.7, 1e-12);

    put_drift(dd, j, -1.0);
    dtri(el, tk, dd, j);
    EXPECT_EQ(tk, 5.0);
    EXPECT_NEAR(el.dtri_d0[j - 1], -0.7, 1e-12);

    EXPECT_EQ(el.cdtri.dmax[j - 1], 1.0);
    EXPECT_EQ(el.cdtri.dmin[j - 1], -1.0);
}

// With k1 equal to k2 the band has no finite width, yet every drift inside
// the extremes gets the same tangent k1 * rk.
TEST_F(DtriTest, EqualStiffnessesGiveOneTangentInsideTheExtremes) {
    const int j = 4;
    put_dtri(j, 5.0, 5.0, 0.5, 0.3, 1.0);
    double dd[nmax];
    double tk = -1.0;

    put_drift(dd, j, 0.5);
    dtri(el, tk, dd, j);
    EXPECT_EQ(tk, 5.0);

    put_drift(dd, j, 1.5);
    dtri(el, tk, dd, j);
    EXPECT_EQ(tk, 0.5);

    // rk = (2 / 2.5) / (10 / 10.25) = 0.82
    double first = -1.0;
    for (double d : {1.0, -0.5, 0.2, 1.5, -1.0}) {
        SCOPED_TRACE(::testing::Message() << "d = " << d);
        put_drift(dd, j, d);
        dtri(el, tk, dd, j);
        EXPECT_NEAR(tk, 5 * 0.82, 1e-12);
        if (first < 0.0) first = tk;
        EXPECT_EQ(tk, first);
    }
}

// A drift that is not a number fails every test: k2 * rk, a centre that is
// not a number, and the extremes stay.
TEST_F(DtriTest, DriftNotANumberGivesTheOuterTangent) {
    const int j = 8;
    put_dtri(j, 20.0, 5.0, 0.5, 0.3, 1.0);
    double dd[nmax];
    put_drift(dd, j, nan);
    double tk = -1.0;
    dtri(el, tk, dd, j);
    EXPECT_EQ(tk, 5.0);
    EXPECT_TRUE(std::isnan(el.dtri_d0[j - 1]));
    EXPECT_EQ(el.cdtri.dmax[j - 1], 1.0);
    EXPECT_EQ(el.cdtri.dmin[j - 1], -1.0);
}

TEST_F(DtriTest, FlagOtherThanOneGivesZeroAndKeepsTheState) {
    const int j = 11;
    for (std::int32_t flag : {0, 2, -1}) {
        for (double d : {0.0, 0.5, 3.0, -3.0, nan}) {
            SCOPED_TRACE(::testing::Message() << "flag " << flag << ", d = " << d);
            put_dtri(j, 20.0, 5.0, 0.5, 0.3, 1.0, flag);
            el.dtri_d0[j - 1] = 0.25;
            double dd[nmax];
            put_drift(dd, j, d);
            double tk = -1.0;
            dtri(el, tk, dd, j);
            EXPECT_EQ(tk, 0.0);
            EXPECT_EQ(el.cdtri.dmax[j - 1], 1.0);
            EXPECT_EQ(el.cdtri.dmin[j - 1], -1.0);
            EXPECT_EQ(el.dtri_d0[j - 1], 0.25);
        }
    }
}

}  // namespace
}  // namespace shearsim
