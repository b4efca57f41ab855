// Shared set-up of the story tests: every test starts from cleared element
// blocks and puts in only the elements it needs, as the deck would.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "story/story.h"

namespace shearsim {

class ElementTest : public ::testing::Test {
protected:
    Elements el{};

    void put_bilin(int j, double k1, double k2, double dy, std::int32_t flag = 1) {
        el.cbilin.flag[j - 1] = flag;
        el.cbilin.k1[j - 1] = k1;
        el.cbilin.k2[j - 1] = k2;
        el.cbilin.dy[j - 1] = dy;
    }

    // The extremes start at dy and -dy, as the deck leaves them.
    void put_slip(int j, double k1, double k2, double dy, std::int32_t flag = 1) {
        el.cslip.flag[j - 1] = flag;
        el.cslip.k1[j - 1] = k1;
        el.cslip.k2[j - 1] = k2;
        el.cslip.dy[j - 1] = dy;
        el.cslip.dmax[j - 1] = dy;
        el.cslip.dmin[j - 1] = -dy;
    }

    void put_dtri(int j, double k1, double k2, double k3, double dc, double dy,
                         std::int32_t flag = 1) {
        el.cdtri.flag[j - 1] = flag;
        el.cdtri.k1[j - 1] = k1;
        el.cdtri.k2[j - 1] = k2;
        el.cdtri.k3[j - 1] = k3;
        el.cdtri.dc[j - 1] = dc;
        el.cdtri.dy[j - 1] = dy;
        el.cdtri.dmax[j - 1] = dy;
        el.cdtri.dmin[j - 1] = -dy;
    }

    // A drift vector with drift d in story j and a sentinel elsewhere, so a
    // rule that reads another story's drift shows it.
    void put_drift(double* dd, int j, double d) {
        for (int i = 0; i < nmax; ++i) dd[i] = 1.0e6;
        dd[j - 1] = d;
    }
};

}  // namespace shearsim
