#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/shearsim.h"
#include "modal/bisection.h"

namespace shearsim {
namespace {

// A symmetric tridiagonal matrix: diagonal d(1..n), off-diagonal c(1..n-1).
struct Tridiagonal {
    std::vector<double> d;
    std::vector<double> c;

    int order() const { return static_cast<int>(d.size()); }

    std::vector<double> squares() const {
        std::vector<double> c2(c.size());
        for (size_t i = 0; i < c.size(); ++i) c2[i] = c[i] * c[i];
        return c2;
    }

    // Largest absolute row sum, formed as eigrs forms it.
    double bound() const {
        const int n = order();
        double r = std::fabs(d[0]) + std::fabs(c[0]);
        const double last = std::fabs(d[n - 1]) + std::fabs(c[n - 2]);
        if (last > r) r = last;
        for (int i = 1; i < n - 1; ++i) {
            const double row = std::fabs(c[i]) + (std::fabs(c[i - 1]) + std::fabs(d[i]));
            if (row > r) r = row;
        }
        return r;
    }

    Tridiagonal scaled(double s) const {
        Tridiagonal t = *this;
        for (double& x : t.d) x *= s;
        for (double& x : t.c) x *= s;
        return t;
    }
};

using Rng = std::mt19937;

Tridiagonal random_values(Rng& rng, int n) {
    std::uniform_real_distribution<double> value(-1, 1);
    Tridiagonal t{std::vector<double>(n), std::vector<double>(n - 1)};
    for (double& x : t.d) x = value(rng);
    for (double& x : t.c) x = value(rng);
    return t;
}

// Stiffness over mass of a shear building, as the modal analysis sees it:
// story stiffnesses k(j) falling with height, floor masses m(j),
// d(j) = (k(j) + k(j+1)) / m(j), c(j) = -k(j+1) / sqrt(m(j) m(j+1)).
Tridiagonal building(Rng& rng, int n) {
    std::uniform_real_distribution<double> spread(0.7, 1.3);
    std::vector<double> k(n + 1, 0.0);
    std::vector<double> m(n);
    for (int j = 0; j < n; ++j) {
        k[j] = 2e5 * spread(rng) * (n - j) / n;
        m[j] = 300 * spread(rng);
    }
    Tridiagonal t{std::vector<double>(n), std::vector<double>(n - 1)};
    for (int j = 0; j < n; ++j) t.d[j] = (k[j] + k[j + 1]) / m[j];
    for (int j = 0; j < n - 1; ++j) t.c[j] = -k[j + 1] / std::sqrt(m[j] * m[j + 1]);
    return t;
}

// Copies of one small block, joined by couplings of size `coupling`: exactly
// repeated eigenvalues for 0, clusters for tiny couplings.
Tridiagonal repeated_blocks(Rng& rng, int n, double coupling) {
    const Tridiagonal block = random_values(rng, 3);
    Tridiagonal t{std::vector<double>(n), std::vector<double>(n - 1)};
    for (int i = 0; i < n; ++i) t.d[i] = block.d[i % 3];
    for (int i = 0; i < n - 1; ++i) t.c[i] = i % 3 == 2 ? coupling : block.c[i % 3];
    return t;
}

// Off-diagonals that are exactly zero now and then: a matrix that splits.
Tridiagonal split(Rng& rng, int n) {
    Tridiagonal t = random_values(rng, n);
    std::bernoulli_distribution zero(0.3);
    for (double& x : t.c)
        if (zero(rng)) x = 0;
    return t;
}

// A zero diagonal, some of it -0: at mu = 0 a term -0 - 0 = -0, which is a
// zero term like +0.
Tridiagonal zero_diagonal(Rng& rng, int n) {
    Tridiagonal t = random_values(rng, n);
    std::bernoulli_distribution negative(0.5);
    for (double& x : t.d) x = negative(rng) ? -0.0 : 0.0;
    return t;
}

// Small integers: the bound is an integer, so are many midpoints, and the
// Sturm terms often become exactly zero.
Tridiagonal small_integers(Rng& rng, int n) {
    std::uniform_int_distribution<int> value(-2, 2);
    Tridiagonal t{std::vector<double>(n), std::vector<double>(n - 1)};
    for (double& x : t.d) x = value(rng);
    for (double& x : t.c) x = value(rng);
    return t;
}

// Entries of magnitudes from 1e-30 to 1e30: a steeply graded matrix.
Tridiagonal graded(Rng& rng, int n) {
    std::uniform_real_distribution<double> exponent(-30, 30);
    std::uniform_real_distribution<double> value(-1, 1);
    Tridiagonal t{std::vector<double>(n), std::vector<double>(n - 1)};
    for (double& x : t.d) x = value(rng) * std::pow(10.0, exponent(rng));
    for (double& x : t.c) x = value(rng) * std::pow(10.0, exponent(rng));
    return t;
}

// Equal diagonal values with zero off-diagonals here and there.
Tridiagonal integer_diagonal(Rng& rng, int n) {
    std::uniform_int_distribution<int> value(0, 3);
    std::uniform_int_distribution<int> link(0, 1);
    Tridiagonal t{std::vector<double>(n), std::vector<double>(n - 1)};
    for (double& x : t.d) x = value(rng);
    for (double& x : t.c) x = link(rng);
    return t;
}

struct Family {
    const char* name;
    std::function<Tridiagonal(Rng&, int)> make;
};

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"random values", random_values},
        {"building", building},
        {"building, negative definite", [](Rng& rng, int n) { return building(rng, n).scaled(-1); }},
        {"building, tiny scale", [](Rng& rng, int n) { return building(rng, n).scaled(1e-160); }},
        {"building, huge scale", [](Rng& rng, int n) { return building(rng, n).scaled(1e150); }},
        {"random values, denormal squares", [](Rng& rng, int n) { return random_values(rng, n).scaled(1e-160); }},
        {"random values, overflowing squares", [](Rng& rng, int n) { return random_values(rng, n).scaled(1e160); }},
        {"repeated blocks", [](Rng& rng, int n) { return repeated_blocks(rng, n, 0.0); }},
        {"clustered blocks", [](Rng& rng, int n) { return repeated_blocks(rng, n, 1e-9); }},
        {"split", split},
        {"zero diagonal", zero_diagonal},
        {"small integers", small_integers},
        {"integer diagonal", integer_diagonal},
        {"graded", graded},
    };
    return all;
}

