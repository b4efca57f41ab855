// The benchmark's cases, generated deterministically: the same bytes on
// every machine and every run.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace shearsim::bench {

struct Case {
    std::string name;
    std::string deck;    // "input.txt"
    std::string record;  // "wave.txt"
};

inline std::string fixed(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// A shear building of n stories whose story stiffness falls with height, with
// all three elements in every story. `yield_scale` multiplies every yield and
// break-point drift: large values keep the building in its first branches.
inline std::string building(int n, double damping_ratio, double yield_scale) {
    std::string t = "benchmark building, " + std::to_string(n) + " stories\n" + std::to_string(n) +
                    "\nmasses (t)\n";
    for (int j = 1; j <= n; ++j) t += fixed(40.0 + 5.0 * ((j * 7) % 3)) + (j % 6 == 0 || j == n ? "\n" : " ");
    t += "damping\n0\n" + fixed(damping_ratio) + "\n";
    for (int j = 1; j <= n; ++j) {
        const double k = 1.2e5 * (1.0 - 0.6 * (j - 1) / std::max(1, n - 1));
        t += "story " + std::to_string(j) + " bilinear\n1\n" + fixed(0.5 * k) + "\n" + fixed(0.05 * k) +
             "\n" + fixed(0.008 * yield_scale) + "\n";
        t += "slip\n1\n" + fixed(0.2 * k) + "\n" + fixed(0.02 * k) + "\n" + fixed(0.004 * yield_scale) + "\n";
        t += "degrading trilinear\n1\n" + fixed(0.3 * k) + "\n" + fixed(0.1 * k) + "\n" + fixed(0.015 * k) +
             "\n" + fixed(0.002 * yield_scale) + "\n" + fixed(0.01 * yield_scale) + "\n";
    }
    return t;
}

// A stationary synthetic ground motion: a few sine waves of fixed periods and
// phases under a slowly breathing envelope, peak about 400 cm/s^2.
inline std::string synthetic_record(int values, double interval) {
    const double periods[] = {0.23, 0.41, 0.67, 1.1, 1.9, 3.3};
    const double weights[] = {0.8, 1.0, 1.0, 0.9, 0.6, 0.4};
    std::uint32_t state = 12345;
    double phase[6];
    for (double& p : phase) {
        state = state * 1664525u + 1013904223u;
        p = 6.283185307179586 * (state / 4294967296.0);
    }
    std::string t = fixed(interval) + "\n";
    t.reserve(static_cast<size_t>(values) * 12);
    for (int k = 1; k <= values; ++k) {
        const double time = k * interval;
        double a = 0;
        for (int w = 0; w < 6; ++w) a += weights[w] * std::sin(6.283185307179586 * time / periods[w] + phase[w]);
        const double envelope = 0.75 + 0.25 * std::sin(6.283185307179586 * time / 37.0);
        t += fixed(90.0 * envelope * a) + "\n";
    }
    return t;
}

inline Case capacity_case() {
    return {"30 stories, nonlinear", building(30, 0.03, 1.0), synthetic_record(99999, 0.005)};
}

inline Case linear_case() {
    return {"30 stories, linear", building(30, 0.03, 1e4), synthetic_record(99999, 0.005)};
}

inline Case typical_case() {
    return {"5 stories, nonlinear", building(5, 0.05, 1.0), synthetic_record(4000, 0.01)};
}

}  // namespace shearsim::bench
