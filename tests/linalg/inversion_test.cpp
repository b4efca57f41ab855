#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shearsim.h"
#include "linalg/linalg.h"

namespace shearsim {
namespace {

using Rows = std::vector<std::vector<double>>;

// A matrix in column-major storage of leading dimension n1 whose positions
// outside the leading n x n block each hold a sentinel of their own, so a
// routine that strays outside the block shows it.
class Storage {
public:
    Storage(const Rows& rows, int n1) : n_(static_cast<int>(rows.size())), n1_(n1) {
        const int side = std::max({n_, n1_, 1});
        v_.resize(static_cast<std::size_t>(side) * side);
        for (std::size_t p = 0; p < v_.size(); ++p) v_[p] = sentinel(p);
        if (n_ > n1_) return;  // no room for the block: sentinels only
        for (int i = 1; i <= n_; ++i) {
            for (int j = 1; j <= n_; ++j) at(i, j) = rows[i - 1][j - 1];
        }
    }

    double* data() { return v_.data(); }
    const std::vector<double>& values() const { return v_; }
    double& at(int i, int j) { return v_[idx(i, j, n1_)]; }

    // Expects the leading block to equal `rows` exactly.
    void expect_block(const Rows& rows) {
        for (int i = 1; i <= n_; ++i) {
            for (int j = 1; j <= n_; ++j) {
                EXPECT_EQ(at(i, j), rows[i - 1][j - 1]) << "element (" << i << ", " << j << ")";
            }
        }
    }

    void expect_outside_untouched() const {
        for (std::size_t p = 0; p < v_.size(); ++p) {
            const int i = static_cast<int>(p) % n1_ + 1;
            const int j = static_cast<int>(p) / n1_ + 1;
            if (i <= n_ && j <= n_) continue;
            EXPECT_EQ(v_[p], sentinel(p)) << "position " << p;
        }
    }

private:
    static double sentinel(std::size_t p) { return -7000.0 - static_cast<double>(p); }

