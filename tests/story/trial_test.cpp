// The trial form of the element rules: a trial never moves the committed
// state, and the shear it answers is the integral of the rule's own tangent
// along the drift path, which the classic tangent call, stepped in very fine
// increments, approximates independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/story/element_fixture.h"

namespace shearsim {
namespace {

class TrialTest : public ElementTest {
protected:
    // Drifts that load, yield, reverse and cross zero in both directions.
    const std::vector<double> path = {0.0, 0.004, 0.011, 0.007, -0.003, -0.016, -0.009, 0.012, 0.021, 0.0, -0.025, 0.002};

    void put_all_three(int j) {
        put_bilin(j, 9000, 900, 0.006);
        put_slip(j, 4000, 150, 0.003);
        put_dtri(j, 6000, 2000, 250, 0.002, 0.008);
    }
};

// The shear along a piecewise-straight drift path by the classic tangent
// call, with the path cut into many small increments (the tangent of each
// increment's start, as the classic method takes it): the rule's tangent
// integrated along the path, to within the increments' size.
std::vector<double> integrated_shears(Elements el, int j, const std::vector<double>& path, int pieces) {
    std::vector<double> shears = {0.0};
    double shear = 0;
    double dd[nmax] = {};
    for (std::size_t k = 1; k < path.size(); ++k) {
        const double from = path[k - 1];
        const double step = (path[k] - from) / pieces;
        for (int p = 0; p < pieces; ++p) {
            dd[j - 1] = from + step * p;
            double t1, t2, t3;
            bilin(el, t1, dd, j);
            slip(el, t2, dd, j);
            dtri(el, t3, dd, j);
            shear += ((t1 + t2) + t3) * step;
        }
        shears.push_back(shear);
    }
    return shears;
}

TEST_F(TrialTest, ShearIsTheRuleTangentIntegratedAlongThePath) {
    const char* names[] = {"bilinear", "slip", "degrading trilinear", "all three"};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(names[c]);
        el = Elements{};
        if (c == 0) put_bilin(1, 9000, 900, 0.006);
        if (c == 1) put_slip(1, 4000, 150, 0.003);
        if (c == 2) put_dtri(1, 6000, 2000, 250, 0.002, 0.008);
        if (c == 3) put_all_three(1);
        const std::vector<double> expected = integrated_shears(el, 1, path, 200000);
        StoryForces committed = forces_at_rest(el, 1);
        for (std::size_t k = 1; k < path.size(); ++k) {
            const StoryTrial t = story_trial(el, committed, 1, path[k]);
            // The fine integration errs by about one increment's tangent jump.
            EXPECT_NEAR(t.shear, expected[k], 1e-3 * std::fabs(expected[k]) + 1e-3) << "point " << k;
            commit_story(el, committed, 1, t);
        }
    }
}

TEST_F(TrialTest, BilinearShearsByHand) {
    // k1 = 10, k2 = 1, dy = 0.8: elastic to 0.8, then k2; back elastic over 2 dy.
    put_bilin(1, 10, 1, 0.8);
    StoryForces committed = forces_at_rest(el, 1);
    const double drifts[] = {0.5, 1.0, 0.9, -0.7, 0.0};
    const double shears[] = {5.0, 8.2, 7.2, -7.9, -0.9};
    const double tangents[] = {10, 1, 10, 1, 10};
    for (int k = 0; k < 5; ++k) {
        const StoryTrial t = story_trial(el, committed, 1, drifts[k]);
        EXPECT_NEAR(t.shear, shears[k], 1e-12) << drifts[k];
        EXPECT_EQ(t.tangent, tangents[k]) << drifts[k];
        commit_story(el, committed, 1, t);
    }
}

TEST_F(TrialTest, TrialsLeaveTheCommittedStateBitForBit) {
    put_all_three(1);
    put_bilin(2, 5000, 0, 0.004);
    put_slip(3, 3000, 300, 0.002);
    put_dtri(4, 7000, 1500, -200, 0.001, 0.005);
    const int n = 4;
    StoryForces committed = forces_at_rest(el, n);
    for (double target : path) {
        const Elements el_before = el;
        const StoryForces forces_before = committed;
        for (int j = 1; j <= n; ++j) {
            for (double trial : {target * 3.0, -target, target + 0.05, committed.drift[j - 1], std::nan("")}) {
                story_trial(el, committed, j, trial);
                first_branch_change(el, committed, j, trial);
            }
        }
        EXPECT_EQ(std::memcmp(&el, &el_before, sizeof el), 0);
        EXPECT_EQ(std::memcmp(&committed, &forces_before, sizeof committed), 0);
        for (int j = 1; j <= n; ++j) commit_story(el, committed, j, story_trial(el, committed, j, target * j / 2));
    }
}

TEST_F(TrialTest, FirstBranchChangeIsTheNearestKneeOnThePath) {
    put_bilin(1, 10, 1, 0.8);
    put_slip(2, 10, 0.5, 0.7);
    StoryForces committed = forces_at_rest(el, 2);
    EXPECT_DOUBLE_EQ(first_branch_change(el, committed, 1, 1.5), 0.8);   // the band's edge
    EXPECT_DOUBLE_EQ(first_branch_change(el, committed, 1, -1.5), -0.8);
    EXPECT_TRUE(std::isnan(first_branch_change(el, committed, 1, 0.8)));  // ends on it: no change inside
    EXPECT_DOUBLE_EQ(first_branch_change(el, committed, 2, 2.0), 0.7);   // the extreme
    commit_story(el, committed, 2, story_trial(el, committed, 2, 1.2));
    // From the extreme 1.2 down to -1: stiff to 0.5, slip through zero, stiff from -0.7 + 0.7 = 0.
    EXPECT_DOUBLE_EQ(first_branch_change(el, committed, 2, -1.0), 0.5);
}

TEST_F(TrialTest, AbsentElementsAnswerNothing) {
    put_bilin(1, 10, 1, 0.8, 0);
    put_slip(1, 10, 1, 0.8, 2);
    put_dtri(1, 20, 5, 0.5, 0.3, 1.0, -1);
    StoryForces committed = forces_at_rest(el, 1);
    const StoryTrial t = story_trial(el, committed, 1, 3.0);
    EXPECT_EQ(t.shear, 0.0);
    EXPECT_EQ(t.tangent, 0.0);
}

}  // namespace
}  // namespace shearsim
