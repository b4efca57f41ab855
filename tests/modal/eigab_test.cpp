/*
 * Checks eigab, which solves a x = lambda b x for symmetric a and positive definite b. Each test
 * gives full rows to an EigabCall, which stores them at a chosen leading dimension, fills work
 * space and outputs with NaN, and captures what the call prints. The NaN fill is how the tests see
 * which entries eigab wrote. The cases run from rejected arguments through order 1 and a failing
 * factorisation of b to full solutions, the last compared with a direct eigrs call.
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

// One call of eigab, every work array and output NaN beforehand.
struct EigabCall {
    // The order comes from the rows; n1 may be larger, which leaves spare rows and columns to
    // check for stray writes.
    int n;
    int n1;
    TestMatrix a;
    TestMatrix b;
    TestMatrix vec;
    std::vector<double> w;
    std::vector<double> ev;
    double eps = 1e-16;
    // Starts at a value that is none of the codes expected below (0, 1 and 2), so a call that
    // forgets to set it fails the test.
    int ierr = -1;
    std::string out;

    EigabCall(const Rows& a_rows, const Rows& b_rows, int n1_)
        : n(static_cast<int>(a_rows.size())),
          n1(n1_),
          a(lower_triangle(n1_, a_rows)),
          b(lower_triangle(n1_, b_rows)),
          vec(n1_, n1_, nan),
          w(7 * n1_, nan),
          ev(n1_, nan) {}

    void run(int ne, int nv) { run_with_order(n, ne, nv); }

    // Takes the order separately so that a test can pass one that disagrees with the stored rows;
    // run passes the true one.
    void run_with_order(int order, int ne, int nv) {
        testing::internal::CaptureStdout();
        eigab(a.data.data(), b.data.data(), order, n1, ne, nv, eps, w.data(), ev.data(), vec.data.data(), ierr);
        out = testing::internal::GetCapturedStdout();
    }

    // x' b x over the leading block, b given by the rows it was built from.
    static double b_product(const Rows& b_rows, const TestMatrix& vec, int j, int l) {
        // Columns j and l of vec are numbered from 1. The original rows are needed because eigab
        // overwrites its b with the factors.
        double s = 0;
        const int n = static_cast<int>(b_rows.size());
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= n; ++k) s += vec(i, j) * b_rows[i - 1][k - 1] * vec(k, l);
        return s;
    }
};

// Needed because NaN never equals itself, so comparing the vectors with == would fail on the NaN
// fill. Two NaNs match whatever their payload, and 0 matches -0.
bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::isnan(x[k]) != std::isnan(y[k])) return false;
        if (!std::isnan(x[k]) && x[k] != y[k]) return false;
    }
    return true;
}

const std::string not_positive_definite = " (SUBR EIGAB) MATRIX B IS NOT POSITIVE DEFINITE.\n";

// ---- Arguments ----

struct InvalidCase {
    const char* name;
    int n, n1, ne, nv;
    const char* line;
};

TEST(EigabArguments, InvalidOnesAreReportedInFixedFields) {
    // Each number is right-aligned in five columns, and one that needs more prints as five
    // asterisks. In the last case 123456 and -12345 take six characters and overflow, while -1234
    // and 99999 fill their fields exactly and so run together.
    const std::vector<InvalidCase> cases = {
        {"leading dimension below the order", 3, 2, 3, 3,
         " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    3    2    3    3\n"},
        {"negative nv, which eigrs alone would accept", 3, 3, 3, -1,
         " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    3    3    3   -1\n"},
        {"no eigenvalue", 3, 3, 0, 0, " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    3    3    0    0\n"},
        {"more eigenvalues than the order", 3, 3, -4, 0,
         " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    3    3   -4    0\n"},
        {"more vectors than eigenvalues", 3, 3, 2, 3,
         " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    3    3    2    3\n"},
        {"order 0", 0, 3, 1, 0, " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    0    3    1    0\n"},
        {"leading dimension 0", 3, 0, 1, 0, " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =    3    0    1    0\n"},
        {"values that fill or overflow their fields", 123456, -1234, 99999, -12345,
         " (SUBR EIGAB) INVALID ARGUMENT.  N, N1, NE, NV =*****-123499999*****\n"},
    };
    const Rows a_rows = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
    const Rows b_rows = {{2, 1, 0}, {1, 2, 1}, {0, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EigabCall call(a_rows, b_rows, 3);
        // Changed only after construction, so the arrays keep their 3 x 3 size whatever the case
        // passes. The snapshot below is taken after this and eps are set.
        call.n1 = c.n1;
        call.eps = -1;
        const EigabCall before = call;
        call.run_with_order(c.n, c.ne, c.nv);
        EXPECT_EQ(call.ierr, 2);
        EXPECT_EQ(call.out, c.line);
        EXPECT_EQ(call.eps, -1.0);
        EXPECT_TRUE(same_bits(call.a.data, before.a.data));
        EXPECT_TRUE(same_bits(call.b.data, before.b.data));
        EXPECT_TRUE(same_bits(call.w, before.w));
        EXPECT_TRUE(same_bits(call.ev, before.ev));
        EXPECT_TRUE(same_bits(call.vec.data, before.vec.data));
    }
}

// ---- Order 1 ----

TEST(EigabOrderOne, QuotientAndUnitVector) {
    // The eigenvalue is 6 / 2 = 3. The vector is plainly 1, so x' b x is 2 here, not the 1 that
    // the larger orders below are normalised to.
    EigabCall call({{6}}, {{2}}, 1);
    call.eps = -1;
    call.run(1, 1);
    EXPECT_EQ(call.ierr, 0);
    EXPECT_EQ(call.out, "");
    EXPECT_EQ(call.ev[0], 3.0);
    EXPECT_EQ(call.vec(1, 1), 1.0);
    EXPECT_EQ(call.eps, -1.0);  // eigrs is not called
}

TEST(EigabOrderOne, NoVectorAskedLeavesVecUntouched) {
    EigabCall call({{6}}, {{2}}, 2);
    call.run(-1, 0);
    EXPECT_EQ(call.ev[0], 3.0);
    for (double v : call.vec.data) EXPECT_TRUE(std::isnan(v));
}

// ---- Not positive definite ----

struct NotPositiveDefiniteCase {
    const char* name;
    Rows a_rows;
    Rows b_rows;
};

TEST(EigabFactorisation, NotPositiveDefiniteStopsWithAUntouched) {
    const std::vector<NotPositiveDefiniteCase> cases = {
        {"order 1, b = 0", {{6}}, {{0}}},
        {"order 1, b < 0", {{6}}, {{-2}}},
        // D(2) = 1, then t = 1 - 4 = -3 at row 1.
        {"indefinite at the first row", {{3, -1}, {-1, 1}}, {{1, 2}, {2, 1}}},
        {"zero mass in the last row", {{2, -1}, {-1, 1}}, {{1, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EigabCall call(c.a_rows, c.b_rows, 2);
        // Only a, ev and vec are compared with this copy; b and w may already hold factors of the
        // rows completed before the failure.
        const EigabCall before = call;
        call.run(call.n, call.n);
        EXPECT_EQ(call.ierr, 1);
        EXPECT_EQ(call.out, not_positive_definite);
        EXPECT_TRUE(same_bits(call.a.data, before.a.data));
        EXPECT_TRUE(same_bits(call.ev, before.ev));
        EXPECT_TRUE(same_bits(call.vec.data, before.vec.data));
    }
}

TEST(EigabFactorisation, FactorsOfTheRowsBelowTheFailingOneStay) {
    // The factorisation works from the last row up: row 2 gives D(2) = 1 and is finished before
    // row 1 fails with 1 - 2 * 2 / 1 = -3.
    EigabCall call({{3, -1}, {-1, 1}}, {{1, 2}, {2, 1}}, 2);
    call.run(2, 2);
    EXPECT_EQ(call.ierr, 1);
    EXPECT_EQ(call.w[1], 1.0);  // D(2)
    EXPECT_EQ(call.b(2, 2), 1.0);
}

// ---- Solutions ----

TEST(EigabSolution, DiagonalMassOfOrderTwo) {
    // By hand, (3 - 2 lambda)(1 - lambda) - 1 = 0 gives 2 and 0.5, largest first. The vectors are
    // along (1, -1) and (1, 2), where x' b x is 3 and 6, hence the factors 1 / sqrt 3 and 1 / sqrt
    // 6.
    const Rows b_rows = {{2, 0}, {0, 1}};
    EigabCall call({{3, -1}, {-1, 1}}, b_rows, 2);
    call.run(2, 2);
    EXPECT_EQ(call.ierr, 0);
    EXPECT_EQ(call.out, "");
    EXPECT_TRUE(within_ulps(call.ev[0], 2.0L, 1)) << call.ev[0];
    EXPECT_TRUE(within_ulps(call.ev[1], 0.5L, 1)) << call.ev[1];
    const double r3 = 1 / std::sqrt(3.0), r6 = 1 / std::sqrt(6.0);
    EXPECT_NEAR(call.vec(1, 1), r3, 1e-15);
    EXPECT_NEAR(call.vec(2, 1), -r3, 1e-15);
    EXPECT_NEAR(call.vec(1, 2), r6, 1e-15);
    EXPECT_NEAR(call.vec(2, 2), 2 * r6, 1e-15);
    for (int j = 1; j <= 2; ++j) EXPECT_NEAR(EigabCall::b_product(b_rows, call.vec, j, j), 1.0, 1e-15);
    // L = 0 below the diagonal, 1 / sqrt(D) on it.
    EXPECT_EQ(call.b(2, 1), 0.0);
    // Here D(1) = 2. The root of the reciprocal is meant: 1 / sqrt(2.0) rounds to a different
    // double, and the comparison is exact.
    EXPECT_EQ(call.b(1, 1), std::sqrt(1 / 2.0));
    EXPECT_EQ(call.b(2, 2), 1.0);
}

TEST(EigabSolution, FullPairOfOrderThree) {
    const Rows b_rows = {{2, 1, 0}, {1, 2, 1}, {0, 1, 2}};
    EigabCall call({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}}, b_rows, 4);
    call.run(3, 3);
    EXPECT_EQ(call.ierr, 0);
    const std::vector<double> expected = {3, 1.5, 1};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(call.ev[k], expected[k], 4e-16 * expected[k]) << "ev(" << k + 1 << ")";
    // For the eigenvalue 1, a - b is diag(2, 1, 0), so the vector lies along the third axis, and
    // b(3, 3) = 2 scales it to 1 / sqrt 2.
    EXPECT_NEAR(call.vec(1, 3), 0.0, 1e-15);
    EXPECT_NEAR(call.vec(2, 3), 0.0, 1e-15);
    EXPECT_NEAR(call.vec(3, 3), 1 / std::sqrt(2.0), 1e-15);
    for (int j = 1; j <= 3; ++j)
        for (int l = 1; l <= j; ++l)
            EXPECT_NEAR(EigabCall::b_product(b_rows, call.vec, j, l), j == l ? 1.0 : 0.0, 1e-14);
    // The order is 3 in storage for 4, so the fourth eigenvalue and the fourth column must still
    // hold their NaN.
    EXPECT_TRUE(std::isnan(call.ev[3]));
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(std::isnan(call.vec(i, 4)));
}

TEST(EigabSolution, IdentityMassGivesExactlyTheStandardProblem) {
    // With b the identity, each D is 1 and L has nothing below its diagonal, so reducing a and
    // transforming the vectors back cause no rounding, and exact equality can be asked for.
    const Rows a_rows = {{4, 1, -2, 2}, {1, 2, 0, 1}, {-2, 0, 3, -2}, {2, 1, -2, -1}};
    const Rows identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int ne : {4, -4}) {
        SCOPED_TRACE(ne);
        EigabCall generalized(a_rows, identity, 5);
        generalized.run(ne, 3);

        TestMatrix a = lower_triangle(5, a_rows);
        TestMatrix vec(5, 5, nan);
        // eigrs takes six columns of doubles and a separate integer array, where eigab is given a
        // single array of seven columns.
        std::vector<double> w(6 * 5, nan), ev(5, nan);
        std::vector<int> iw(5);
        double eps = 1e-16;
        int ierr = -1;
        eigrs(a.data.data(), 4, 5, ne, 3, eps, w.data(), iw.data(), ev.data(), vec.data.data(), ierr);

        EXPECT_EQ(generalized.ierr, 0);
        // NaN must stand in the same places too, so an entry that only one of the two calls wrote,
        // such as in the vector columns past the third, fails here.
        EXPECT_TRUE(same_bits(generalized.ev, ev));
        EXPECT_TRUE(same_bits(generalized.vec.data, vec.data));
    }
}

}  // namespace
}  // namespace shearsim