// The builds of the fast search this processor can run.
std::vector<VectorUnit> available_units() {
    std::vector<VectorUnit> units;
    for (const VectorUnit unit : {VectorUnit::baseline, VectorUnit::avx2, VectorUnit::avx512})
        if (vector_unit_available(unit)) units.push_back(unit);
    return units;
}

const char* unit_name(VectorUnit unit) {
    switch (unit) {
    case VectorUnit::avx2: return "avx2";
    case VectorUnit::avx512: return "avx512";
    default: return "baseline";
    }
}

// Both searches on one matrix for every sign of ne, full and partial, and
// every tolerance, with every build of the fast search; the results must
// agree in every bit, and nothing past ev(|ne|) may be written.
void expect_same_eigenvalues(const Tridiagonal& t, int partial, const std::string& what) {
    const int n = t.order();
    const std::vector<double> c2 = t.squares();
    const double r = t.bound();
    const double sentinel = -12345.678;
    for (const double eps : {1e-16, 0.0, 1e-3, 1e-10}) {
        for (const int ne : {n, -n, partial, -partial}) {
            std::vector<double> sequential(n, sentinel);
            bisect_sequential(t.d.data(), c2.data(), n, ne, r, eps * r, sequential.data());
            for (const VectorUnit unit : available_units()) {
                std::vector<double> fast(n, sentinel);
                bisect_fast_on(unit, t.d.data(), c2.data(), n, ne, r, eps * r, fast.data());
                for (int i = 0; i < n; ++i) {
                    if (std::bit_cast<std::uint64_t>(fast[i]) != std::bit_cast<std::uint64_t>(sequential[i])) {
                        ADD_FAILURE() << what << ", " << unit_name(unit) << ", n = " << n << ", ne = " << ne
                                      << ", eps = " << eps << ": ev(" << i + 1 << ") = " << fast[i]
                                      << ", sequentially " << sequential[i];
                        return;
                    }
                }
            }
        }
    }
}

TEST(BisectFast, MatchesTheSequentialSearchBitForBit) {
    // Orders 3 to 30 in turn for every family, twice over.
    constexpr int matrices_per_family = 56;
    Rng rng(20240611);
    for (const Family& family : families()) {
        for (int m = 0; m < matrices_per_family; ++m) {
            const int n = 3 + m % 28;
            const Tridiagonal t = family.make(rng, n);
            const int partial = 1 + static_cast<int>(rng() % (n - 1));
            expect_same_eigenvalues(t, partial, family.name);
        }
    }
}

TEST(BisectFast, MatchesOnUnusualMatrices) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Tridiagonal t;
    };
    const std::vector<Case> cases = {
        {"zero matrix", {{0, 0, 0, 0}, {0, 0, 0}}},
        {"2 on the diagonal, 1 beside it", {{2, 2, 2}, {1, 1}}},
        {"diagonal 1, 2, 3", {{1, 2, 3}, {0, 0}}},
        {"diagonal with -0", {{-0.0, 1, -0.0, 2}, {0, 0, 0}}},
        {"diagonal of -0", {{-0.0, -0.0, -0.0}, {1, 1}}},
        {"one value repeated", {{5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0}}},
        {"denormal entries", {{4.9e-324, 0, 1e-310}, {4.9e-324, 1e-320}}},
        {"largest safe magnitude", {{1e307, -1e307, 1e307}, {1e150, 1e150}}},
        {"bound too large for a safe difference", {{1e308, -1e308, 1e308}, {1, 1}}},
        {"infinite diagonal", {{inf, 1, 1}, {1, 1}}},
        {"diagonal not a number", {{1, std::nan(""), 1}, {1, 1}}},
    };
    for (const Case& c : cases) expect_same_eigenvalues(c.t, 1, c.name);

    // Orders beyond the capacity of the run take the sequential search.
    Rng rng(5);
    expect_same_eigenvalues(random_values(rng, nmax + 15), 7, "order above nmax");
}