    int n_;
    int n1_;
    std::vector<double> v_;
};

template <class Call>
std::string stdout_of(Call call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

std::string singular_message(int k) {
    return " (SUBR. LUINV) SINGULAR AT STEP # " + std::to_string(k) + "\n";
}

// ---------------------------------------------------------------------------
// Matrices whose inverse comes out exactly.

struct ExactCase {
    const char* name;
    Rows a;
    Rows inverse;
    std::vector<int> ip;
};

// The inverse of (a11, a12; a21, a22), a11 the pivot, in the method's order of
// operations: the reciprocal pivot, the multiplier formed with it, then the
// bordering step. Dividing by the pivot, or writing (1 - s) d as d - s d,
// rounds differently for (5, 2; 3, 9).
Rows bordered_inverse(double a11, double a12, double a21, double a22) {
    const double p = 1.0 / a11;
    const double m = a21 * p;
    const double r = 1.0 / (a22 - m * a12);
    const double c = 0.0 - m * r;
    const double s = 0.0 + c * a12;
    return {{(1.0 - s) * p, -((0.0 + a12 * r) * p)}, {c, r}};
}

const ExactCase exact_cases[] = {
    // Both scaled magnitudes in column 1 are exactly 1: the diagonal row keeps
    // the pivot.
    {"tie keeps row 1", {{4, 3}, {6, 3}}, {{-0.5, 0.5}, {1, -2.0 / 3.0}}, {1, 2}},
    // Step 2: row 3's scaled magnitude 1 beats row 2's 0.75.
    {"second-difference matrix",
     {{2, -1, 0}, {-1, 2, -1}, {0, -1, 1}},
     {{1, 1, 1}, {1, 2, 2}, {1, 2, 3}},
     {1, 3, 3}},
    // The tolerance is relative to each row's largest element.
    {"tiny diagonal", {{1e-20, 0}, {0, 1e-20}}, {{1e20, 0}, {0, 1e20}}, {1, 2}},
    // Exchanges at two steps: the column interchanges must run in reverse.
    {"scaled permutation",
     {{0, 0, 2}, {4, 0, 0}, {0, 8, 0}},
     {{0, 0.25, 0}, {0, 0, 0.125}, {0.5, 0, 0}},
     {2, 3, 3}},
    {"order of operations", {{5, 2}, {3, 9}}, bordered_inverse(5, 2, 3, 9), {1, 2}},
    // Just above the tolerance is not singular.
    {"scaled pivot just above eps",
     {{std::nextafter(1e-14, 1.0), 1}, {0, 1}},
     {{1.0 / std::nextafter(1e-14, 1.0), -(1.0 / std::nextafter(1e-14, 1.0))}, {0, 1}},
     {1, 2}},
};

TEST(LuinvTest, ExactInversesAndPivotRows) {
    for (const ExactCase& c : exact_cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a.size());
        const int n1 = n + 2;
        Storage a(c.a, n1);
        std::vector<int> ip(n, -1);
        std::vector<double> sc(n), wk(n);
        int ierr = -1;
        const std::string out = stdout_of(
            [&] { luinv(a.data(), n, n1, 1e-14, ip.data(), sc.data(), wk.data(), ierr); });
        EXPECT_EQ(ierr, 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(ip, c.ip);
        a.expect_block(c.inverse);
        a.expect_outside_untouched();
    }
}

// Through minv, with the block stored at the matrix's own order, at the
// program's leading dimension, and at one wider than minv's scratch.
TEST(MinvTest, ExactInversesAtEveryLeadingDimension) {
    for (const ExactCase& c : exact_cases) {
        const int n = static_cast<int>(c.a.size());
        for (int n1 : {n, nmax, nmax + 10}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", n1 = " << n1);
            Storage a(c.a, n1);
            int ierr = -1;
            const std::string out = stdout_of([&] { minv(a.data(), n, n1, ierr); });
            EXPECT_EQ(ierr, 0);
            EXPECT_EQ(out, "");
            a.expect_block(c.inverse);
            a.expect_outside_untouched();
        }
    }
}

// ---------------------------------------------------------------------------
// Singular matrices: the step, the message and the partly reduced block.

struct SingularCase {
    const char* name;
    Rows a;
    int step;
    Rows left;            // the block after the report
    std::vector<int> ip;  // pivot rows of the completed steps
};

const SingularCase singular_cases[] = {
    {"dependent rows", {{1, 2}, {2, 4}}, 2, {{1, 2}, {2, 0}}, {1}},
    // Step 1 picks row 3, step 2 keeps row 2 on a tie at 1/3, step 3 finds 0.
    {"dependent rows, order 3",
     {{1, 2, 3}, {2, 4, 6}, {1, 1, 1}},
     3,
     {{1, 1, 1}, {2, 0.5, 4}, {1, 0.5, 0}},
     {3, 2}},
    {"zero row", {{0, 0}, {1, 1}}, 2, {{1, 1}, {0, 0}}, {2}},
    {"zero matrix", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 1, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {}},
    // The scaled pivot equals the tolerance exactly: singular.
    {"scaled pivot equal to eps", {{1e-14, 1}, {0, 1}}, 1, {{1e-14, 1}, {0, 1}}, {}},
};

TEST(LuinvTest, SingularStepAndCompletedPivotRows) {
    for (const SingularCase& c : singular_cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a.size());
        Storage a(c.a, n);
        std::vector<int> ip(n, -1);
        std::vector<double> sc(n), wk(n);
        int ierr = -1;
        const std::string out = stdout_of(
            [&] { luinv(a.data(), n, n, 1e-14, ip.data(), sc.data(), wk.data(), ierr); });
        EXPECT_EQ(ierr, 1);
        EXPECT_EQ(out, singular_message(c.step));
        std::vector<int> completed = c.ip;
        completed.resize(n, -1);  // the failing step and later ones stay unset
        EXPECT_EQ(ip, completed);
    }
}

TEST(MinvTest, SingularLeavesPartlyReducedBlock) {
    for (const SingularCase& c : singular_cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a.size());
        Storage a(c.a, nmax);
        int ierr = -1;
        const std::string out = stdout_of([&] { minv(a.data(), n, nmax, ierr); });
        EXPECT_EQ(ierr, 1);
        EXPECT_EQ(out, singular_message(c.step));
        a.expect_block(c.left);
        a.expect_outside_untouched();
    }
}

// ---------------------------------------------------------------------------
// Order 1, handled by minv itself.

TEST(MinvTest, OrderOne) {
    Storage a({{4}}, 3);
    int ierr = -1;
    std::string out = stdout_of([&] { minv(a.data(), 1, 3, ierr); });
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(out, "");
    a.expect_block({{0.25}});
    a.expect_outside_untouched();

    // A zero element is singular at step 1, as for any larger order.
    Storage z({{0}}, 3);
    ierr = -1;
    out = stdout_of([&] { minv(z.data(), 1, 3, ierr); });
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(out, singular_message(1));
    z.expect_block({{0}});
    z.expect_outside_untouched();
}

