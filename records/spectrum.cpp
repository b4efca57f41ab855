#include "records/spectrum.h"

#include <algorithm>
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

// The larger of a and b; a when b is not a number (as std::fmax, without
// its call).
inline double larger(double a, double b) { return b > a ? b : a; }

// The oscillator of one row: unit mass, stiffness w^2, damping 2 z w, and
// its damped circular frequency.
struct Oscillator {
    double w, z, wd, w2, c2;
};

StepCoefficients step_coefficients(const Oscillator& o, double dt) {
    return o.w * dt < series_limit ? series(o.w, o.z, dt) : closed_form(o.w, o.z, dt);
}

// The two peaks of a row: of the relative displacement u, and of the
// absolute acceleration, whose magnitude is that of w^2 u + 2 z w u'.
enum class Peak { displacement, acceleration };

// One interval between two record points: its length, the load
// p = -(ground acceleration) at its start and its slope, and the states at
// its ends.
struct Interval {
    double h, p0, slope;
    double u0, v0, u1, v1;
};

// The searched quantity f (u, or w^2 u + 2 z w u') and its first three
// time derivatives at one instant.
struct Jet {
    double f, f1, f2, f3;
};

// The jet of the state u, u' under the load p and its slope, from the
// equation of motion u'' = p - 2 z w u' - w^2 u.
Jet jet_of(const Oscillator& o, Peak which, double u, double v, double p, double slope) {
    const double u2 = p - o.c2 * v - o.w2 * u;
    const double u3 = slope - o.c2 * u2 - o.w2 * v;
    if (which == Peak::displacement) return {u, v, u2, u3};
    const double u4 = -o.c2 * u3 - o.w2 * u2;
    return {o.w2 * u + o.c2 * v, o.w2 * v + o.c2 * u2, o.w2 * u2 + o.c2 * u3, o.w2 * u3 + o.c2 * u4};
}

// The jet at time t inside the interval (0 < t < h), from the exact step of
// length t from its start under the same linear load.
Jet jet_at(const Oscillator& o, const Interval& in, Peak which, double t) {
    const double p = in.p0 + in.slope * t;
    const StepCoefficients q = step_coefficients(o, t);
    const double u = q.a * in.u0 + q.b * in.v0 + q.c * in.p0 + q.d * p;
    const double v = q.ap * in.u0 + q.bp * in.v0 + q.cp * in.p0 + q.dp * p;
    return jet_of(o, which, u, v, p, in.slope);
}

// Raises `peak` to |f| at the extremum of f between lo and hi, where f' has
// opposite signs at the two ends and is monotone between them: Newton's
// method on f', kept inside the bracket by bisection.
void search_extremum(const Oscillator& o, const Interval& in, Peak which, double lo, double hi, const Jet& at_lo,
                     const Jet& at_hi, double& peak) {
    const bool rising_at_lo = at_lo.f1 > 0.0;
    double t = lo + (hi - lo) * (at_lo.f1 / (at_lo.f1 - at_hi.f1));
    for (int iteration = 0; iteration < 100; ++iteration) {
        const Jet at = jet_at(o, in, which, t);
        peak = std::fmax(peak, std::fabs(at.f));
        if (at.f1 == 0.0) return;
        if ((at.f1 > 0.0) == rising_at_lo) lo = t;
        else hi = t;
        double next = t - at.f1 / at.f2;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        // A phase error of 1e-9 rad leaves f short by about 1e-18 of its size.
        if (!(std::fabs(next - t) * o.w > 1e-9)) {
            if (next > lo && next < hi) peak = std::fmax(peak, std::fabs(jet_at(o, in, which, next).f));
            return;
        }
        t = next;
    }
}

bool opposite_signs(double a, double b) { return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0); }

// f inside an interval as (linear0 + linear1 t) + (a free vibration of
// amplitude at most `amplitude` e^(-z w t)).
struct Split {
    double linear0, linear1, amplitude;
};

