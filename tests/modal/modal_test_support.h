// Column-major test matrices and comparisons shared by the modal tests.
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "common/shearsim.h"

namespace shearsim::testing_support {

inline const double nan = std::numeric_limits<double>::quiet_NaN();

// A matrix with leading dimension ld, 1-based access, every element `fill`.
struct TestMatrix {
    int ld;
    std::vector<double> data;

    TestMatrix(int ld_, int cols, double fill) : ld(ld_), data(static_cast<size_t>(ld_) * cols, fill) {}
    double& operator()(int i, int j) { return data[idx(i, j, ld)]; }
    double operator()(int i, int j) const { return data[idx(i, j, ld)]; }
};

// The lower triangle of the symmetric matrix given by its full rows, in a
// matrix with leading dimension ld. Everything else is NaN, so that a read of
// the upper triangle or of the padding shows in the results.
inline TestMatrix lower_triangle(int ld, const std::vector<std::vector<double>>& rows) {
    const int n = static_cast<int>(rows.size());
    TestMatrix m(ld, ld, nan);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) m(i, j) = rows[i - 1][j - 1];
    return m;
}

// Whether got lies within `ulps` units in the last place of the exact value.
inline bool within_ulps(double got, long double exact, int ulps) {
    const double nearest = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
    return std::fabs(static_cast<long double>(got) - exact) <= ulps * static_cast<long double>(ulp);
}

}  // namespace shearsim::testing_support
