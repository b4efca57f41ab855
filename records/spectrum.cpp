#include "records/spectrum.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "records/record_text.h"

namespace shearsim {

namespace {

// One step of the oscillator from point i to point i + 1, with unit mass and
// load p = -(ground acceleration), linear over the step:
//   u(i+1) = a u(i) + b v(i) + c p(i) + d p(i+1)
//   v(i+1) = ap u(i) + bp v(i) + cp p(i) + dp p(i+1)
struct StepCoefficients {
    double a, b, c, d, ap, bp, cp, dp;
};

// Below this w dt the closed form loses digits to cancellation (its load
// terms are differences of quantities (w dt)^-2 times larger than the
// result); there the series of the same exact solution is used.
constexpr double series_limit = 1.0;
constexpr int series_terms = 30;

// The closed form of the exact step for an underdamped oscillator.
StepCoefficients closed_form(double w, double z, double dt) {
    const double root = std::sqrt(1.0 - z * z);
    const double wd = w * root;
    const double e = std::exp(-z * w * dt);
    const double s = std::sin(wd * dt);
    const double c = std::cos(wd * dt);
    const double r = z / root;
    const double k = w * w;
    StepCoefficients q;
    q.a = e * (r * s + c);
    q.b = e * (s / wd);
    q.c = 1.0 / k * (2.0 * z / (w * dt) + e * (((1.0 - 2.0 * z * z) / (wd * dt) - r) * s - (1.0 + 2.0 * z / (w * dt)) * c));
    q.d = 1.0 / k * (1.0 - 2.0 * z / (w * dt) + e * ((2.0 * z * z - 1.0) / (wd * dt) * s + 2.0 * z / (w * dt) * c));
    q.ap = -e * (w / root * s);
    q.bp = e * (c - r * s);
    q.cp = 1.0 / k * (-1.0 / dt + e * ((w / root + z / (dt * root)) * s + c / dt));
    q.dp = 1.0 / (k * dt) * (1.0 - e * (r * s + c));
    return q;
}

// The same step from the series of the state-transition matrix: with
// Z = F dt, F = [0 1; -w^2 -2 z w],
//   Phi = sum Z^k / k!,  load of p(i) = dt sum Z^k (k + 1) / (k + 2)!,
//   load of p(i+1) = dt sum Z^k / (k + 2)!  (second columns: the load enters
//   the velocity equation).
StepCoefficients series(double w, double z, double dt) {
    using Matrix = std::array<double, 4>;  // row by row: 00, 01, 10, 11
    const Matrix zmat = {0.0, dt, -(w * w * dt), -(2.0 * z * w * dt)};
    Matrix term = {1.0, 0.0, 0.0, 1.0};
    Matrix phi = {0.0, 0.0, 0.0, 0.0};
    double first_load[2] = {0.0, 0.0};
    double second_load[2] = {0.0, 0.0};
    double factorial = 1.0;  // k!
    for (int k = 0; k < series_terms; ++k) {
        const double next = factorial * (k + 1);         // (k + 1)!
        const double after_next = next * (k + 2);        // (k + 2)!
        for (int m = 0; m < 4; ++m) phi[m] += term[m] / factorial;
        for (int row = 0; row < 2; ++row) {
            first_load[row] += term[2 * row + 1] * (k + 1) / after_next;
            second_load[row] += term[2 * row + 1] / after_next;
        }
        term = {term[0] * zmat[0] + term[1] * zmat[2], term[0] * zmat[1] + term[1] * zmat[3],
                term[2] * zmat[0] + term[3] * zmat[2], term[2] * zmat[1] + term[3] * zmat[3]};
        factorial = next;
    }
    return {phi[0], phi[1], dt * first_load[0], dt * second_load[0],
            phi[2], phi[3], dt * first_load[1], dt * second_load[1]};
}

[[noreturn]] void bad_periods(std::string_view text, const std::string& why) {
    throw std::invalid_argument("periods \"" + std::string(text) + "\": " + why);
}

}  // namespace

std::vector<SpectrumRow> response_spectrum(const GroundMotion& record, std::span<const double> periods,
                                           double damping, const std::atomic<int>* interrupt) {
    if (!(damping >= 0.0 && damping < 1.0))
        throw std::invalid_argument("damping ratio " + record_text::shortest(damping) + " is not in [0, 1)");
    for (double period : periods)
        if (!(period >= 0.0) || !std::isfinite(period))
            throw std::invalid_argument("period " + record_text::shortest(period) +
                                        " s is not a finite number >= 0");
    const double dt = record.interval;
    if (!(dt > 0.0) || !std::isfinite(dt))
        record_text::stop(record.path, 0,
                          "the record interval " + record_text::shortest(dt) + " s is not positive");

    const double pga_g = peak_ground_acceleration_g(record);
    const double pi = 3.14159265358979323846;
    std::vector<SpectrumRow> rows;
    rows.reserve(periods.size());
    for (double period : periods) {
        if (interrupt != nullptr && interrupt->load(std::memory_order_relaxed) != 0) break;
        const double w = 2.0 * pi / period;
        const double w2 = w * w;
        // 1. A rigid oscillator (or one so stiff that w^2 overflows) moves with the ground.
        if (period == 0.0 || !std::isfinite(w2)) {
            rows.push_back({period, damping, 0.0, 0.0, pga_g, pga_g});
            continue;
        }

        // 2. The step coefficients, from the closed form or its series.
        const StepCoefficients q = w * dt < series_limit ? series(w, damping, dt) : closed_form(w, damping, dt);

        // 3. Step through the record from rest: p = 0 at time 0, then the
        //    values one interval apart; peaks over the points (cm, cm/s^2).
        const double c2 = 2.0 * damping * w;
        double u = 0.0, v = 0.0, p_before = 0.0;
        double peak_u = 0.0, peak_acc = 0.0;
        for (double value : record.values) {
            const double p = -value;
            const double u_next = q.a * u + q.b * v + q.c * p_before + q.d * p;
            const double v_next = q.ap * u + q.bp * v + q.cp * p_before + q.dp * p;
            u = u_next;
            v = v_next;
            p_before = p;
            peak_u = std::fmax(peak_u, std::fabs(u));
            peak_acc = std::fmax(peak_acc, std::fabs(w2 * u + c2 * v));
        }

        // 4. Sd in m, PSv = w Sd, PSa = w^2 Sd in g.
        const double sd = peak_u / 100.0;
        rows.push_back({period, damping, sd, w * sd, w2 * peak_u / standard_gravity, peak_acc / standard_gravity});
    }
    return rows;
}

double pseudo_spectral_acceleration_g(const GroundMotion& record, double period, double damping) {
    const double periods[1] = {period};
    return response_spectrum(record, periods, damping)[0].psa_g;
}

std::vector<double> log_spaced_periods(double from, double to, int count) {
    if (!(from > 0.0) || !std::isfinite(from) || !(to >= from) || !std::isfinite(to))
        throw std::invalid_argument("periods from " + record_text::shortest(from) + " s to " +
                                    record_text::shortest(to) + " s: expected 0 < FROM <= TO");
    if (count > most_spectrum_periods)
        throw std::invalid_argument("at most " + std::to_string(most_spectrum_periods) + " periods, not " +
                                    std::to_string(count));
    if (count < 1 || (count > 1 && from == to))
        throw std::invalid_argument("periods from " + record_text::shortest(from) + " s to " +
                                    record_text::shortest(to) + " s: cannot space " + std::to_string(count) +
                                    " periods");
    std::vector<double> periods(static_cast<std::size_t>(count));
    periods[0] = from;
    const double span = std::log(to / from);
    for (int k = 1; k < count; ++k)
        periods[static_cast<std::size_t>(k)] = from * std::exp(span * k / (count - 1));
    if (count > 1) periods.back() = to;
    return periods;
}

std::vector<double> parse_periods(std::string_view text) {
    using record_text::parse_int;
    using record_text::parse_number;
    using record_text::trim;
    const std::string usage = "expected FROM:TO:COUNT (as 0.01:10:100) or a list of periods (as 0.2,0.5,1)";

    // 1. FROM:TO:COUNT.
    if (text.find(':') != std::string_view::npos) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (;;) {
            std::size_t colon = text.find(':', start);
            parts.push_back(trim(text.substr(start, colon == std::string_view::npos ? colon : colon - start)));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        if (parts.size() != 3) bad_periods(text, usage);
        std::optional<double> from = parse_number(parts[0]), to = parse_number(parts[1]);
        std::optional<int> count = parse_int(parts[2]);
        if (!from || !to || !count) bad_periods(text, usage);
        try {
            return log_spaced_periods(*from, *to, *count);
        } catch (const std::invalid_argument& error) {
            bad_periods(text, error.what());
        }
    }

    // 2. A list.
    std::vector<double> periods;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string_view part = trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        std::optional<double> period = parse_number(part);
        if (!period) bad_periods(text, usage);
        if (!(*period >= 0.0) || !std::isfinite(*period))
            bad_periods(text, "period " + std::string(part) + " is not a finite number >= 0");
        if (periods.size() == static_cast<std::size_t>(most_spectrum_periods))
            bad_periods(text, "at most " + std::to_string(most_spectrum_periods) + " periods");
        periods.push_back(*period);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return periods;
}

std::string spectrum_csv(std::span<const SpectrumRow> rows) {
    using record_text::shortest;
    std::string csv = "period_s,damping,sd_m,psv_m_s,psa_g,peak_abs_acc_g\n";
    for (const SpectrumRow& row : rows)
        csv += shortest(row.period) + "," + shortest(row.damping) + "," + shortest(row.sd) + "," +
               shortest(row.psv) + "," + shortest(row.psa_g) + "," + shortest(row.peak_abs_acc_g) + "\n";
    return csv;
}

}  // namespace shearsim