// The linear part of f follows the load: the static displacement, or for
// the acceleration (w^2 u + 2 z w u' = p - u'', u'' a free vibration) the
// load itself.
Split split_response(const Oscillator& o, const Interval& in, Peak which) {
    double linear0, linear1, free0, free1;
    if (which == Peak::displacement) {
        linear1 = in.slope / o.w2;
        linear0 = in.p0 / o.w2 - o.c2 * in.slope / (o.w2 * o.w2);
        free0 = in.u0 - linear0;
        free1 = in.v0 - linear1;
    } else {
        const Jet motion = jet_of(o, Peak::displacement, in.u0, in.v0, in.p0, in.slope);
        linear0 = in.p0;
        linear1 = in.slope;
        free0 = -motion.f2;
        free1 = -motion.f3;
    }
    return {linear0, linear1, std::hypot(free0, (free1 + o.z * o.w * free0) / o.wd)};
}

// The bound of |f| over the whole interval from its split.
double envelope(const Oscillator& o, const Interval& in, Peak which) {
    const Split split = split_response(o, in, which);
    return std::fmax(std::fabs(split.linear0), std::fabs(split.linear0 + split.linear1 * in.h)) + split.amplitude;
}

// The most windows searched from each end of one interval: reached only by
// an undamped oscillator many times stiffer than the record's sampling, whose
// crests all come within 1e-12 of each other.
constexpr double most_windows = 10000.0;

// Raises `peak` to the largest |f| inside the interval.
//
// Inside the interval f = (a part that follows the load, linear in t: the
// static displacement, or the load itself) + (a free vibration
// e^(-z w t) (A cos wd t + B sin wd t)), and f'' is a free vibration alone.
// So f'' is zero only at instants pi / wd apart, and between two of them f'
// is monotone: each such window holds at most one extremum of f, found by
// Newton's method on f' where f' changes sign between the window's ends.
// |linear part| + amplitude e^(-z w t) bounds |f| and is convex in t, so
// the windows where it exceeds the peak are a run at each end of the
// interval; the others are not searched.
//
//   o, in   the oscillator and the interval
//   which   the quantity searched
//   peak    in: the peak so far, at least |f| at both ends; out: at least
//           the peak inside the interval
void search_interval(const Oscillator& o, const Interval& in, Peak which, double& peak) {
    const double pi = 3.14159265358979323846;
    const double decay = o.z * o.w;
    const Jet start = jet_of(o, which, in.u0, in.v0, in.p0, in.slope);
    const Jet end = jet_of(o, which, in.u1, in.v1, in.p0 + in.slope * in.h, in.slope);

    // 1. Shorter than pi / wd with f'' of one sign at both ends: f'' has no
    //    zero inside, f' is monotone.
    if (o.wd * in.h < pi && ((start.f2 > 0.0 && end.f2 > 0.0) || (start.f2 < 0.0 && end.f2 < 0.0))) {
        if (opposite_signs(start.f1, end.f1)) search_extremum(o, in, which, 0.0, in.h, start, end, peak);
        return;
    }

    // 2. The linear part and the amplitude of the free vibration in f.
    const Split split = split_response(o, in, which);
    auto bound = [&](double a, double b) {
        return std::fmax(std::fabs(split.linear0 + split.linear1 * a), std::fabs(split.linear0 + split.linear1 * b)) +
               split.amplitude * std::exp(-decay * a);
    };
    const double tolerance = 1.0 + 1e-12;
    if (!(bound(0.0, in.h) > peak * tolerance)) return;

    // 3. The zeros of f'' = e^(-z w t) (g0 cos wd t + g1 sin wd t)
    //    = e^(-z w t) r sin(wd t + phase), at wd t = k pi - phase.
    const double g0 = start.f2;
    const double g1 = (start.f3 + decay * start.f2) / o.wd;
    const double phase = std::atan2(g0, g1);
    const double first = std::floor(phase / pi) + 1.0;  // the first k with k pi - phase > 0
    double zeros = 0.0;                                   // inside (0, h)
    if (g0 != 0.0 || g1 != 0.0) zeros = std::fmax(0.0, std::ceil((o.wd * in.h + phase) / pi) - first);
    if (!std::isfinite(zeros)) return;
    // Window k (0 <= k <= zeros) runs from boundary(k) to boundary(k + 1).
    auto boundary = [&](double window) {
        if (window <= 0.0) return 0.0;
        if (window > zeros) return in.h;
        return std::fmin(in.h, ((first + window - 1.0) * pi - phase) / o.wd);
    };
    auto jet_at_boundary = [&](double window) {
        if (window <= 0.0) return start;
        if (window > zeros) return end;
        return jet_at(o, in, which, boundary(window));
    };

    // 4. One window: its ends, and the extremum inside where f' changes sign.
    auto search_window = [&](double window) {
        const Jet at_lo = jet_at_boundary(window), at_hi = jet_at_boundary(window + 1.0);
        peak = std::fmax(peak, std::fmax(std::fabs(at_lo.f), std::fabs(at_hi.f)));
        if (opposite_signs(at_lo.f1, at_hi.f1))
            search_extremum(o, in, which, boundary(window), boundary(window + 1.0), at_lo, at_hi, peak);
    };

    // 5. The windows from each end inward, while their bound exceeds the peak.
    double left = 0.0;
    for (; left <= zeros && left < most_windows; left += 1.0) {
        if (!(bound(boundary(left), boundary(left + 1.0)) > peak * tolerance)) break;
        search_window(left);
    }
    for (double right = zeros; right >= left && zeros - right < most_windows; right -= 1.0) {
        if (!(bound(boundary(right), boundary(right + 1.0)) > peak * tolerance)) break;
        search_window(right);
    }
}

