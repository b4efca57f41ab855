// Time of a response spectrum of 200 periods for a record of about 50,000
// points: the Chi-Chi CHY034 record (49,250 points at 0.004 s) when the
// records beside the project are there, otherwise a generated record of
// 50,000 points. Then the same periods split at ten record intervals (where
// the peak between points is most often searched) and each part timed alone;
// every time is the shortest of five runs.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "records/ground_motion.h"
#include "records/spectrum.h"

int main() {
    using namespace shearsim;
    const std::filesystem::path wave =
        std::filesystem::path(SHEARSIM_SOURCE) / ".." / "shared" / "records" / "wave" / "chichi-chy034.txt";
    GroundMotion record;
    if (std::filesystem::exists(wave)) {
        record = read_ground_motion(wave.string(), {});
    } else {
        record = {"generated", RecordFormat::wave, AccelerationUnit::cm_s2, 0.004, {}, ""};
        for (int k = 1; k <= 50000; ++k) {
            const double t = k * 0.004;
            record.values.push_back(300.0 * std::exp(-0.02 * t) * std::sin(9.0 * t) * std::sin(0.7 * t));
        }
    }
    const std::vector<double> periods = log_spaced_periods(0.01, 10.0, 200);

    // The shortest of five runs of the spectrum at `some` periods.
    std::vector<SpectrumRow> rows;
    auto time = [&](std::span<const double> some) {
        double best = 1e300;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            rows = response_spectrum(record, some);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            best = std::fmin(best, elapsed.count());
        }
        return best;
    };

    const double all = time(periods);
    double largest = 0.0;
    for (const SpectrumRow& row : rows) largest = std::fmax(largest, row.psa_g);
    std::printf("spectrum of %s: %zu points, %zu periods in %.3f s (largest PSa %.4f g)\n", record.path.c_str(),
                record.values.size(), rows.size(), all, largest);

    std::size_t split = 0;
    while (split < periods.size() && periods[split] < 10.0 * record.interval) ++split;
    const std::span<const double> whole(periods);
    const double short_part = time(whole.first(split));
    const double long_part = time(whole.subspan(split));
    std::printf("  %zu periods below %g s (10 intervals): %.3f s, %.1f ns per period and point\n", split,
                10.0 * record.interval, short_part, 1e9 * short_part / split / record.values.size());
    std::printf("  %zu periods from %g s: %.3f s, %.1f ns per period and point\n", periods.size() - split,
                10.0 * record.interval, long_part,
                1e9 * long_part / (periods.size() - split) / record.values.size());
    return 0;
}
