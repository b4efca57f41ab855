// Shared set-up of the story tests: every test starts from cleared element
// blocks and puts in only the elements it needs, as the deck would.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "story/story.h"

namespace shearsim {

class ElementTest : public ::testing::Test {
protected:
    void SetUp() override { reset_elements(); }

    static void put_bilin(int j, double k1, double k2, double dy, std::int32_t flag = 1) {
        cbilin.flag[j - 1] = flag;
        cbilin.k1[j - 1] = k1;
        cbilin.k2[j - 1] = k2;
        cbilin.dy[j - 1] = dy;
    }

    // The extremes start at dy and -dy, as the deck leaves them.
    static void put_slip(int j, double k1, double k2, double dy, std::int32_t flag = 1) {
        cslip.flag[j - 1] = flag;
        cslip.k1[j - 1] = k1;
        cslip.k2[j - 1] = k2;
        cslip.dy[j - 1] = dy;
        cslip.dmax[j - 1] = dy;
        cslip.dmin[j - 1] = -dy;
    }

    static void put_dtri(int j, double k1, double k2, double k3, double dc, double dy,
                         std::int32_t flag = 1) {
        cdtri.flag[j - 1] = flag;
        cdtri.k1[j - 1] = k1;
        cdtri.k2[j - 1] = k2;
        cdtri.k3[j - 1] = k3;
        cdtri.dc[j - 1] = dc;
        cdtri.dy[j - 1] = dy;
        cdtri.dmax[j - 1] = dy;
        cdtri.dmin[j - 1] = -dy;
    }

    // A drift vector with drift d in story j and a sentinel elsewhere, so a
    // rule that reads another story's drift shows it.
    static void put_drift(double* dd, int j, double d) {
        for (int i = 0; i < nmax; ++i) dd[i] = 1.0e6;
        dd[j - 1] = d;
    }
};

}  // namespace shearsim
