// The lognormal fit of collapse intensities and the statistics of stripes
// against values worked by hand (or by Python's statistics module, the
// snippet beside the numbers), the censored fit against the score of its
// likelihood, and the counted fractions of collapse.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "campaign/fragility.h"

namespace shearsim {
namespace {

struct FitCase {
    std::vector<double> values;
    double median;
    double dispersion;
};

// median = exp(mean of ln x); dispersion = sqrt(sum (ln x - mean)^2 / N).
TEST(Fragility, LognormalFitOfKnownSets) {
    const double ln2 = std::log(2.0);
    const FitCase cases[] = {
        // ln x = ln2 * (-1, 0, 1, 2): mean ln2 / 2, deviations ln2 * (-1.5, -0.5, 0.5, 1.5),
        // mean square ln2^2 * 5 / 4.
        {{0.5, 1.0, 2.0, 4.0}, std::sqrt(2.0), ln2 * std::sqrt(5.0) / 2},
        // m e^-s, m, m e^s: median m, dispersion s sqrt(2/3).
        {{1.5 * std::exp(-0.4), 1.5, 1.5 * std::exp(0.4)}, 1.5, 0.4 * std::sqrt(2.0 / 3.0)},
        // Two values: the geometric mean, half the log ratio.
        {{0.3, 1.2}, 0.6, std::log(4.0) / 2},
        // One value: itself, no spread.
        {{0.75}, 0.75, 0.0},
        // Ties and order do not matter.
        {{2.0, 0.5, 2.0, 0.5}, 1.0, ln2},
        // python3 -c "import math,statistics as s; l=[math.log(v) for v in [0.62,0.81,0.95,1.3,1.74]];
        //             print(math.exp(s.fmean(l)), s.pstdev(l))"
        {{0.62, 0.81, 0.95, 1.3, 1.74}, 1.0153565688980883, 0.3605592996505457},
    };
    for (const FitCase& c : cases) {
        const LognormalFit fit = fit_lognormal(c.values);
        EXPECT_EQ(fit.count, static_cast<int>(c.values.size()));
        EXPECT_NEAR(fit.median, c.median, 1e-14 * c.median) << c.values.size();
        EXPECT_NEAR(fit.dispersion, c.dispersion, 1e-14) << c.values.size();
    }
    EXPECT_EQ(fit_lognormal({}).count, 0);
}

// The fit is that of a lognormal: scaling every value scales the median and
// leaves the dispersion.
TEST(Fragility, ScalingTheIntensitiesScalesTheMedianOnly) {
    const std::vector<double> values = {0.41, 0.57, 0.66, 0.93, 1.21, 1.6};
    const LognormalFit fit = fit_lognormal(values);
    std::vector<double> scaled;
    for (double x : values) scaled.push_back(3 * x);
    const LognormalFit fit3 = fit_lognormal(scaled);
    EXPECT_NEAR(fit3.median, 3 * fit.median, 1e-14 * fit3.median);
    EXPECT_NEAR(fit3.dispersion, fit.dispersion, 1e-14);
}

// The score of the censored lognormal likelihood: its derivatives in the
// log-median m and the dispersion s,
//   d/dm = sum z_i / s + sum lambda_j / s
//   d/ds = sum (z_i^2 - 1) / s + sum a_j lambda_j / s
// with z_i = (ln x_i - m) / s, a_j = (ln c_j - m) / s and lambda_j =
// phi(a_j) / (1 - Phi(a_j)); and the log-likelihood itself.
struct Score {
    double dm = 0, ds = 0, log_likelihood = 0;
};
Score censored_score(const std::vector<double>& x, const std::vector<double>& c, double m, double s) {
    Score score;
    for (double v : x) {
        const double z = (std::log(v) - m) / s;
        score.dm += z / s;
        score.ds += (z * z - 1) / s;
        score.log_likelihood += -std::log(s) - 0.5 * z * z;
    }
    for (double v : c) {
        const double a = (std::log(v) - m) / s;
        const double tail = 0.5 * std::erfc(a / std::sqrt(2.0));
        const double lambda = std::exp(-0.5 * a * a) / std::sqrt(2 * M_PI) / tail;
        score.dm += lambda / s;
        score.ds += a * lambda / s;
        score.log_likelihood += std::log(tail);
    }
    return score;
}

// Records without collapse, censored at the highest intensity they stood:
// the fit is where the likelihood's score vanishes, a maximum (every step
// away lowers the likelihood), with a median above that of the collapses
// alone (they lie below every censoring intensity).
TEST(Fragility, CensoredFitMaximisesTheLikelihood) {
    struct Case {
        std::vector<double> values;
        std::vector<double> censored;
    };
    const Case cases[] = {
        {{0.5, 0.8, 1.1, 1.4}, {1.6}},
        {{0.5, 0.8, 1.1, 1.4}, {1.6, 1.6, 2.0}},
        {{1.125, 2.0}, {2.5}},
        {{0.3, 0.35, 0.4, 0.6, 0.7, 0.9, 1.0}, {1.2, 1.5}},
    };
    for (const Case& c : cases) {
        const std::optional<LognormalFit> fit = fit_censored_lognormal(c.values, c.censored);
        ASSERT_TRUE(fit.has_value());
        EXPECT_EQ(fit->count, static_cast<int>(c.values.size() + c.censored.size()));
        const double m = std::log(fit->median);
        const double s = fit->dispersion;
        const Score at = censored_score(c.values, c.censored, m, s);
        EXPECT_NEAR(at.dm * s, 0.0, 1e-9) << c.values.size() << " " << c.censored.size();
        EXPECT_NEAR(at.ds * s, 0.0, 1e-9) << c.values.size() << " " << c.censored.size();
        for (const auto& [dm, ds] : {std::pair{0.01, 0.0}, {-0.01, 0.0}, {0.0, 0.01}, {0.0, -0.01}, {0.01, 0.01}})
            EXPECT_LT(censored_score(c.values, c.censored, m + dm, s + ds).log_likelihood, at.log_likelihood);
        EXPECT_GT(fit->median, fit_lognormal(c.values).median);
    }
}

// Without censored records the censored fit is the closed form; with them it
// needs two different collapse intensities.
TEST(Fragility, CensoredFitWithoutCensoringOrWithoutASpread) {
    const std::vector<double> values = {0.62, 0.81, 0.95, 1.3, 1.74};
    const std::optional<LognormalFit> plain = fit_censored_lognormal(values, {});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->median, fit_lognormal(values).median);
    EXPECT_EQ(plain->dispersion, fit_lognormal(values).dispersion);
    EXPECT_FALSE(fit_censored_lognormal({1.0}, {2.0}).has_value());
    EXPECT_FALSE(fit_censored_lognormal({1.0, 1.0}, {2.0}).has_value());
    EXPECT_FALSE(fit_censored_lognormal({}, {2.0}).has_value());
}

// Fractions of all records collapsed at or below each collapse intensity;
// records without collapse only in the denominator.
TEST(Fragility, CountedFractions) {
    struct Case {
        std::vector<double> intensities;
        int records;
        std::vector<FractionPoint> points;
    };
    const Case cases[] = {
        {{0.9, 0.3, 0.6}, 3, {{0.3, 1.0 / 3}, {0.6, 2.0 / 3}, {0.9, 1.0}}},
        {{0.9, 0.3, 0.6}, 4, {{0.3, 0.25}, {0.6, 0.5}, {0.9, 0.75}}},
        {{0.5, 0.5, 0.7}, 5, {{0.5, 0.4}, {0.7, 0.6}}},
        {{}, 2, {}},
    };
    for (const Case& c : cases) {
        const std::vector<FractionPoint> points = collapse_fractions(c.intensities, c.records);
        ASSERT_EQ(points.size(), c.points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(points[i].intensity, c.points[i].intensity);
            EXPECT_DOUBLE_EQ(points[i].fraction, c.points[i].fraction);
        }
    }
}

// A tiny stripe table: three records' drift ratios and accelerations at one
// intensity; the statistics of each column worked by hand or by Python.
TEST(Fragility, StripeStatisticsOfATinyTable) {
    struct Case {
        std::vector<double> column;
        bool defined;
        double median;
        double dispersion;
    };
    const Case cases[] = {
        // python3 -c "import math,statistics as s; l=[math.log(v) for v in [0.011,0.019,0.04]];
        //             print(math.exp(s.fmean(l)), s.pstdev(l))"
        {{0.011, 0.019, 0.04}, true, 0.020295609232613754, 0.529102153560121},
        // (the same for [0.2, 0.25, 0.3])
        {{0.2, 0.25, 0.3}, true, 0.24662120743304702, 0.16580984706653643},
        // 0.01 e^-0.2, 0.01 e^0.2: median 0.01, dispersion 0.2.
        {{0.01 * std::exp(-0.2), 0.01 * std::exp(0.2)}, true, 0.01, 0.2},
        // A zero residual drift has no logarithm: no statistics.
        {{0.0, 0.002, 0.003}, false, 0, 0},
        {{0.001, NAN}, false, 0, 0},
        {{-0.001, 0.002}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<LognormalFit> fit = lognormal_statistics(c.column);
        ASSERT_EQ(fit.has_value(), c.defined) << c.column.front();
        if (!fit) continue;
        EXPECT_NEAR(fit->median, c.median, 1e-14 * c.median);
        EXPECT_NEAR(fit->dispersion, c.dispersion, 1e-14);
    }
}

}  // namespace
}  // namespace shearsim
