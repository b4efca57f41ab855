// Response spectra against closed-form steady states and the rigid limit,
// scaling to each kind of target, and the period lists and table.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "common/shearsim.h"
#include "records/ground_motion.h"
#include "records/spectrum.h"

namespace shearsim {
namespace {

const double pi = 3.14159265358979323846;

// A sine of amplitude `amplitude` cm/s^2 and period `period`, brought up
// smoothly over `ramp` seconds (so the oscillator starts no free vibration)
// and held for `hold` seconds.
GroundMotion ramped_sine(double amplitude, double period, double dt, double ramp, double hold) {
    GroundMotion record{"sine", RecordFormat::wave, AccelerationUnit::cm_s2, dt, {}, {}};
    const long points = std::lround((ramp + hold) / dt);
    for (long k = 1; k <= points; ++k) {
        const double t = static_cast<double>(k) * dt;
        const double envelope = t < ramp ? 0.5 * (1.0 - std::cos(pi * t / ramp)) : 1.0;
        record.values.push_back(amplitude * envelope * std::sin(2.0 * pi * t / period));
    }
    return record;
}

// A record with some content at every period: a few decaying sines.
GroundMotion test_record() {
    GroundMotion record{"test", RecordFormat::wave, AccelerationUnit::cm_s2, 0.01, {}, {}};
    for (int k = 1; k <= 3000; ++k) {
        const double t = k * 0.01;
        record.values.push_back(std::exp(-0.1 * t) * (250.0 * std::sin(7.3 * t) + 120.0 * std::sin(2.1 * t + 0.4) +
                                                     60.0 * std::cos(23.0 * t)));
    }
    return record;
}

struct SineCase {
    const char* name;
    double period, damping;        // the oscillator
    double sine_period, dt, ramp, hold;
    double tolerance;              // relative: sampling of the peak and of the sine
};

// Steady state of u'' + 2 z w u' + w^2 u = -A sin(W t): amplitude
// A / w^2 / sqrt((1 - b^2)^2 + (2 z b)^2) with b = W / w, and an absolute
// acceleration sqrt(1 + (2 z b)^2) times that w^2.
TEST(ResponseSpectrum, SineReachesItsSteadyState) {
    const SineCase cases[] = {
        {"below resonance, series steps", 1.0, 0.05, 2.0, 0.002, 40.0, 60.0, 1e-4},
        {"at resonance", 1.0, 0.05, 1.0, 0.002, 60.0, 60.0, 1e-4},
        {"above resonance", 4.0, 0.05, 2.0, 0.01, 100.0, 250.0, 1e-3},
        {"closed-form steps (w dt > 1)", 0.05, 0.05, 0.5, 0.01, 10.0, 20.0, 5e-3},
        {"undamped, far from resonance", 0.2, 0.0, 2.0, 0.001, 10.0, 10.0, 1e-3},
    };
    const double amplitude = 300.0;
    for (const SineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GroundMotion record = ramped_sine(amplitude, c.sine_period, c.dt, c.ramp, c.hold);
        const double periods[] = {c.period};
        const SpectrumRow row = response_spectrum(record, periods, c.damping)[0];
        const double w = 2.0 * pi / c.period;
        const double b = c.period / c.sine_period;
        const double dynamic = 1.0 / std::sqrt((1.0 - b * b) * (1.0 - b * b) + (2.0 * c.damping * b) * (2.0 * c.damping * b));
        const double sd = amplitude / (w * w) * dynamic / 100.0;
        const double abs_acc = amplitude * std::sqrt(1.0 + (2.0 * c.damping * b) * (2.0 * c.damping * b)) * dynamic;
        EXPECT_NEAR(row.sd, sd, c.tolerance * sd);
        EXPECT_NEAR(row.psv, w * sd, c.tolerance * w * sd);
        EXPECT_NEAR(row.psa_g, w * w * sd * 100.0 / 980.665, c.tolerance * w * w * sd * 100.0 / 980.665);
        EXPECT_NEAR(row.peak_abs_acc_g, abs_acc / 980.665, c.tolerance * abs_acc / 980.665);
        EXPECT_EQ(row.period, c.period);
        EXPECT_EQ(row.damping, c.damping);
    }
}

// A triangular pulse of ground acceleration (the record a, 0, 0, ...: up
// from 0 at time 0 to a at dt, back to 0 at 2 dt), then rest. By Duhamel's
// integral, with l = -z w + i wd and C(t) = integral of p(s) e^(-l s) over
// [0, min(t, 2 dt)],
//   u(t) = Im(e^(l t) C(t)) / wd,   u'(t) = Im(l e^(l t) C(t)) / wd,
// and after the pulse u = |C| e^(-z w t) sin(wd t + arg C) / wd, whose
// extremes are where tan(wd t + arg C) = wd / (z w); the absolute
// acceleration is then -u'', the same with C l^2. So the peaks are
// max(those during the pulse, |f(2 dt)|, the first crest after 2 dt); the
// pulse is sampled finely (its response is far from the peak for these
// periods), the crest is exact.
struct PulsePeaks {
    double u, acc;
};

PulsePeaks triangle_pulse_peaks(double a, double dt, double period, double z) {
    using complex = std::complex<double>;
    const double w = 2.0 * pi / period, wd = w * std::sqrt(1.0 - z * z);
    const complex l(-z * w, wd), m = -l;
    // integral of (c0 + c1 s) e^(m s) over [s0, s1]
    auto piece = [&](double c0, double c1, double s0, double s1) {
        auto primitive = [&](double s) { return std::exp(m * s) * (c0 / m + c1 * (s / m - 1.0 / (m * m))); };
        return primitive(s1) - primitive(s0);
    };
    // p = -(ground acceleration): -a s / dt, then -a (2 - s / dt)
    auto c_at = [&](double t) {
        const double end = std::min(t, 2.0 * dt);
        complex c = piece(0.0, -a / dt, 0.0, std::min(end, dt));
        if (end > dt) c += piece(-2.0 * a, a / dt, dt, end);
        return c;
    };
    PulsePeaks peaks{0.0, 0.0};
    const int samples = 200000;
    for (int k = 1; k <= samples; ++k) {
        const double t = 2.0 * dt * k / samples;
        const complex e = std::exp(l * t) * c_at(t);
        const double u = e.imag() / wd, v = (l * e).imag() / wd;
        peaks.u = std::max(peaks.u, std::fabs(u));
        peaks.acc = std::max(peaks.acc, std::fabs(w * w * u + 2.0 * z * w * v));
    }
    const complex c = c_at(2.0 * dt);
    for (int which = 0; which < 2; ++which) {
        const complex amplitude = which == 0 ? c : -c * l * l;
        const double gamma = std::arg(amplitude);
        const double crest0 = std::atan2(wd, z * w), after = wd * 2.0 * dt + gamma;
        const double theta = crest0 + pi * std::ceil((after - crest0) / pi);
        const double crest = std::abs(amplitude) / wd * std::exp(-z * w * (theta - gamma) / wd) * std::fabs(std::sin(theta));
        (which == 0 ? peaks.u : peaks.acc) = std::max(which == 0 ? peaks.u : peaks.acc, crest);
    }
    return peaks;
}

// The crest after the pulse falls between the record's points; the
// spectrum finds it, as the Duhamel integral gives it, to 1e-9.
TEST(ResponseSpectrum, PeakBetweenThePointsAfterAPulse) {
    const double dt = 0.01, a = 250.0;
    const double periods[] = {0.0437, 0.0731, 0.137, 0.29, 1.13};
    for (double z : {0.0, 0.02, 0.05, 0.2}) {
        for (double period : periods) {
            SCOPED_TRACE(testing::Message() << "T " << period << " s, damping " << z);
            GroundMotion record{"pulse", RecordFormat::wave, AccelerationUnit::cm_s2, dt, {a}, {}};
            record.values.resize(static_cast<std::size_t>(4 + 2 * period / dt), 0.0);
            const double one[] = {period};
            const SpectrumRow row = response_spectrum(record, one, z)[0];
            const PulsePeaks expected = triangle_pulse_peaks(a, dt, period, z);
            EXPECT_NEAR(row.sd * 100.0, expected.u, 1e-9 * expected.u);
            EXPECT_NEAR(row.peak_abs_acc_g * 980.665, expected.acc, 1e-9 * expected.acc);
        }
    }
}

TEST(ResponseSpectrum, StiffOscillatorMovesWithTheGround) {
    const GroundMotion record = test_record();
    const double pga = peak_ground_acceleration_g(record);
    const double periods[] = {0.0, 1e-4, 1e-7, 1e-200};
    const double tolerance[] = {0.0, 1e-3, 1e-5, 0.0};
    const std::vector<SpectrumRow> rows = response_spectrum(record, periods);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(periods[k]);
        EXPECT_NEAR(rows[k].psa_g, pga, tolerance[k] * pga);
        EXPECT_NEAR(rows[k].peak_abs_acc_g, pga, tolerance[k] * pga);
    }
    EXPECT_EQ(rows[0].sd, 0.0);
    EXPECT_EQ(rows[0].psv, 0.0);
}

// The steps switch from the series to the closed form at w dt = 1; the
// spectrum does not notice.
TEST(ResponseSpectrum, ContinuousWhereTheStepFormulaChanges) {
    const GroundMotion record = test_record();
    const double at_switch = 2.0 * pi * record.interval;
    const double periods[] = {at_switch * (1.0 - 1e-12), at_switch * (1.0 + 1e-12)};
    const std::vector<SpectrumRow> rows = response_spectrum(record, periods, 0.05);
    EXPECT_NEAR(rows[0].sd, rows[1].sd, 1e-10 * rows[0].sd);
    EXPECT_NEAR(rows[0].peak_abs_acc_g, rows[1].peak_abs_acc_g, 1e-10 * rows[0].peak_abs_acc_g);
}

TEST(ResponseSpectrum, RefusesWhatHasNoSpectrum) {
    GroundMotion record = test_record();
    const double negative[] = {-0.5};
    const double not_a_number[] = {std::nan("")};
    const double fine[] = {1.0};
    EXPECT_THROW(response_spectrum(record, negative), std::invalid_argument);
    EXPECT_THROW(response_spectrum(record, not_a_number), std::invalid_argument);
    EXPECT_THROW(response_spectrum(record, fine, 1.0), std::invalid_argument);
    EXPECT_THROW(response_spectrum(record, fine, -0.01), std::invalid_argument);
    record.interval = 0.0;
    EXPECT_THROW(response_spectrum(record, fine), RunStopped);
}

struct ScaleCase {
    const char* name;
    double period;   // 0: scale to a PGA
    double damping;
    double target_g;
};

TEST(Scaling, HitsEachTarget) {
    const GroundMotion record = test_record();
    const ScaleCase cases[] = {
        {"PGA", 0.0, 0.0, 0.35},
        {"PGA, small", 0.0, 0.0, 0.004},
        {"PSa at 1 s", 1.0, 0.05, 0.8},
        {"PSa at 0.37 s", 0.37, 0.05, 1.7},
        {"PSa at 3 s, 2% damping", 3.0, 0.02, 0.12},
        {"PSa at 0.02 s", 0.02, 0.05, 0.5},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pga = c.period == 0.0;
        const double factor = pga ? factor_for_pga(record, c.target_g)
                                  : factor_for_psa(record, c.period, c.target_g, c.damping);
        const GroundMotion result = scaled(record, factor);
        const double reached = pga ? peak_ground_acceleration_g(result)
                                   : pseudo_spectral_acceleration_g(result, c.period, c.damping);
        EXPECT_NEAR(reached, c.target_g, 1e-12 * c.target_g);
    }
}

TEST(Scaling, ByAFactor) {
    const GroundMotion record = test_record();
    const GroundMotion result = scaled(record, 2.5);
    ASSERT_EQ(result.values.size(), record.values.size());
    for (std::size_t k = 0; k < record.values.size(); ++k) EXPECT_EQ(result.values[k], record.values[k] * 2.5);
    EXPECT_EQ(result.interval, record.interval);
    EXPECT_EQ(result.path, record.path);
}

TEST(Scaling, RefusesWhatCannotBeScaled) {
    GroundMotion zeros{"zeros.txt", RecordFormat::wave, AccelerationUnit::cm_s2, 0.01, {0.0, 0.0, 0.0}, {}};
    try {
        factor_for_pga(zeros, 0.3);
        ADD_FAILURE() << "a record of zeros was scaled";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_input_error);
        EXPECT_EQ(stop.message, "zeros.txt: the record's PGA is 0 g; it cannot be scaled to 0.3 g");
    }
    EXPECT_THROW(factor_for_psa(zeros, 1.0, 0.3), RunStopped);
    EXPECT_THROW(factor_for_pga(test_record(), 0.0), std::invalid_argument);
    EXPECT_THROW(factor_for_psa(test_record(), 1.0, -1.0), std::invalid_argument);
}

