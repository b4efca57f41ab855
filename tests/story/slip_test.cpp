#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "element_fixture.h"

namespace shearsim {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using SlipTest = ElementTest;

struct SlipStep {
    double d;
    double tk;
    double dmax;  // extremes after the call
    double dmin;
};

// k1 10, k2 0.5, dy 0.7: stiff over the last dy before each extreme, soft
// in the slip range, soft beyond an extreme, which then moves out.
TEST_F(SlipTest, DriftSequenceFollowsTheExtremes) {
    const int j = 4;
    put_slip(j, 10.0, 0.5, 0.7);
    const SlipStep steps[] = {
        {0.3, 10.0, 0.7, -0.7},
        {0.7, 10.0, 0.7, -0.7},    // on the extreme, not beyond it
        {1.2, 0.5, 1.2, -0.7},     // new positive extreme
        {1.2, 10.0, 1.2, -0.7},    // now the extreme itself
        {0.6, 10.0, 1.2, -0.7},    // inside [0.5, 1.2]
        {1.2 - 0.7, 10.0, 1.2, -0.7},  // lower bound of the stiff range
        {0.4, 0.5, 1.2, -0.7},     // slip range
        {0.0, 0.5, 1.2, -0.7},     // zero belongs to the positive side
        {-0.0, 0.5, 1.2, -0.7},
        {-0.3, 10.0, 1.2, -0.7},   // inside [-0.7, 0]
        {-1.0, 0.5, 1.2, -1.0},    // new negative extreme
        {-1.0 + 0.7, 10.0, 1.2, -1.0},  // upper bound of the stiff range
        {-0.2, 0.5, 1.2, -1.0},    // slip range, above -0.3
        {-0.35, 10.0, 1.2, -1.0},
        {-1.0, 10.0, 1.2, -1.0},   // on the extreme
    };
    double dd[nmax];
    for (const SlipStep& step : steps) {
        SCOPED_TRACE(::testing::Message() << "d = " << step.d);
        put_drift(dd, j, step.d);
        double tk = -1.0;
        slip(el, tk, dd, j);
        EXPECT_EQ(tk, step.tk);
        EXPECT_EQ(el.cslip.dmax[j - 1], step.dmax);
        EXPECT_EQ(el.cslip.dmin[j - 1], step.dmin);
    }
}

TEST_F(SlipTest, DriftNotANumberStopsTheRun) {
    for (int j : {3, 12}) {
        SCOPED_TRACE(::testing::Message() << "story " << j);
        put_slip(j, 10.0, 0.5, 0.7);
        double dd[nmax];
        put_drift(dd, j, nan);
        double tk = -1.0;
        try {
            slip(el, tk, dd, j);
            ADD_FAILURE() << "no stop";
        } catch (const RunStopped& stop) {
            EXPECT_EQ(stop.status, status_numerical_failure);
            EXPECT_EQ(stop.message, " Error occurred in slip: drift of story " +
                                        std::to_string(j) + " is not a number");
        }
        EXPECT_EQ(el.cslip.dmax[j - 1], 0.7);
        EXPECT_EQ(el.cslip.dmin[j - 1], -0.7);
    }
}

// Only the values of the drift's own side take part: a spoiled extreme or dy
// stops the run there, except that a drift beyond a finite extreme is first
// taken as a new extreme.
TEST_F(SlipTest, ValueNotANumberOnTheDriftsSideStops) {
    struct Case {
        const char* what;
        double dmax, dmin, dy;
        double d;
        bool stops;
        double tk;
    };
    const Case cases[] = {
        {"dmax spoiled, positive drift", nan, -0.7, 0.7, 0.3, true, 0.0},
        {"dmax spoiled, negative drift", nan, -0.7, 0.7, -0.3, false, 10.0},
        {"dmin spoiled, negative drift", 0.7, nan, 0.7, -0.3, true, 0.0},
        {"dmin spoiled, positive drift", 0.7, nan, 0.7, 0.3, false, 10.0},
        {"dy spoiled, inside", 0.7, -0.7, nan, 0.3, true, 0.0},
        {"dy spoiled, beyond dmax", 0.7, -0.7, nan, 1.2, false, 0.5},
        {"dy spoiled, beyond dmin", 0.7, -0.7, nan, -1.2, false, 0.5},
    };
    const int j = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_slip(j, 10.0, 0.5, c.dy);
        el.cslip.dmax[j - 1] = c.dmax;
        el.cslip.dmin[j - 1] = c.dmin;
        double dd[nmax];
        put_drift(dd, j, c.d);
        double tk = -1.0;
        if (c.stops) {
            EXPECT_THROW(slip(el, tk, dd, j), RunStopped);
        } else {
            EXPECT_NO_THROW(slip(el, tk, dd, j));
            EXPECT_EQ(tk, c.tk);
        }
    }
}

TEST_F(SlipTest, FlagOtherThanOneGivesZeroAndKeepsTheExtremes) {
    const int j = 30;
    for (std::int32_t flag : {0, 2, -1}) {
        for (double d : {0.0, 0.5, 3.0, -3.0, nan}) {
            SCOPED_TRACE(::testing::Message() << "flag " << flag << ", d = " << d);
            put_slip(j, 10.0, 0.5, 0.7, flag);
            double dd[nmax];
            put_drift(dd, j, d);
            double tk = -1.0;
            EXPECT_NO_THROW(slip(el, tk, dd, j));
            EXPECT_EQ(tk, 0.0);
            EXPECT_EQ(el.cslip.dmax[j - 1], 0.7);
            EXPECT_EQ(el.cslip.dmin[j - 1], -0.7);
        }
    }
}

}  // namespace
}  // namespace shearsim
