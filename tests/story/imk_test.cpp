// The deteriorating spring rule `imk`: its backbone against the closed-form
// points, the trial form (a trial never moves the committed state; a path
// taken in one trial or in pieces ends in the same state; the knees and
// start tangents agree with the paths), its dissipated energy against the
// area of the loops, and the parameter checks. The cyclic strengths are
// checked against the Python reference in test_imk_reference.py.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "story/imk.h"

namespace shearsim {
namespace {

// Positive side: dy 0.01, capping at 0.05 with 12, post-capping slope -40 to
// zero at 0.35, floor 2 from 0.30, ultimate 0.4. Negative side: dy 0.008,
// capping at 0.028 with 12, slope -60 to zero at 0.228, floor 2.4 from
// 0.188, ultimate 0.25.
ImkParameters two_sided() {
    ImkParameters p;
    p.k0 = 1000;
    p.fy = 10;
    p.dp = 0.04;
    p.dpc = 0.3;
    p.du = 0.4;
    p.fc_fy = 1.2;
    p.residual = 0.2;
    p.fy_neg = 8;
    p.dp_neg = 0.02;
    p.dpc_neg = 0.2;
    p.du_neg = 0.25;
    p.fc_fy_neg = 1.5;
    p.residual_neg = 0.3;
    return p;
}

ImkParameters deteriorating() {
    ImkParameters p = two_sided();
    p.lambda_s = 40;
    p.lambda_c = 30;
    p.lambda_k = 60;
    p.c_s = 1.2;
    p.c_c = 0.9;
    p.c_k = 1.1;
    return p;
}

ImkState walk(const ImkParameters& p, const std::vector<double>& corners) {
    ImkState s = imk_at_rest(p);
    for (double d : corners) s = imk_trial(p, s, d).state;
    return s;
}

// Every field of two states, bit for bit.
bool same_bits(const ImkState& a, const ImkState& b) {
    const double fa[] = {a.drift, a.shear, a.tangent, a.direction, a.excursion, a.ku, a.pos.fy, a.pos.ks,
                         a.pos.fref, a.neg.fy, a.neg.ks, a.neg.fref, a.energy, a.excursion_energy,
                         a.unloading_energy};
    const double fb[] = {b.drift, b.shear, b.tangent, b.direction, b.excursion, b.ku, b.pos.fy, b.pos.ks,
                         b.pos.fref, b.neg.fy, b.neg.ks, b.neg.fref, b.energy, b.excursion_energy,
                         b.unloading_energy};
    return std::memcmp(fa, fb, sizeof fa) == 0 && a.failed == b.failed;
}

struct BackbonePoint {
    const char* where;
    double drift;
    double shear;
    double tangent;  // in the path's direction, away from zero; not a number at a knee
};

// At a knee the path ends on either branch, as rounding of the knee's drift
// falls.
constexpr double knee = std::numeric_limits<double>::quiet_NaN();

// The closed-form points of both sides, loaded monotonically from rest.
const BackbonePoint backbone[] = {
    {"half yield", 0.005, 5, 1000},
    {"yield", 0.01, 10, knee},
    {"hardening", 0.03, 10 + 50 * 0.02, 50},
    {"capping", 0.05, 12, knee},
    {"post-capping", 0.2, 12 - 40 * 0.15, -40},
    {"residual knee", 0.30, 2, knee},
    {"residual", 0.37, 2, 0},
    {"ultimate", 0.4, 2, 0},
    {"negative half yield", -0.004, -4, 1000},
    {"negative yield", -0.008, -8, knee},
    {"negative hardening", -0.018, -(8 + 200 * 0.01), 200},
    {"negative capping", -0.028, -12, knee},
    {"negative post-capping", -0.1, -(12 - 60 * 0.072), -60},
    {"negative residual knee", -0.188, -2.4, knee},
    {"negative residual", -0.2, -2.4, 0},
    {"negative ultimate", -0.25, -2.4, 0},
};

TEST(ImkTest, BackboneUnderMonotonicLoading) {
    const ImkParameters p = two_sided();
    ASSERT_EQ(imk_check(p), "");
    for (const BackbonePoint& b : backbone) {
        SCOPED_TRACE(b.where);
        // In one trial from rest and in 50 committed pieces.
        const ImkTrial one = imk_trial(p, imk_at_rest(p), b.drift);
        ImkState st = imk_at_rest(p);
        for (int k = 1; k <= 50; ++k) st = imk_trial(p, st, k == 50 ? b.drift : b.drift * k / 50).state;
        for (double shear : {one.shear, st.shear}) EXPECT_NEAR(shear, b.shear, 1e-12 * std::fabs(b.shear));
        if (!std::isnan(b.tangent)) {
            EXPECT_DOUBLE_EQ(one.tangent, b.tangent);
            EXPECT_DOUBLE_EQ(st.tangent, b.tangent);
        }
        EXPECT_FALSE(imk_failed(one.state));
    }
}

// From each knee, committed, the next knee is the first branch change on the
// way out; past the ultimate drift the spring has failed for good.
TEST(ImkTest, KneesOneAfterAnother) {
    const ImkParameters p = two_sided();
    const double positive[] = {0.01, 0.05, 0.30, 0.4};
    const double negative[] = {-0.008, -0.028, -0.188, -0.25};
    for (const auto* knees : {positive, negative}) {
        const double far = knees[3] * 1.5;
        ImkState st = imk_at_rest(p);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(::testing::Message() << "knee " << knees[k]);
            EXPECT_NEAR(imk_first_branch_change(p, st, far), knees[k], 1e-14);
            // No change short of it: the start tangent holds to just before.
            const ImkTrial before = imk_trial(p, st, st.drift + 0.999 * (knees[k] - st.drift));
            EXPECT_EQ(before.tangent, imk_start_tangent(p, st, far > 0 ? 1.0 : -1.0));
            st = imk_trial(p, st, knees[k]).state;
        }
        EXPECT_TRUE(std::isnan(imk_first_branch_change(p, st, knees[3])));
        const ImkTrial past = imk_trial(p, st, far);
        EXPECT_TRUE(imk_failed(past.state));
        EXPECT_EQ(past.shear, 0.0);
        EXPECT_EQ(past.tangent, 0.0);
        for (double d : {0.0, -far, far * 2}) {
            const ImkTrial after = imk_trial(p, past.state, d);
            EXPECT_EQ(after.shear, 0.0);
            EXPECT_EQ(after.tangent, 0.0);
            EXPECT_TRUE(imk_failed(after.state));
        }
        EXPECT_EQ(imk_start_tangent(p, past.state, 1.0), 0.0);
        EXPECT_EQ(imk_recoverable_energy(p, past.state), 0.0);
    }
}

// Committed states along a cyclic path that yields, caps and deteriorates.
std::vector<ImkState> committed_states(const ImkParameters& p) {
    const std::vector<double> corners = {0.02, -0.015, 0.035, 0.01, -0.03, 0.06, -0.05, 0.09, -0.004, 0.12, -0.1};
    std::vector<ImkState> out = {imk_at_rest(p)};
    for (double d : corners) out.push_back(imk_trial(p, out.back(), d).state);
    return out;
}

const double trial_drifts[] = {-0.2, -0.06, -0.011, -0.0004, 0.0, 0.0007, 0.013, 0.045, 0.15, 0.33};

TEST(ImkTest, TrialThenRevertLeavesTheCommittedStateBitForBit) {
    const ImkParameters p = deteriorating();
    for (const ImkState& c : committed_states(p)) {
        const ImkState kept = c;
        for (double d : trial_drifts) {
            const ImkTrial t = imk_trial(p, c, d);
            (void)imk_first_branch_change(p, c, d);
            (void)imk_start_tangent(p, c, d > c.drift ? 1.0 : -1.0);
            EXPECT_TRUE(same_bits(c, kept)) << "trial to " << d << " from " << kept.drift;
            (void)t;
        }
    }
}

TEST(ImkTest, PathInOneTrialOrInPiecesEndsAlike) {
    const ImkParameters p = deteriorating();
    for (const ImkState& c : committed_states(p)) {
        for (double d : trial_drifts) {
            const ImkTrial one = imk_trial(p, c, d);
            for (int pieces : {2, 3, 17, 400}) {
                SCOPED_TRACE(::testing::Message() << "from " << c.drift << " to " << d << " in " << pieces);
                ImkState st = c;
                for (int k = 1; k <= pieces; ++k)
                    st = imk_trial(p, st, k == pieces ? d : c.drift + (d - c.drift) * k / pieces).state;
                const double scale = 1e-10 * p.fy;
                EXPECT_NEAR(st.shear, one.shear, scale);
                EXPECT_NEAR(st.energy, one.state.energy, scale * 0.01);
                EXPECT_NEAR(st.ku, one.state.ku, 1e-12 * p.k0);
                EXPECT_NEAR(st.pos.fy, one.state.pos.fy, scale);
                EXPECT_NEAR(st.neg.fy, one.state.neg.fy, scale);
                EXPECT_NEAR(st.neg.fref, one.state.neg.fref, scale);
                EXPECT_EQ(st.tangent, one.tangent);
                EXPECT_EQ(st.failed, one.state.failed);
            }
        }
    }
}

// A path stopped at each of its own knees (a limit reached, the shear
// turning, a knee of a limit) and taken on from there ends as the whole
// path: a stop there must not keep the spring off the limit it reached, nor
// keep its excursion from ending. Cycles of growing amplitude take the
// spring through every deterioration to its failure.
// An integrator that locates a knee on its own solution stops within
// rounding of it, on either side: a few units in the last place are tried.
TEST(ImkTest, PathStoppedAtEveryKneeEndsAsTheWholePath) {
    for (const ImkParameters& p : {deteriorating(), two_sided()})
    for (const int ulps : {0, 1, 3, -1}) {
        SCOPED_TRACE(::testing::Message() << "stopped " << ulps << " units past each knee");
        ImkState whole = imk_at_rest(p);
        ImkState stopped = imk_at_rest(p);
        for (int cycle = 1; cycle <= 16; ++cycle) {
            for (double sign : {1.0, -1.0}) {
                const double d = sign * 0.03 * cycle;
                SCOPED_TRACE(::testing::Message() << "cycle " << cycle << " to " << d);
                whole = imk_trial(p, whole, d).state;
                for (int knees = 0; knees < 100; ++knees) {
                    double knee = imk_first_branch_change(p, stopped, d);
                    if (!(knee == knee)) break;
                    for (int u = 0; u < std::abs(ulps); ++u) knee = std::nextafter(knee, ulps > 0 ? d : -d);
                    stopped = imk_trial(p, stopped, knee).state;
                }
                stopped = imk_trial(p, stopped, d).state;
                const double scale = 1e-9 * p.fy;
                ASSERT_NEAR(stopped.shear, whole.shear, scale);
                ASSERT_NEAR(stopped.energy, whole.energy, scale * 0.1);
                ASSERT_NEAR(stopped.ku, whole.ku, 1e-9 * p.k0);
                ASSERT_NEAR(stopped.pos.fy, whole.pos.fy, scale);
                ASSERT_NEAR(stopped.neg.fy, whole.neg.fy, scale);
                ASSERT_EQ(stopped.failed, whole.failed);
            }
        }
    }
}

// The same where the shear turns: a stop a rounding past the turn, its
// shear a few units in the last place the other side of zero, must leave
// the end of the excursion (and its deterioration) to the path that goes
// on, not lose it.
TEST(ImkTest, PathStoppedAtTheTurnOfItsShearEndsAsTheWholePath) {
    const ImkParameters p = deteriorating();
    for (double amplitude : {0.03, 0.06, 0.09}) {
        const ImkState st = walk(p, {amplitude, -amplitude, amplitude});
        const double d = -amplitude;
        const ImkState whole = imk_trial(p, st, d).state;
        // The drift where the shear of the path down first reaches zero.
        double above = st.drift;
        double below = d;
        for (int i = 0; i < 200; ++i) {
            const double mid = 0.5 * (above + below);
            (imk_trial(p, st, mid).state.shear > 0 ? above : below) = mid;
        }
        for (int ulps = -3; ulps <= 3; ++ulps) {
            SCOPED_TRACE(::testing::Message() << "amplitude " << amplitude << ", stopped " << ulps << " units from the turn");
            double stop = below;
            for (int u = 0; u < std::abs(ulps); ++u) stop = std::nextafter(stop, ulps > 0 ? d : st.drift);
            const ImkState stopped = imk_trial(p, imk_trial(p, st, stop).state, d).state;
            EXPECT_NEAR(stopped.shear, whole.shear, 1e-9 * p.fy);
            EXPECT_NEAR(stopped.energy, whole.energy, 1e-10 * p.fy);
            EXPECT_NEAR(stopped.neg.fy, whole.neg.fy, 1e-9 * p.fy);
            EXPECT_NEAR(stopped.neg.fref, whole.neg.fref, 1e-9 * p.fy);
        }
    }
}

// A path that ends on a limit ends exactly on its line, worked out here from
// the deteriorated branches the state holds.
TEST(ImkTest, ShearOnTheDeterioratedBranches) {
    const ImkParameters p = deteriorating();
    const ImkState c = committed_states(p).back();  // at -0.1, deteriorated
    struct Case {
        double d;
        double sign;
    } cases[] = {{-0.12, -1}, {-0.16, -1}, {0.03, 1}, {0.08, 1}, {0.2, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.d);
        const ImkTrial t = imk_trial(p, c, k.d);
        const ImkSide& s = k.sign > 0 ? t.state.pos : t.state.neg;
        const double kpc = k.sign > 0 ? -p.fc_fy * p.fy / p.dpc : -p.fc_fy_neg * p.fy_neg / p.dpc_neg;
        const double residual = k.sign > 0 ? p.residual : p.residual_neg;
        const double y = k.sign * k.d;
        const double line = std::fmax(residual * s.fy, std::fmin(s.fy + s.ks * (y - s.fy / p.k0), s.fref + kpc * y));
        EXPECT_NE(t.tangent, t.state.ku);  // on a limit, not elastic
        EXPECT_NEAR(k.sign * t.shear, line, 1e-14 * line);
    }
}

// The tangent a path starts on is the tangent of a short trial that way, and
// no branch changes before the first change the rule reports.
TEST(ImkTest, StartTangentAndFirstChangeAgreeWithThePaths) {
    const ImkParameters p = deteriorating();
    for (const ImkState& c : committed_states(p)) {
        for (double d : trial_drifts) {
            if (d == c.drift) continue;
            SCOPED_TRACE(::testing::Message() << "from " << c.drift << " to " << d);
            const double sign = d > c.drift ? 1.0 : -1.0;
            const double start = imk_start_tangent(p, c, sign);
            EXPECT_EQ(imk_trial(p, c, c.drift + sign * 1e-9).tangent, start);
            const double first = imk_first_branch_change(p, c, d);
            const double until = std::isnan(first) ? d : first;
            EXPECT_EQ(imk_trial(p, c, c.drift + 0.999 * (until - c.drift)).tangent, start);
            if (!std::isnan(first)) {
                EXPECT_GT(sign * (first - c.drift), 0.0);
                EXPECT_LT(sign * (first - d), 0.0);
                EXPECT_NE(imk_trial(p, c, first + 1e-3 * (d - first)).tangent, start);
            }
        }
    }
}

// The work of the shear along a fine path, by the trapezoidal rule, is the
// energy dissipated plus the energy the spring would give back, wherever the
// unloading stiffness stays as it is (at the zero-shear points of a cycle,
// the dissipated energy is the loop's area). Strength deteriorates here.
TEST(ImkTest, DissipatedEnergyIsTheAreaOfTheLoops) {
    ImkParameters p = deteriorating();
    p.lambda_k = 0;
    const double corners[] = {0.03, -0.03, 0.06, -0.06, 0.1, -0.1, 0.15, -0.02};
    const int steps = 20000;
    ImkState st = imk_at_rest(p);
    double work = 0;
    for (double corner : corners) {
        const double from = st.drift;
        for (int k = 1; k <= steps; ++k) {
            const double d = k == steps ? corner : from + (corner - from) * k / steps;
            const ImkState next = imk_trial(p, st, d).state;
            work += 0.5 * (st.shear + next.shear) * (next.drift - st.drift);
            st = next;
        }
        SCOPED_TRACE(corner);
        EXPECT_GT(st.energy, 0.0);
        EXPECT_NEAR(work, st.energy + imk_recoverable_energy(p, st), 1e-6 * work);
    }
    EXPECT_LT(st.pos.fy, p.fy);  // the strength did deteriorate
}

// The unloading stiffness changes only at an unloading; between two, the
// energy of each loop is the area under it too.
TEST(ImkTest, UnloadingStiffnessChangesOnlyOnUnloading) {
    const ImkParameters p = deteriorating();
    ImkState st = walk(p, {0.04});
    EXPECT_EQ(st.ku, p.k0);
    st = walk(p, {0.04, 0.06});  // further the same way: no unloading yet
    EXPECT_EQ(st.ku, p.k0);
    const ImkTrial back = imk_trial(p, st, 0.05);
    EXPECT_LT(back.state.ku, p.k0);
    EXPECT_EQ(back.tangent, back.state.ku);
    EXPECT_EQ(imk_start_tangent(p, st, -1.0), back.state.ku);
    // Reloading dissipated nothing since: the next reversal keeps ku.
    const ImkTrial again = imk_trial(p, back.state, 0.055);
    EXPECT_EQ(again.state.ku, back.state.ku);
}

struct BadSet {
    const char* key;
    std::function<void(ImkParameters&)> change;
    const char* message;
};

TEST(ImkTest, ParameterChecksNameTheBadKey) {
    const BadSet bad[] = {
        {"k0", [](ImkParameters& p) { p.k0 = 0; }, "k0 must be a positive number, not 0"},
        {"k0 unset", [](ImkParameters& p) { p.k0 = ImkParameters::unset; }, "k0 must be a positive number, not nan"},
        {"fy", [](ImkParameters& p) { p.fy = -10; }, "fy must be a positive number, not -10"},
        {"dp", [](ImkParameters& p) { p.dp = 0; }, "dp must be a positive number, not 0"},
        {"dpc", [](ImkParameters& p) { p.dpc = -0.1; }, "dpc must be a positive number, not -0.10000000000000001"},
        {"du", [](ImkParameters& p) { p.du = 0; }, "du must be a positive number, not 0"},
        {"fc_fy", [](ImkParameters& p) { p.fc_fy = 0.9; }, "fc_fy must be at least 1, not 0.90000000000000002"},
        {"residual", [](ImkParameters& p) { p.residual = 1; }, "residual must be in [0, 1), not 1"},
        {"residual below", [](ImkParameters& p) { p.residual = -0.1; },
         "residual must be in [0, 1), not -0.10000000000000001"},
        {"fy_neg", [](ImkParameters& p) { p.fy_neg = 0; }, "fy_neg must be a positive number, not 0"},
        {"dp_neg", [](ImkParameters& p) { p.dp_neg = -1; }, "dp_neg must be a positive number, not -1"},
        {"dpc_neg", [](ImkParameters& p) { p.dpc_neg = 0; }, "dpc_neg must be a positive number, not 0"},
        {"du_neg", [](ImkParameters& p) { p.du_neg = -0.3; }, "du_neg must be a positive number, not -0.29999999999999999"},
        {"fc_fy_neg", [](ImkParameters& p) { p.fc_fy_neg = 0.5; }, "fc_fy_neg must be at least 1, not 0.5"},
        {"residual_neg", [](ImkParameters& p) { p.residual_neg = 2; }, "residual_neg must be in [0, 1), not 2"},
        {"lambda_s", [](ImkParameters& p) { p.lambda_s = -1; }, "lambda_s must be 0 or more, not -1"},
        {"lambda_c", [](ImkParameters& p) { p.lambda_c = INFINITY; }, "lambda_c must be 0 or more, not inf"},
        {"lambda_k", [](ImkParameters& p) { p.lambda_k = NAN; }, "lambda_k must be 0 or more, not nan"},
        {"lambda_a", [](ImkParameters& p) { p.lambda_a = -2; }, "lambda_a must be 0 or more, not -2"},
        {"c_s", [](ImkParameters& p) { p.c_s = 0; }, "c_s must be a positive number, not 0"},
        {"c_c", [](ImkParameters& p) { p.c_c = -1; }, "c_c must be a positive number, not -1"},
        {"c_k", [](ImkParameters& p) { p.c_k = 0; }, "c_k must be a positive number, not 0"},
        {"c_a", [](ImkParameters& p) { p.c_a = 0; }, "c_a must be a positive number, not 0"},
        {"stiff hardening", [](ImkParameters& p) { p.dp = 1.0 / 1024; },
         "dp must be larger: the hardening stiffness (fc - fy) / dp = 2048 is not below k0"},
        {"stiff negative hardening", [](ImkParameters& p) { p.dp_neg = 1.0 / 512; },
         "dp_neg must be larger: the hardening stiffness (fc - fy) / dp = 2048 is not below k0"},
    };
    EXPECT_EQ(imk_check(two_sided()), "");
    for (const BadSet& b : bad) {
        SCOPED_TRACE(b.key);
        ImkParameters p = two_sided();
        b.change(p);
        EXPECT_EQ(imk_check(p), b.message);
    }
}

TEST(ImkTest, NegativeSideDefaultsToThePositive) {
    ImkParameters p;
    for (auto [key, value] : {std::pair{"k0", 1000.0}, {"fy", 10.0}, {"dp", 0.04}, {"dpc", 0.3}, {"du", 0.4},
                              {"fc_fy", 1.2}, {"residual", 0.2}})
        EXPECT_TRUE(imk_set(p, key, value)) << key;
    EXPECT_FALSE(imk_set(p, "fy_negative", 1.0));
    EXPECT_EQ(imk_check(p), "");
    for (double d : {0.005, 0.03, 0.2, 0.37}) {
        const ImkTrial up = imk_trial(p, imk_at_rest(p), d);
        const ImkTrial down = imk_trial(p, imk_at_rest(p), -d);
        EXPECT_EQ(down.shear, -up.shear) << d;
        EXPECT_EQ(down.tangent, up.tangent) << d;
    }
}

}  // namespace
}  // namespace shearsim