// How far |f| may reach inside an interval of length h, f known with its
// slope at both ends and |f''| <= curvature there: at most curvature h^2 / 8
// beyond its ends; 0 when f' keeps one sign of at least curvature h / 2 at
// both ends, since then both extremes of f are at the ends.
double reach(double f0, double f1, double slope0, double slope1, double curvature, double h) {
    const double monotone = curvature * h / 2.0;
    if ((slope0 >= monotone && slope1 >= monotone) || (slope0 <= -monotone && slope1 <= -monotone)) return 0.0;
    return larger(std::fabs(f0), std::fabs(f1)) + curvature * h * h / 8.0;
}

// An interval that may hold a peak larger than those at the points, and how
// far it may reach.
struct Candidate {
    double reach;
    Interval interval;
};

// The state of the oscillator at a record point.
struct State {
    double u, v;
};

// Adds the interval from `start` to `end` (load p0 to p1) to the candidates
// of each quantity whose reach inside it, by bounds of its own, exceeds the
// peak (candidates[0]: displacement, [1]: acceleration).
void look_at_interval(const Oscillator& o, double h, double p0, double p1, const State& start, const State& end,
                      double peak_u, double peak_acc, std::vector<Candidate> (&candidates)[2]) {
    const double load = larger(std::fabs(p0), std::fabs(p1));
    const double r = std::fabs(start.v) + o.w * std::fabs(start.u) + h * load;
    const double growth = o.w * (1.0 + 2.0 * o.z);
    const double u_curvature = load + growth * r;
    const double acc_bound = growth * r;
    const double acc_curvature =
        o.w2 * (load + acc_bound) + o.c2 * (std::fabs(p1 - p0) / h + o.w2 * r + o.c2 * (load + acc_bound));
    const double acc0 = o.w2 * start.u + o.c2 * start.v, acc1 = o.w2 * end.u + o.c2 * end.v;
    const double acc_slope0 = o.w2 * start.v + o.c2 * (p0 - acc0), acc_slope1 = o.w2 * end.v + o.c2 * (p1 - acc1);
    const Interval in{h, p0, (p1 - p0) / h, start.u, start.v, end.u, end.v};
    double u_reach = reach(start.u, end.u, start.v, end.v, u_curvature, h);
    if (u_reach > peak_u) u_reach = std::fmin(u_reach, envelope(o, in, Peak::displacement));
    if (u_reach > peak_u) candidates[0].push_back({u_reach, in});
    double acc_reach = reach(acc0, acc1, acc_slope0, acc_slope1, acc_curvature, h);
    if (acc_reach > peak_acc) acc_reach = std::fmin(acc_reach, envelope(o, in, Peak::acceleration));
    if (acc_reach > peak_acc) candidates[1].push_back({acc_reach, in});
}

