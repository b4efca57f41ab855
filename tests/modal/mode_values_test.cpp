// The eigenvalues of the step loop against those of the full modal analysis:
// bit for bit, for every kind of building the run can meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "common/shearsim.h"
#include "modal/modal.h"

namespace shearsim {
namespace {

struct Building {
    std::vector<double> xk = std::vector<double>(nmax * nmax, 0.0);
    std::vector<double> xm = std::vector<double>(nmax * nmax, 0.0);
};

// The stiffness matrix of a chain of story springs, as the assembly forms it.
Building chain(const std::vector<double>& ak, const std::vector<double>& masses) {
    Building b;
    const int n = static_cast<int>(ak.size());
    for (int j = 1; j <= n - 1; ++j) {
        b.xk[idx(j, j, nmax)] = ak[j - 1] + ak[j];
        b.xk[idx(j, j + 1, nmax)] = -ak[j];
        b.xk[idx(j + 1, j, nmax)] = -ak[j];
    }
    b.xk[idx(n, n, nmax)] = ak[n - 1];
    for (int j = 1; j <= n; ++j) b.xm[idx(j, j, nmax)] = masses[j - 1];
    return b;
}

void expect_same_values(const Building& b, int n, const char* what) {
    double phi[nmax * nmax];
    double full[nmax];
    double fast[nmax];
    mode(b.xk.data(), b.xm.data(), phi, full, n);
    mode_values(b.xk.data(), b.xm.data(), fast, n);
    EXPECT_EQ(std::memcmp(full, fast, sizeof(double) * n), 0) << what << ", n = " << n;
}

TEST(ModeValues, RandomBuildingsGiveTheEigenvaluesOfMode) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + trial % nmax;
        std::vector<double> ak(n), masses(n);
        for (int j = 0; j < n; ++j) {
            masses[j] = 5 + 95 * unit(rng);
            ak[j] = 1e3 + 1e5 * unit(rng);
            // Yielded stories: a tenth or a hundredth of the stiffness, or none.
            const double kind = unit(rng);
            if (kind < 0.2) ak[j] *= 0.1;
            else if (kind < 0.3) ak[j] *= 0.01;
            else if (kind < 0.33) ak[j] = 0;
            else if (kind < 0.35) ak[j] = -0.05 * ak[j];
        }
        expect_same_values(chain(ak, masses), n, "random building");
    }
}

TEST(ModeValues, ExtremeAndBrokenBuildings) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> ak;
        std::vector<double> masses;
    } cases[] = {
        {"uniform", std::vector<double>(30, 1.0), std::vector<double>(30, 1.0)},
        {"no stiffness at all", std::vector<double>(12, 0.0), std::vector<double>(12, 3.0)},
        {"tiny", std::vector<double>(8, 1e-160), std::vector<double>(8, 1.0)},
        {"huge", std::vector<double>(8, 1e200), std::vector<double>(8, 1e-100)},
        {"infinite story", {1, 2, inf, 4, 5}, {1, 1, 1, 1, 1}},
        {"story not a number", {1, 2, nan, 4, 5}, {1, 1, 1, 1, 1}},
        {"negative tangents", {-3, 2, -1, 4}, {1, 2, 3, 4}},
        {"two stories", {10, 20}, {1, 2}},
        {"one story", {6}, {2}},
    };
    for (const auto& c : cases) {
        expect_same_values(chain(c.ak, c.masses), static_cast<int>(c.ak.size()), c.what);
    }

    // Matrices the shortcut does not cover: a coupled mass, a long spring.
    Building coupled = chain({4, 3, 2, 1}, {1, 2, 3, 4});
    coupled.xm[idx(2, 1, nmax)] = coupled.xm[idx(1, 2, nmax)] = 0.5;
    expect_same_values(coupled, 4, "coupled masses");
    Building braced = chain({4, 3, 2, 1}, {1, 2, 3, 4});
    braced.xk[idx(4, 1, nmax)] = braced.xk[idx(1, 4, nmax)] = -0.25;
    expect_same_values(braced, 4, "stiffness beyond the band");
}

}  // namespace
}  // namespace shearsim