TEST(Periods, LogarithmicallySpaced) {
    const std::vector<double> periods = log_spaced_periods(0.01, 10.0, 100);
    ASSERT_EQ(periods.size(), 100u);
    EXPECT_EQ(periods.front(), 0.01);
    EXPECT_EQ(periods.back(), 10.0);
    const double ratio = std::pow(1000.0, 1.0 / 99.0);
    for (std::size_t k = 1; k < periods.size(); ++k) EXPECT_NEAR(periods[k] / periods[k - 1], ratio, 1e-13);
    EXPECT_EQ(log_spaced_periods(0.5, 0.5, 1), std::vector<double>{0.5});
}

TEST(Periods, FromTheCommandLine) {
    EXPECT_EQ(parse_periods("0.01:10:100"), log_spaced_periods(0.01, 10.0, 100));
    EXPECT_EQ(parse_periods("0.2"), std::vector<double>{0.2});
    EXPECT_EQ(parse_periods("0, 0.2,1.5,1e1"), (std::vector<double>{0.0, 0.2, 1.5, 10.0}));
    const char* wrong[] = {"", "a", "0.1,,0.2", "0.1,", "-1", "0.1:1", "0.1:1:0", "0:1:10", "1:0.1:10",
                           "0.1:1:2.5", "0.1:1:10:2", "1:1:5", "inf"};
    for (const char* text : wrong) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_periods(text), std::invalid_argument);
    }
    try {
        parse_periods("0.1:x:3");
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "periods \"0.1:x:3\": expected FROM:TO:COUNT (as 0.01:10:100) or a list of "
                                   "periods (as 0.2,0.5,1)");
    }
}

TEST(SpectrumTable, HeaderAndShortestNumbers) {
    const SpectrumRow rows[] = {{0.0, 0.05, 0.0, 0.0, 0.3125, 0.3125}, {1.5, 0.02, 0.1, 0.41887902047863906, 1.7, 1.75}};
    EXPECT_EQ(spectrum_csv(rows),
              "period_s,damping,sd_m,psv_m_s,psa_g,peak_abs_acc_g\n"
              "0,0.05,0,0,0.3125,0.3125\n"
              "1.5,0.02,0.1,0.41887902047863906,1.7,1.75\n");
}

}  // namespace
}  // namespace shearsim
