// Time of a response spectrum of 200 periods for a record of about 50,000
// points: the Chi-Chi CHY034 record (49,250 points at 0.004 s) when the
// records beside the project are there, otherwise a generated record of
// 50,000 points.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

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

    const auto start = std::chrono::steady_clock::now();
    const std::vector<SpectrumRow> rows = response_spectrum(record, periods);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    double largest = 0.0;
    for (const SpectrumRow& row : rows) largest = std::fmax(largest, row.psa_g);
    std::printf("spectrum of %s: %zu points, %zu periods in %.3f s (largest PSa %.4f g)\n", record.path.c_str(),
                record.values.size(), rows.size(), elapsed.count(), largest);
    return 0;
}
