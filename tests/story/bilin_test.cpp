#include <cmath>
#include <cstdint>
#include <limits>

#include "element_fixture.h"

namespace shearsim {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using BilinTest = ElementTest;

struct BilinStep {
    double d;
    double tk;
    double d0;  // band centre after the call
};

// k1 10, k2 1, dy 0.8, band centred at 0: elastic inside the open band,
// yielding on its edge and beyond, the band dragged to the drift.
TEST_F(BilinTest, DriftSequenceMovesTheBand) {
    const int j = 5;
    put_bilin(j, 10.0, 1.0, 0.8);
    const BilinStep steps[] = {
        {0.0, 10.0, 0.0},
        {0.5, 10.0, 0.0},
        {0.8, 1.0, 0.8 - 0.8},    // exactly on the edge yields
        {1.0, 1.0, 1.0 - 0.8},
        {0.9, 10.0, 1.0 - 0.8},   // back inside the dragged band
        {-0.7, 1.0, -0.7 + 0.8},  // below the centre: the lower edge
    };
    double dd[nmax];
    for (const BilinStep& step : steps) {
        SCOPED_TRACE(::testing::Message() << "d = " << step.d);
        put_drift(dd, j, step.d);
        double tk = -1.0;
        bilin(el, tk, dd, j);
        EXPECT_EQ(tk, step.tk);
        EXPECT_EQ(el.bilin_d0[j - 1], step.d0);
    }
}

// A drift that is not a number yields and spoils the centre; the next finite
// drift yields again and sets the centre from itself.
TEST_F(BilinTest, DriftNotANumberYieldsAndRecovers) {
    const int j = 2;
    put_bilin(j, 10.0, 1.0, 0.8);
    double dd[nmax];
    double tk = -1.0;

    put_drift(dd, j, nan);
    bilin(el, tk, dd, j);
    EXPECT_EQ(tk, 1.0);
    EXPECT_TRUE(std::isnan(el.bilin_d0[j - 1]));

    put_drift(dd, j, 0.1);
    bilin(el, tk, dd, j);
    EXPECT_EQ(tk, 1.0);
    EXPECT_EQ(el.bilin_d0[j - 1], 0.1 + 0.8);
}

TEST_F(BilinTest, FlagOtherThanOneGivesZeroAndKeepsTheCentre) {
    const int j = 3;
    for (std::int32_t flag : {0, 2, -1}) {
        for (double d : {0.0, 0.5, 3.0, -3.0, nan}) {
            SCOPED_TRACE(::testing::Message() << "flag " << flag << ", d = " << d);
            put_bilin(j, 10.0, 1.0, 0.8, flag);
            el.bilin_d0[j - 1] = 0.25;
            double dd[nmax];
            put_drift(dd, j, d);
            double tk = -1.0;
            bilin(el, tk, dd, j);
            EXPECT_EQ(tk, 0.0);
            EXPECT_EQ(el.bilin_d0[j - 1], 0.25);
        }
    }
}

}  // namespace
}  // namespace shearsim