// Searches the candidates, those that may reach farthest first, until the
// rest cannot exceed `peak` (which holds the peak over all the points).
void search_candidates(const Oscillator& o, std::vector<Candidate>& candidates, Peak which, double& peak) {
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.reach > b.reach; });
    for (const Candidate& candidate : candidates) {
        if (!(candidate.reach > peak)) break;
        search_interval(o, candidate.interval, which, peak);
    }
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
    // The largest |p| and |p'| of the ground motion, from rest at time 0.
    const std::size_t points = record.values.size();
    double load_most = 0.0, slope_most = 0.0, before = 0.0;
    for (double value : record.values) {
        load_most = larger(load_most, std::fabs(value));
        slope_most = larger(slope_most, std::fabs(value - before) / dt);
        before = value;
    }
    std::vector<State> states(points + 1, State{0.0, 0.0});
    std::vector<Candidate> candidates[2];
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
        const Oscillator o{w, damping, w * std::sqrt(1.0 - damping * damping), w2, 2.0 * damping * w};
        const StepCoefficients q = step_coefficients(o, dt);

        // 3. Step through the record from rest: p = 0 at time 0, then the
        //    values one interval apart; peaks over the points (cm, cm/s^2)
        //    and the states kept.
        const double c2 = o.c2;
        double u = 0.0, v = 0.0, p_before = 0.0;
        double peak_u = 0.0, peak_v = 0.0, peak_acc = 0.0;
        for (std::size_t k = 0; k < points; ++k) {
            const double p = -record.values[k];
            const double u_next = q.a * u + q.b * v + q.c * p_before + q.d * p;
            const double v_next = q.ap * u + q.bp * v + q.cp * p_before + q.dp * p;
            u = u_next;
            v = v_next;
            p_before = p;
            states[k + 1] = {u, v};
            peak_u = larger(peak_u, std::fabs(u));
            peak_v = larger(peak_v, std::fabs(v));
            peak_acc = larger(peak_acc, std::fabs(w2 * u + c2 * v));
        }

        // 4. The intervals that may hold a larger peak between their points.
        //    By the equation of motion, r = sqrt(u'^2 + w^2 u^2) grows by at
        //    most |p| per unit of time, and u'', the acceleration and its
        //    slope are bounded by r, |p| and the slope of p: so over any
        //    interval |u''| <= u_curvature and |acceleration''| <=
        //    acc_curvature, and a quantity goes at most curvature h^2 / 8
        //    beyond its larger end. Only the intervals with an end within
        //    that of the peak are looked at, each with its own bounds.
        const double growth = w * (1.0 + 2.0 * damping);
        const double r_most = peak_v + w * peak_u + dt * load_most;
        const double u_curvature = load_most + growth * r_most;
        const double acc_most = growth * r_most;
        const double acc_curvature =
            w2 * (load_most + acc_most) + c2 * (slope_most + w2 * r_most + c2 * (load_most + acc_most));
        const double u_near = peak_u - u_curvature * 0.125 * dt * dt;
        const double acc_near = peak_acc - acc_curvature * 0.125 * dt * dt;
        candidates[0].clear();
        candidates[1].clear();
        std::size_t looked_at = 0;  // intervals before this one are looked at
        for (std::size_t k = 1; k <= points; ++k) {
            const State& s = states[k];
            if (!(std::fabs(s.u) > u_near || std::fabs(w2 * s.u + c2 * s.v) > acc_near)) continue;
            for (std::size_t i = std::max(looked_at, k - 1); i < std::min(k + 1, points); ++i)
                look_at_interval(o, dt, i == 0 ? 0.0 : -record.values[i - 1], -record.values[i], states[i],
                                 states[i + 1], peak_u, peak_acc, candidates);
            looked_at = std::min(k + 1, points);
        }

        // 5. The candidates, by what they may reach, while that exceeds the
        //    peak: each searched for the peak between its points.
        search_candidates(o, candidates[0], Peak::displacement, peak_u);
        search_candidates(o, candidates[1], Peak::acceleration, peak_acc);

        // 6. Sd in m, PSv = w Sd, PSa = w^2 Sd in g.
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
