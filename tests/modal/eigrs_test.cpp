/*
 * Checks the symmetric eigenvalue routine eigrs against known answers: eigenvalues, eigenvectors,
 * the contents of the matrix on return, and the rejection of invalid arguments. A test builds an
 * EigrsCall, which owns the buffers, and calls run, which captures standard output around eigrs
 * and leaves the results in the same object for comparison. The sign of ne picks the end of the
 * spectrum to start from, the sign of nv the scaling of the vectors. Since eigrs overwrites the
 * matrix, a new EigrsCall is built for each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modal/modal.h"
#include "modal_test_support.h"

namespace shearsim {
namespace {

using testing_support::lower_triangle;
using testing_support::nan;
using testing_support::TestMatrix;
using testing_support::within_ulps;
using Rows = std::vector<std::vector<double>>;

// Eigenvalues 2 + sqrt(2), 2 and 2 - sqrt(2), with vectors proportional to (1, sqrt(2), 1), (1, 0,
// -1) and (1, -sqrt(2), 1), so both results have closed forms.
const Rows tridiagonal3 = {{2, 1, 0}, {1, 2, 1}, {0, 1, 2}};
// In long double so that, where that type is wider than double, rounding of the reference adds
// almost nothing to an error counted in ulps.
const long double sqrt2 = std::sqrt(2.0L);
const double half_sqrt2 = std::sqrt(0.5);

// One call of eigrs on the lower triangle of `rows`, with every work array
// and output filled with NaN beforehand, so that a read of anything not yet
// written shows in the results.
struct EigrsCall {
    int n;
    // The leading dimension, which also sizes every buffer. It must be at least n at construction,
    // because lower_triangle writes n rows and columns into an n1 by n1 matrix.
    int n1;
    TestMatrix a;
    TestMatrix vec;
    std::vector<double> w;
    std::vector<int> iw;
    std::vector<double> ev;
    double eps;
    // Starts at a value no test expects, so a call that leaves it unset fails the checks for 0 and
    // 2.
    int ierr = -1;
    std::string out;

    EigrsCall(const Rows& rows, int n1_, double eps_)
        : n(static_cast<int>(rows.size())),
          n1(n1_),
          a(lower_triangle(n1_, rows)),
          vec(n1_, n1_, nan),
          w(6 * n1_, nan),
          iw(n1_, -7),
          ev(n1_, nan),
          eps(eps_) {}

    void run(int ne, int nv) { run_with_order(n, ne, nv); }

    // Takes the order separately so that an invalid one can be passed. The buffers keep the size
    // given at construction, so an order beyond it suits only calls that eigrs rejects.
    void run_with_order(int order, int ne, int nv) {
        testing::internal::CaptureStdout();
        eigrs(a.data.data(), order, n1, ne, nv, eps, w.data(), iw.data(), ev.data(), vec.data.data(),
              ierr);
        out = testing::internal::GetCapturedStdout();
    }
};

// ---- Eigenvalues ----

struct ApproximateValuesCase {
    const char* name;
    Rows rows;
    int n1;
    int ne;
    double eps;
    std::vector<long double> expected;
    int ulps;
};

TEST(EigrsEigenvalues, MatchTheExactValuesToWithinUlps) {
    const long double sqrt3 = std::sqrt(3.0L);
    // The eigenvalues are 2 + 2 cos(k pi / 6) for k = 1 to 5: 2 + sqrt(3), 3, 2, 1 and 2 -
    // sqrt(3).
    const Rows tridiagonal5 = {
        {2, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {0, 1, 2, 1, 0}, {0, 0, 1, 2, 1}, {0, 0, 0, 1, 2}};
    const std::vector<ApproximateValuesCase> cases = {
        {"largest first", tridiagonal3, 3, 3, 1e-16, {2 + sqrt2, 2, 2 - sqrt2}, 1},
        {"smallest first, wider leading dimension", tridiagonal3, 5, -3, 1e-16, {2 - sqrt2, 2, 2 + sqrt2}, 1},
        {"eps 0 still ends", tridiagonal3, 3, 3, 0.0, {2 + sqrt2, 2, 2 - sqrt2}, 1},
        {"two largest of order 5", tridiagonal5, 5, 2, 1e-16, {2 + sqrt3, 3}, 2},
        {"two smallest of order 5", tridiagonal5, 6, -2, 1e-16, {2 - sqrt3, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EigrsCall call(c.rows, c.n1, c.eps);
        call.run(c.ne, 0);
        EXPECT_EQ(call.ierr, 0);
        EXPECT_EQ(call.out, "");
        const int count = static_cast<int>(c.expected.size());
        for (int k = 0; k < count; ++k)
            EXPECT_TRUE(within_ulps(call.ev[k], c.expected[k], c.ulps)) << "ev(" << k + 1 << ") = " << call.ev[k];
        // Entries past the requested ones must still be NaN: with order 5 and ne = 2 that is ev(3)
        // to ev(5).
        for (int k = count; k < c.n1; ++k) EXPECT_TRUE(std::isnan(call.ev[k])) << "ev(" << k + 1 << ") written";
    }
}

struct ExactValuesCase {
    const char* name;
    Rows rows;
    int ne;
    std::vector<double> expected;
};

TEST(EigrsEigenvalues, ExactCases) {
    const Rows zero3 = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const Rows diagonal123 = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const std::vector<ExactValuesCase> cases = {
        // An exactly zero Sturm term at mu = 1 makes the next one count as
        // negative, so 1 itself is never accepted.
        {"diagonal, largest first", diagonal123, 3, {3, 2, 0.9999999999999999}},
        {"diagonal, smallest first", diagonal123, -3, {0.9999999999999999, 2, 3}},
        {"zero matrix", zero3, 3, {0, 0, 0}},
        {"zero matrix, smallest first", zero3, -3, {0, 0, 0}},
        {"order 2, diagonal", {{2, 0}, {0, 1}}, 2, {2, 1}},
        {"order 2, diagonal, smallest first", {{2, 0}, {0, 1}}, -2, {1, 2}},
        {"order 2, t = 0", {{1, 0}, {0, -1}}, 2, {1, -1}},
        {"order 2, t = 0, smallest first", {{1, 0}, {0, -1}}, -2, {-1, 1}},
        {"order 2, negative trace", {{-1, 0}, {0, -3}}, 2, {-1, -3}},
        {"order 2, negative trace, smallest first", {{-1, 0}, {0, -3}}, -2, {-3, -1}},
        {"order 2, only the largest", {{2, 0}, {0, 1}}, 1, {2}},
        {"order 2, only the smallest of a negative trace", {{-1, 0}, {0, -3}}, -1, {-3}},
        {"order 2, equal roots", {{2, 0}, {0, 2}}, 2, {2, 2}},
        // det / rho rounds above rho here; rho, of the sign of t, still
        // counts as the larger root.
        {"order 2, rounded equal roots", {{1.6, 0}, {0, 1.6}}, 2, {1.6, 1.6000000000000003}},
        {"order 2, rounded equal roots, smallest first", {{1.6, 0}, {0, 1.6}}, -2, {1.6000000000000003, 1.6}},
        // Both roots 0: the closed form would give 0 / 0 for the second.
        {"order 2, zero matrix", {{0, 0}, {0, 0}}, 2, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leading dimension 4 exceeds both orders used, so ev has at least one entry past the
        // results and the column stride differs from the order.
        EigrsCall call(c.rows, 4, 1e-16);
        call.run(c.ne, 0);
        EXPECT_EQ(call.ierr, 0);
        const int count = static_cast<int>(c.expected.size());
        // The exact comparison fixes the order of nearly equal roots too: for 1.6 times the
        // identity they differ in the last place, and 1.6 must come first under ne = 2 but second
        // under ne = -2.
        for (int k = 0; k < count; ++k) EXPECT_EQ(call.ev[k], c.expected[k]) << "ev(" << k + 1 << ")";
        for (int k = count; k < 4; ++k) EXPECT_TRUE(std::isnan(call.ev[k])) << "ev(" << k + 1 << ") written";
    }
}

TEST(EigrsEigenvalues, LooseToleranceStopsWithinHalfOfIt) {
    // R = 4, so tau = 4e-3. T has d = 2 and c = -1 exactly, and with a tau
    // this coarse every midpoint of the search shows in the result: the
    // expected values follow the outer bound kept from one eigenvalue to the
    // next and the inner bounds raised by earlier counts.
    struct Case {
        int ne;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {3, {3.416015625, 2.001384735107422, 0.5847930386662483}},
        {-3, {0.583984375, 1.998952865600586, 3.415222555398941}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ne);
        EigrsCall call(tridiagonal3, 3, 1e-3);
        call.run(c.ne, 0);
        // Neighbouring eigenvalues are sqrt(2) apart, so exact + k * step walks from the end that
        // ne selects: 2 + sqrt(2), 2, 2 - sqrt(2) for ne = 3, and the reverse for -3.
        const long double exact = c.ne > 0 ? 2 + sqrt2 : 2 - sqrt2;
        const long double step = c.ne > 0 ? -sqrt2 : sqrt2;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(call.ev[k], c.expected[k]) << "ev(" << k + 1 << ")";
            // Half of tau is 2e-3. The first value for ne = 3, 3.416015625, lies about 1.8e-3
            // above 2 + sqrt(2) and so just fits.
            EXPECT_LE(std::fabs(call.ev[k] - (exact + k * step)), 2e-3L) << "ev(" << k + 1 << ")";
        }
        EXPECT_EQ(call.eps, 1e-3);
    }
}

TEST(EigrsTolerance, NegativeEpsIsReplacedAndActsAsTheDefault) {
    EigrsCall negative(tridiagonal3, 3, -1.0);
    negative.run(3, 3);
    EigrsCall standard(tridiagonal3, 3, 1e-16);
    standard.run(3, 3);
    EXPECT_EQ(negative.eps, 1e-16);
    EXPECT_EQ(negative.ierr, 0);
    // Once eps is replaced both calls do the same arithmetic, so they must agree to the last bit.
    // With n = n1 = nv = 3 all nine elements of vec are written; a leftover NaN would fail, as NaN
    // equals nothing.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(negative.ev[k], standard.ev[k]);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(negative.vec.data[k], standard.vec.data[k]);
}

// Zero is not taken as a request for the default: it must come back as 0, and the search must
// still end with ierr 0.
TEST(EigrsTolerance, ZeroEpsStaysZero) {
    EigrsCall call(tridiagonal3, 3, 0.0);
    call.run(3, 3);
    EXPECT_EQ(call.eps, 0.0);
    EXPECT_EQ(call.ierr, 0);
}

// ---- Eigenvectors ----

struct VectorsCase {
    const char* name;
    Rows rows;
    int ne;
    int nv;
    // One inner list per vector, so columns[j - 1][i - 1] belongs to vec(i, j). Signs are compared
    // although an eigenvector is fixed only up to its sign, so a change to the start vector or the
    // solves can fail these cases with vectors that are still correct.
    std::vector<std::vector<double>> columns;
    double tolerance;
};

TEST(EigrsEigenvectors, WorkedExamples) {
    const double h = half_sqrt2;
    const std::vector<VectorsCase> cases = {
        {"unit vectors, largest first", tridiagonal3, 3, 3, {{0.5, h, 0.5}, {h, 0, -h}, {-0.5, h, -0.5}}, 1e-14},
        {"largest component 1", tridiagonal3, 3, -3, {{h, 1, h}, {1, 0, -1}, {-h, 1, -h}}, 1e-14},
        {"unit vectors, smallest first", tridiagonal3, -3, 3, {{-0.5, h, -0.5}, {h, 0, -h}, {0.5, h, 0.5}}, 1e-14},
        {"only the first two", tridiagonal3, 3, 2, {{0.5, h, 0.5}, {h, 0, -h}}, 1e-14},
        // Equal eigenvalues: the second vector starts from generator draws
        // and is made orthogonal to the first.
        {"order 2, equal eigenvalues", {{2, 0}, {0, 2}}, 2, 2, {{h, h}, {h, -h}}, 1e-13},
        {"order 2, distinct", {{2, 0}, {0, 1}}, 2, 2, {{1, 0}, {0, 1}}, 1e-15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.rows.size());
        EigrsCall call(c.rows, n + 1, 1e-16);
        call.run(c.ne, c.nv);
        EXPECT_EQ(call.ierr, 0);
        const int count = static_cast<int>(c.columns.size());
        for (int j = 1; j <= count; ++j)
            for (int i = 1; i <= n; ++i)
                EXPECT_NEAR(call.vec(i, j), c.columns[j - 1][i - 1], c.tolerance) << "vec(" << i << ", " << j << ")";
        // With nv = 2 and order 3, columns 3 and 4 must still be NaN.
        for (int j = count + 1; j <= n + 1; ++j)
            for (int i = 1; i <= n + 1; ++i) EXPECT_TRUE(std::isnan(call.vec(i, j))) << "column " << j << " written";
    }
}

TEST(EigrsEigenvectors, ScalingUsesOneReciprocalOfTheLargestComponent) {
    // y * (1 / y(p)) need not give exactly 1 at p.
    EigrsCall call({{4, 1}, {1, 3}}, 2, 1e-16);
    call.run(-2, -2);
    // The eigenvalues are (7 - sqrt(5)) / 2 and (7 + sqrt(5)) / 2. The first row gives y = (lambda
    // - 4) x, so the vectors are proportional to (-0.618, 1) and (1, 0.618).
    const double golden = (std::sqrt(5.0) - 1) / 2;
    EXPECT_NEAR(call.vec(1, 1), -golden, 1e-15);
    EXPECT_EQ(call.vec(2, 1), 1.0);
    EXPECT_EQ(call.vec(1, 2), 0.9999999999999999);
    EXPECT_NEAR(call.vec(2, 2), golden, 1e-15);
}

TEST(EigrsEigenvectors, CloseEigenvaluesStartFromTheGeneratorEveryCall) {
    // a = 2I: both shifts make T - lambda I zero, the pivots 1e-30, and the
    // two solves divide every start value by 1e-30 twice. The second vector
    // starts from the first two draws, z = -1829075453 and -1806378345.
    const auto solved = [](double start) { return (start / 1e-30) / 1e-30; };
    // The draws scale to about -0.8517 and -0.8412. The first is larger in magnitude, so it is the
    // one scaled to 1, and the other component becomes 0.98759.
    const double y1 = solved(-1829075453 * 4.656613e-10);
    const double y2 = solved(-1806378345 * 4.656613e-10);
    // The second pass would fail if the generator's state carried over from the first call, since
    // the start values would then be later draws.
    for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(repeat);
        EigrsCall call({{2, 0}, {0, 2}}, 2, 1e-16);
        // With nv negative the second vector is not made orthogonal to the first: (1, 1) and (1,
        // 0.98759) are far from perpendicular, unlike the unit vectors expected for the same
        // matrix in WorkedExamples.
        call.run(2, -2);
        EXPECT_EQ(call.vec(1, 1), 1.0);
        EXPECT_EQ(call.vec(2, 1), 1.0);
        EXPECT_EQ(call.vec(1, 2), y1 * (1 / y1));
        EXPECT_EQ(call.vec(2, 2), y2 * (1 / y1));
        EXPECT_NEAR(call.vec(2, 2), 0.98759, 1e-5);
    }
}

TEST(EigrsEigenvectors, IdentityGivesAnOrthonormalGroup) {
    EigrsCall call({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 3, 1e-16);
    call.run(3, 3);
    // Any orthonormal basis solves the identity, but the first vector comes from the all-ones
    // start, so each component is 1 / sqrt(3).
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(call.vec(i, 1), 1 / std::sqrt(3.0), 1e-15);
    for (int j = 1; j <= 3; ++j) {
        for (int l = 1; l <= j; ++l) {
            double s = 0;
            for (int i = 1; i <= 3; ++i) s += call.vec(i, j) * call.vec(i, l);
            EXPECT_NEAR(s, j == l ? 1.0 : 0.0, 1e-14) << "columns " << j << ", " << l;
        }
    }
}

TEST(EigrsEigenvectors, ZeroMatrixHasNoCloseEigenvalues) {
    // R = 0 makes delta 0, so even equal eigenvalues are not close: every
    // vector comes from the all-ones start.
    EigrsCall call({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 3, 1e-16);
    call.run(3, 3);
    // Written as the root of 1 / 3.0 because 1 / sqrt(3.0) can differ in the last bit and the
    // comparison is exact.
    const double q = std::sqrt(1 / 3.0);
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(call.vec(i, j), q) << "vec(" << i << ", " << j << ")";
}

TEST(EigrsEigenvectors, NoneAskedLeavesVecUntouched) {
    EigrsCall call(tridiagonal3, 3, 1e-16);
    call.run(3, 0);
    EXPECT_EQ(call.ierr, 0);
    for (double v : call.vec.data) EXPECT_TRUE(std::isnan(v));
}

TEST(EigrsStorage, StrictUpperTriangleAndPaddingAreNeverTouched) {
    const Rows rows = {{4, 1, -2, 2}, {1, 2, 0, 1}, {-2, 0, 3, -2}, {2, 1, -2, -1}};
    EigrsCall call(rows, 6, 1e-16);
    call.run(4, 4);
    // The lower triangle of order 4 is left out, since eigrs overwrites it with the reduction. A
    // read of a NaN elsewhere would spread through the arithmetic into the eigenvalues, which are
    // checked last.
    for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 6; ++i)
            if (i < j || i > 4 || j > 4) {
                EXPECT_TRUE(std::isnan(call.a(i, j))) << "a(" << i << ", " << j << ")";
            }
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(std::isnan(call.ev[k]));
}

struct ReductionCase {
    const char* name;
    Rows rows;
    Rows after;  // lower triangle of a on return
};

TEST(EigrsStorage, ReturnsTheReflectionVectorsAndTheDiagonalOfT) {
    // On return the first column holds u below the diagonal, and a(3, 2) the last off-diagonal
    // element of T. In the second case the reflection along u = (1, 1) swaps and negates the last
    // two coordinates, so the diagonal entries 2 and 3 come back as 3 and 2.
    const std::vector<ReductionCase> cases = {
        // s = 1, h = g = 1: u = (2, 0), and T = (2, 2, 2 | -1, -1).
        {"already tridiagonal", tridiagonal3, {{2}, {2, 2}, {0, -1, 2}}},
        // h = 0 keeps g positive: u = (1, 1), T = (1, 3, 2 | -1, 0).
        {"zero below the diagonal first", {{1, 0, 1}, {0, 2, 0}, {1, 0, 3}}, {{1}, {1, 3}, {1, 0, 2}}},
        // s = 0: no reflection, the column stays zero.
        {"diagonal", {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}, {{1}, {0, 2}, {0, 0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EigrsCall call(c.rows, 3, 1e-16);
        call.run(3, 3);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= i; ++j) EXPECT_EQ(call.a(i, j), c.after[i - 1][j - 1]) << "a(" << i << ", " << j << ")";
    }
}

// ---- Arguments ----

struct InvalidCase {
    const char* name;
    int n, n1, ne, nv;
    // The expected message, with the arguments in the order nv, ne, n, n1.
    const char* line;
};

// Each case breaks one rule: n at least 2, |ne| from 1 to n, |nv| at most |ne|, or n1 at least n.
TEST(EigrsArguments, InvalidOnesAreReportedAndChangeNothing) {
    const std::vector<InvalidCase> cases = {
        {"order 1", 1, 3, 1, 1, " (SUBR. EIGRS) INVALID ARGUMENT. 1 1 1 3\n"},
        {"more eigenvalues than the order", 3, 3, 4, 0, " (SUBR. EIGRS) INVALID ARGUMENT. 0 4 3 3\n"},
        {"more smallest eigenvalues than the order", 3, 3, -4, 0, " (SUBR. EIGRS) INVALID ARGUMENT. 0 -4 3 3\n"},
        {"no eigenvalue", 3, 3, 0, 0, " (SUBR. EIGRS) INVALID ARGUMENT. 0 0 3 3\n"},
        {"more vectors than eigenvalues", 3, 3, 2, -3, " (SUBR. EIGRS) INVALID ARGUMENT. -3 2 3 3\n"},
        {"leading dimension below the order", 3, 2, 3, 3, " (SUBR. EIGRS) INVALID ARGUMENT. 3 3 3 2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative eps shows that the arguments are checked before the default is put in: it
        // must come back as -1.
        EigrsCall call(tridiagonal3, 3, -1.0);
        call.n1 = c.n1;
        const TestMatrix a_before = call.a;
        call.run_with_order(c.n, c.ne, c.nv);
        EXPECT_EQ(call.ierr, 2);
        EXPECT_EQ(call.out, c.line);
        EXPECT_EQ(call.eps, -1.0);
        for (size_t k = 0; k < a_before.data.size(); ++k) {
            // NaN is not equal to itself, so elements that were NaN before the call need their own
            // check.
            if (std::isnan(a_before.data[k]))
                EXPECT_TRUE(std::isnan(call.a.data[k]));
            else
                EXPECT_EQ(call.a.data[k], a_before.data[k]);
        }
        for (double v : call.ev) EXPECT_TRUE(std::isnan(v));
        for (double v : call.vec.data) EXPECT_TRUE(std::isnan(v));
        for (double v : call.w) EXPECT_TRUE(std::isnan(v));
    }
}

}  // namespace
}  // namespace shearsim