// ---------------------------------------------------------------------------
// Invalid arguments: the message names n and n1, nothing is touched.

struct InvalidCase {
    int n;
    int n1;
    const char* message;
};

TEST(MinvTest, InvalidArgumentsTouchNothing) {
    const InvalidCase cases[] = {
        {0, nmax, " (SUBR. LUINV) INVALID ARGUMENT. 0 30\n"},
        {-2, nmax, " (SUBR. LUINV) INVALID ARGUMENT. -2 30\n"},
        {3, 2, " (SUBR. LUINV) INVALID ARGUMENT. 3 2\n"},
        {1, 0, " (SUBR. LUINV) INVALID ARGUMENT. 1 0\n"},
        // Fits the leading dimension but not minv's scratch.
        {nmax + 1, nmax + 10, " (SUBR. LUINV) INVALID ARGUMENT. 31 40\n"},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", n1 = " << c.n1);
        const int order = std::max(c.n, 0);
        Storage a(Rows(order, std::vector<double>(order, 1.5)), std::max(c.n1, 1));
        const std::vector<double> before = a.values();
        int ierr = -1;
        const std::string out = stdout_of([&] { minv(a.data(), c.n, c.n1, ierr); });
        EXPECT_EQ(ierr, 2);
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(a.values(), before);
    }
}

TEST(LuinvTest, InvalidArgumentsTouchNothing) {
    const InvalidCase cases[] = {
        {1, 1, " (SUBR. LUINV) INVALID ARGUMENT. 1 1\n"},
        {1, 5, " (SUBR. LUINV) INVALID ARGUMENT. 1 5\n"},
        {3, 2, " (SUBR. LUINV) INVALID ARGUMENT. 3 2\n"},
        {0, 4, " (SUBR. LUINV) INVALID ARGUMENT. 0 4\n"},
    };
    for (const InvalidCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n = " << c.n << ", n1 = " << c.n1);
        const int order = std::max(c.n, 0);
        Storage a(Rows(order, std::vector<double>(order, 1.5)), c.n1);
        const std::vector<double> before = a.values();
        std::vector<int> ip(4, -1);
        std::vector<double> sc(4, -3.0), wk(4, -4.0);
        int ierr = -1;
        const std::string out = stdout_of(
            [&] { luinv(a.data(), c.n, c.n1, 1e-14, ip.data(), sc.data(), wk.data(), ierr); });
        EXPECT_EQ(ierr, 2);
        EXPECT_EQ(out, c.message);
        EXPECT_EQ(a.values(), before);
        EXPECT_EQ(ip, std::vector<int>(4, -1));
        EXPECT_EQ(sc, std::vector<double>(4, -3.0));
        EXPECT_EQ(wk, std::vector<double>(4, -4.0));
    }
}

// ---------------------------------------------------------------------------
// A times its computed inverse is the identity, for a well-conditioned matrix
// of the largest order: diagonally dominant, and the same with its rows
// shuffled so that nearly every step exchanges rows.

Rows dominant_matrix(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    Rows a(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
        double off = 0.0;
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            a[i][j] = entry(gen);
            off += std::fabs(a[i][j]);
        }
        a[i][i] = (entry(gen) < 0.0 ? -1.0 : 1.0) * (off + 1.0);
    }
    return a;
}

TEST(MinvTest, InverseTimesMatrixIsIdentity) {
    const int n = nmax;
    const Rows dominant = dominant_matrix(n, 20240611u);
    Rows shuffled = dominant;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7u));

    for (const Rows& rows : {dominant, shuffled}) {
        Storage a(rows, nmax);
        int ierr = -1;
        const std::string out = stdout_of([&] { minv(a.data(), n, nmax, ierr); });
        ASSERT_EQ(ierr, 0);
        EXPECT_EQ(out, "");
        double worst = 0.0;
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) {
                double s = 0.0;
                for (int m = 1; m <= n; ++m) s += rows[i - 1][m - 1] * a.at(m, j);
                worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
            }
        }
        EXPECT_LE(worst, 1e-12);
    }
}

}  // namespace
}  // namespace shearsim