// Guesses change where the counts start, never the results: the exact
// eigenvalues, those of a neighbouring matrix, and values that are no use at
// all (out of range, repeated, not numbers) all give the sequential results.
TEST(BisectFast, GuessesLeaveTheResultsAsTheyAre) {
    Rng rng(11);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int m = 0; m < 40; ++m) {
        const int n = 3 + m % 28;
        const Tridiagonal t = building(rng, n);
        Tridiagonal neighbour = t;
        neighbour.d[m % n] *= 0.9;
        const std::vector<double> c2 = t.squares();
        const double r = t.bound();
        const double tau = 1e-16 * r;
        std::vector<double> sequential(n);
        bisect_sequential(t.d.data(), c2.data(), n, n, r, tau, sequential.data());
        std::vector<double> near(n);
        bisect_sequential(neighbour.d.data(), neighbour.squares().data(), n, n, neighbour.bound(), tau, near.data());

        std::vector<double> useless(n, sequential[0]);
        for (int i = 0; i < n; i += 4) useless[i] = std::vector<double>{inf, -inf, nan, 2 * r}[(i / 4) % 4];
        struct Case {
            const char* name;
            const std::vector<double>& guesses;
        };
        for (const Case& c : {Case{"exact", sequential}, Case{"neighbouring matrix", near}, Case{"useless", useless}}) {
            for (const VectorUnit unit : available_units()) {
                std::vector<double> fast(n);
                bisect_fast_on(unit, t.d.data(), c2.data(), n, n, r, tau, fast.data(), c.guesses.data());
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(sequential[i]))
                        << c.name << ", " << unit_name(unit) << ", n = " << n << ", ev(" << i + 1 << ")";
            }
        }
    }
}

TEST(BisectFast, MatchesForUnusualBoundsAndTolerances) {
    Rng rng(7);
    const Tridiagonal t = building(rng, 12);
    const std::vector<double> c2 = t.squares();
    const double r = t.bound();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double r;
        double tau;
    };
    const std::vector<Case> cases = {
        {"negative tolerance", r, -1.0},
        {"tolerance wider than the bound", r, 4 * r},
        {"infinite tolerance", r, inf},
        {"tolerance not a number", r, std::nan("")},
        {"bound given negative", -r, 1e-16 * r},
        {"bound larger than needed", 1e3 * r, 0.0},
        {"bound too small", 0.5 * r, 0.0},
        {"zero bound", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int ne : {12, -12, 5, -5}) {
            std::vector<double> sequential(12, 0.0);
            std::vector<double> fast(12, 0.0);
            bisect_sequential(t.d.data(), c2.data(), 12, ne, c.r, c.tau, sequential.data());
            bisect_fast(t.d.data(), c2.data(), 12, ne, c.r, c.tau, fast.data());
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(std::bit_cast<std::uint64_t>(fast[i]), std::bit_cast<std::uint64_t>(sequential[i]))
                    << "ne = " << ne << ", ev(" << i + 1 << ")";
        }
    }
}

TEST(SturmCount, CountsTheNonnegativeTerms) {
    struct Case {
        const char* name;
        std::vector<double> d;
        std::vector<double> c2;
        double mu;
        int expected;
    };
    const std::vector<Case> cases = {
        {"below every eigenvalue", {2, 2, 2}, {1, 1}, 0.5, 3},
        {"between 2 - sqrt 2 and 2", {2, 2, 2}, {1, 1}, 1.5, 2},
        {"above every eigenvalue", {2, 2, 2}, {1, 1}, 3.5, 0},
        // q(1) = 0 is counted, q(2) counts as negative, q(3) = 3 - 1 restarts.
        {"zero term, restart", {1, 2, 3}, {0, 0}, 1, 2},
        {"zero term in the last row", {1, 2, 3}, {0, 0}, 3, 1},
        // q(2) = 0 next to the last row: the count ends with q(3) negative.
        {"zero term before the last row", {3, 0, 5}, {4, 4}, -1, 2},
        {"zero matrix at 0", {0, 0, 0, 0}, {0, 0, 0}, 0, 2},
        // c2(1) / q(1) overflows: q(2) = -inf, and q(3) = d(3) - mu again.
        {"quotient overflows", {1e-300, 1, 1}, {1e10, 1}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sturm_count(c.d.data(), c.c2.data(), static_cast<int>(c.d.size()), c.mu), c.expected);
    }
}

}  // namespace
}  // namespace shearsim
