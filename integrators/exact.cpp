#include "integrators/exact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/time_text.h"
#include "integrators/damping_matrix.h"
#include "integrators/exact_ladder.h"
#include "story/story.h"

namespace shearsim {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A cell of the series is no longer than cell_reach / rho, with rho a bound
// of the system's spectral radius: its terms then fall at least as 2^m / m!,
// and 2^32 / 32! is far below the last bit.
constexpr double cell_reach = 2.0;
constexpr int max_terms = 40;
constexpr double term_tolerance = 1e-18;

// Gauss-Legendre nodes on [-1, 1] (the positive half) and their weights,
// ten points.
constexpr double gauss_nodes[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                                   0.9739065285171717};
constexpr double gauss_weights[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
                                     0.0666713443086881};

// A drift far beyond any knee: asking the rules for the first knee toward
// it finds the next knee in that direction.
constexpr double far_drift = 1e6;

// A piece takes the ladder of propagators (exact at any stiffness, and a
// matrix product a span) where the series would need more cells than this
// per record interval, or where its tangents have already served this many
// intervals (for five stories; more for taller buildings): building a ladder
// costs about as much as that many intervals of cells.
constexpr double stiff_cells = 24.0;
constexpr double reuse_intervals = 8.0;
// Spans of the ladder are no longer than cell_reach / rho, as the series'
// cells, nor than a quarter interval where rho is that of a stiff part:
// turns are looked for at their ends.
constexpr int coarsest_ladder_level = 2;
// In a stiff system the finest span is far shorter than any motion of the
// building: a floor's turn to a new peak is followed down the ladder this
// many levels below the coarsest span (h / 4096), and handed on at the end of
// that span, where the cubic of its ends puts the peak within a part in 10^7.
// Events are always located on the solution.
constexpr int deepest_peak_level = 10;
// Ladders kept for tangents that come back, at most this many bytes.
constexpr std::size_t ladder_bytes = 4u << 20;

// More events than this in one record interval is a model that cannot
// settle on a branch (a spring chattering at a knee): the run ends.
constexpr int max_events_per_step = 100000;

// Floor j's value less the floor below's (the ground's is 0).
inline double relative(const double* floors, int j) { return floors[j] - (j > 0 ? floors[j - 1] : 0.0); }

// The value at tau of the polynomial sum of c[m] tau^m over m < terms.
inline double polynomial(const double* c, int terms, double tau) {
    double sum = 0;
    for (int m = terms - 1; m >= 0; --m) sum = sum * tau + c[m];
    return sum;
}

inline double sign_of(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }

// The sign of a polynomial just after 0: that of its first term not 0. A
// value at 0 that its slope would undo within a billionth of `span` is
// rounding (a velocity left at a turn just located), and the slope decides.
inline double leading_sign(const double* c, int terms, double span) {
    if (terms > 1 && c[0] != 0 && std::fabs(c[0]) <= 1e-9 * span * std::fabs(c[1]) && c[0] * c[1] < 0)
        return sign_of(c[1]);
    for (int m = 0; m < terms; ++m)
        if (c[m] != 0) return sign_of(c[m]);
    return 0;
}

// The first tau in (lo, hi] where g = sign * polynomial(c) has reached 0,
// given g(lo) < 0 <= g(hi): the Illinois variant of regula falsi, until lo
// and hi are adjacent numbers. The end returned is the one on or past the
// root, so that a spring committed there has reached its new branch.
double crossing(const double* c, int terms, double sign, double lo, double hi) {
    double g_lo = sign * polynomial(c, terms, lo);
    double g_hi = sign * polynomial(c, terms, hi);
    if (g_lo > 0) return lo;
    // A function that starts at 0 heads below it (the caller knows from its
    // leading term, whose powers may underflow near 0): halve the bracket
    // until lo holds a value below 0.
    bool lo_known = g_lo < 0;
    int kept = 0;  // +1: hi moved last, -1: lo moved last
    for (int it = 0; it < 2200; ++it) {
        double mid = lo_known && g_hi > g_lo ? lo + (hi - lo) * (-g_lo / (g_hi - g_lo)) : lo + 0.5 * (hi - lo);
        if (!(mid > lo && mid < hi)) mid = lo + 0.5 * (hi - lo);
        if (!(mid > lo && mid < hi)) break;
        const double g = sign * polynomial(c, terms, mid);
        if (g >= 0) {
            hi = mid;
            g_hi = g;
            if (kept == 1) g_lo *= 0.5;
            kept = 1;
        } else {
            lo = mid;
            g_lo = g;
            if (kept == -1 && lo_known) g_hi *= 0.5;
            kept = -1;
            lo_known = true;
        }
    }
    return hi;
}

// The building's state at one instant, with what observers are handed.
struct Snapshot {
    double u[nmax];  // floor displacement, m
    double v[nmax];  // floor velocity, m/s
    double a[nmax];  // floor acceleration, m/s^2, relative to the ground
    double d[nmax];  // story drift, m
    double q[nmax];  // story shear
    double ag = 0;   // ground acceleration, m/s^2
};

// What a span of the ladder holds that must be located on the solution.
enum class Locate { nothing, peak, event };

class ExactIntegrator {
public:
    ExactIntegrator(Analysis& a, const ExactSettings& settings, ExactReport& report)
        : a_(a), s_(settings), r_(report), n_(a.s.deck.n) {
        const Deck& deck = a.s.deck;
        for (int j = 0; j < n_; ++j) m_[j] = deck.xm[idx(j + 1, j + 1, nmax)];
        committed_ = forces_at_rest(a.el, n_);
        std::copy(committed_.tangent, committed_.tangent + n_, k0_);
        w1_initial_ = a.s.om[n_ - 1];
        // At rest on the first branches, before the first piece is formed.
        std::copy(k0_, k0_ + n_, k_);
        std::fill(d0_, d0_ + nmax, 0.0);
        std::fill(q0_, q0_ + nmax, 0.0);
        set_constant_damping();
        if (follows_tangents_) form_tangent_damping(0.0);
        slope_ = (ground_acceleration(a.s.record, 2) - ground_acceleration(a.s.record, 1)) / a.s.record.dt;
        start_piece(0.0);
    }

    ExactIntegrator(const ExactIntegrator&) = delete;
    ExactIntegrator& operator=(const ExactIntegrator&) = delete;

    // Advances over one interval of length h, from `time` (ground
    // acceleration ag_ there) to point k at time + h, where the ground
    // acceleration is ag1, and hands point k on.
    void step(double h, double ag1, double time, int k, bool record_point) {
        point_ = k;
        step_time_ = time;
        h_ = h;
        ag0_ = ag_;
        slope_ = (ag1 - ag0_) / h;
        double tau = 0;  // reached, from the step's start
        int events = 0;
        while (tau < h) {
            const bool cut = ladder_ != nullptr ? ladder_stretch(tau) : series_stretch(tau);
            if (!cut) break;
            // An event at tau: the piece ends there, and a new one begins.
            time_ = time + tau;
            ag_ = ag0_ + slope_ * tau;
            commit_all();
            hand_on(time_, false);
            ++r_.events;
            if (++events > max_events_per_step)
                throw RunStopped{status_numerical_failure,
                                 " Error occurred in the exact integrator: more than " +
                                     std::to_string(max_events_per_step) + " changes of branch in the interval from time " +
                                     seconds_text(time) + "; a spring cannot settle on a branch",
                                 StopCause::convergence};
            start_piece(time_);
        }
        time_ = time + h;
        ag_ = ag1;
        for (int j = 0; j < n_; ++j)
            if (!std::isfinite(u_[j]) || !std::isfinite(v_[j])) fail_not_finite(time_, "the response became not finite");
        hand_on(time_, record_point);
    }

    // The energies at the end of the run, into the report: the springs are
    // committed where the building stands.
    void finish_energy() {
        commit_all();
        EnergyBalance& e = r_.energy;
        e.kinetic = 0;
        for (int j = 0; j < n_; ++j) e.kinetic += 0.5 * m_[j] * v_[j] * v_[j];
        e.strain = 0;
        for (int j = 1; j <= n_; ++j) e.strain += recoverable_energy(a_.el, committed_, j);
        e.input = input_;
        e.damping = damping_work_;
        e.hysteretic = spring_work_ - e.strain;
        const double balance = e.input - (e.kinetic + e.damping + e.strain + e.hysteretic);
        e.error = e.input != 0 ? std::fabs(balance) / std::fabs(e.input) : std::fabs(balance);
    }

private:
    // One cell of the series from `from` to `to` within the interval:
    // true when an event cuts it, the state then at the event and tau there.
    bool series_cell(double from, double to, double& tau) {
        const double length = to - from;
        ag_ = ag0_ + slope_ * from;
        expand(length);
        ++r_.cells;
        const double event = examine(length, step_time_ + from);
        if (event <= length) {
            advance(event);
            tau = from + event;
            return true;
        }
        advance(length);
        tau = to;
        return false;
    }

    // The rest of the interval from tau in cells short enough for the
    // series; true when an event cuts it.
    bool series_stretch(double& tau) {
        const double h = h_;
        const double rest = h - tau;
        const double wanted = std::ceil(rho_ * rest / cell_reach);
        if (!(wanted < 1e7)) fail_not_finite(step_time_ + tau, "the system's frequencies are not finite or too high");
        const int cells = std::max(1, static_cast<int>(wanted));
        const double start = tau;
        for (int c = 0; c < cells; ++c) {
            const double from = c == 0 ? start : start + rest * c / cells;
            const double to = c + 1 == cells ? h : start + rest * (c + 1) / cells;
            steps_in_configuration_ += (to - from) / h;
            if (series_cell(from, to, tau)) return true;
        }
        return false;
    }

    // The rest of the interval from tau along the piece's ladder: dyadic
    // spans taken whole where nothing turns or reaches a knee in them, else
    // halved down to the finest span, where the series locates what does.
    // True when an event cuts the interval.
    bool ladder_stretch(double& tau) {
        const Ladder& ladder = *ladder_;
        const double h = h_;
        const int finest = ladder.levels - 1;
        const std::int64_t spans = std::int64_t{1} << finest;
        const double fine = ladder.span(finest);
        auto position = [&](std::int64_t g) { return g >= spans ? h : static_cast<double>(g) * fine; };
        std::int64_t g = static_cast<std::int64_t>(std::ceil(tau / fine));
        while (g < spans && position(g) < tau) ++g;
        if (g > spans) g = spans;
        // 1. Off the grid after an event: the series to the next grid point.
        if (position(g) > tau && series_cell(tau, position(g), tau)) return true;
        // 2. Along the grid.
        int coarsest = 0;
        while (coarsest < coarsest_ladder_level && std::ldexp(rho_ * h, -coarsest) > cell_reach) ++coarsest;
        coarsest = std::min(finest, coarsest);
        while (g < spans) {
            int level = coarsest;
            if (g != 0) {
                int zeros = 0;
                while (((g >> zeros) & 1) == 0) ++zeros;
                level = std::max(level, finest - zeros);
            }
            while (true) {
                ag_ = ag0_ + slope_ * position(g);
                ladder_position_ = position(g);
                if (ladder_span(level, level >= coarsest + deepest_peak_level)) {
                    g += std::int64_t{1} << (finest - level);
                    break;
                }
                if (level < finest) {
                    ++level;
                    continue;
                }
                if (series_cell(position(g), position(g + 1), tau)) return true;
                ++g;
                break;
            }
        }
        tau = h;
        return false;
    }

    // Takes the ladder's span of `level` from the present state when
    // nothing on it needs locating, with the energies of the way; false,
    // and nothing changed, when a story may reach a knee or turn on it, or
    // a floor's response may turn to a new peak.
    bool ladder_span(int level, bool deep) {
        const Ladder& ladder = *ladder_;
        const int n = n_;
        const int dim = ladder.dim;
        const double length = ladder.span(level);
        // The state as the ladder takes it: the displacement from here, the
        // velocity, the constant part of the load and the ramp.
        double a0[nmax];
        acceleration(u_, v_, ag_, a0);
        double cv[nmax];
        damping_times(c_, v_, cv, n);
        double z[3 * nmax + 2] = {};
        for (int j = 0; j < n; ++j) {
            z[n + j] = v_[j];
            z[2 * n + j] = a0[j] + cv[j] / m_[j];
        }
        z[3 * n + 1] = slope_;
        const double* phi = ladder.propagator(level);
        double u1[nmax] = {};
        double v1[nmax] = {};
        for (int row = 0; row < 2 * n; ++row) {
            double sum = 0;
            for (int col = n; col < 3 * n; ++col) sum += phi[row + col * dim] * z[col];
            sum += phi[row + (3 * n + 1) * dim] * z[3 * n + 1];
            if (row < n)
                u1[row] = u_[row] + sum;
            else
                v1[row - n] = sum;
        }
        const double ag1 = ag_ + slope_ * length;
        double a1[nmax];
        acceleration(u1, v1, ag1, a1);
        const Locate locate = needs_locating(u1, v1, a0, a1, length);
        if (locate == Locate::event || (locate == Locate::peak && !deep)) return false;
        // The energies: the damping force is its value here plus C times
        // the change of velocity; the ground's push is -m (ag + ramp).
        double dot_d = 0;
        double dot_i = 0;
        const double* wd = ladder.quadratic(level, 0);
        const double* wi = ladder.quadratic(level, 1);
        for (int col = n; col < 3 * n + 2; ++col) {
            if (z[col] == 0) continue;
            for (int row = n; row < 3 * n + 2; ++row) {
                dot_d += z[row] * wd[row + col * dim] * z[col];
                dot_i += z[row] * wi[row + col * dim] * z[col];
            }
        }
        double force[nmax];
        damping_force(v_, force);
        double moved_force = 0;
        double moved_mass = 0;
        for (int j = 0; j < n; ++j) {
            const double du = u1[j] - u_[j];
            moved_force += (force[j] - cv[j]) * du;
            moved_mass += m_[j] * du;
        }
        damping_work_ += moved_force + dot_d;
        input_ -= ag_ * moved_mass + dot_i;
        std::copy(u1, u1 + n, u_);
        std::copy(v1, v1 + n, v_);
        steps_in_configuration_ += length / h_;
        // A turn to a peak left inside a span this short is handed on at
        // the span's end (see deepest_peak_level).
        if (locate == Locate::peak) {
            ++r_.turning_points;
            hand_on(step_time_ + ladder_position_ + length, false);
        }
        return true;
    }

    // Whether the span from the present state to (u1, v1) may hold an event
    // or a turning point with a new peak: a drift past a knee, a drift that
    // turns where that changes its branch or a knee may lie beyond the turn,
    // a response that turns where a cubic through the ends' values and
    // slopes comes near the largest so far. Turns of a response far below
    // the building's largest of its kind are rounding, not motion.
    Locate needs_locating(const double* u1, const double* v1, const double* a0, const double* a1, double length) const {
        const int n = n_;
        double j0[nmax];
        double j1[nmax];
        double jerk_rounding[nmax];
        absolute_jerk(v_, a0, j0, jerk_rounding);
        absolute_jerk(v1, a1, j1, jerk_rounding);
        const double ag1 = ag_ + slope_ * length;
        double drift_floor = 0;
        double u_floor = 0;
        double v_floor = 0;
        double a_floor = 0;
        for (int j = 0; j < n; ++j) {
            drift_floor = std::max(drift_floor, peak_drift_[j]);
            u_floor = std::max(u_floor, peak_u_[j]);
            v_floor = std::max(v_floor, peak_v_[j]);
            a_floor = std::max(a_floor, peak_abs_a_[j]);
        }
        constexpr double noise = 1e-9;
        Locate found = Locate::nothing;
        for (int j = 0; j < n; ++j) {
            const double d0 = relative(u_, j);
            const double d1 = relative(u1, j);
            if (d1 >= knee_up_[j] || -d1 >= knee_down_[j]) return Locate::event;
            const double rv0 = relative(v_, j);
            const double rv1 = relative(v1, j);
            double heading = sign_of(rv0);
            if (heading == 0) heading = sign_of(relative(a0, j));
            if (heading == 0) heading = heading_[j];
            if (heading * rv1 < 0) {
                // Velocities are known to a few units in the last place of
                // the floors' own.
                if (std::max(std::fabs(rv0), std::fabs(rv1)) > 1e-12 * v_floor) {
                    if (turn_event_[j]) return Locate::event;
                    if (knee_up_[j] < infinity && may_reach(d0, d1, rv0, rv1, length, knee_up_[j])) return Locate::event;
                    if (knee_down_[j] < infinity && may_reach(-d0, -d1, -rv0, -rv1, length, knee_down_[j]))
                        return Locate::event;
                }
            }
            // A slope is known to a few units in the last place of the
            // largest of its kind: a change of sign below that is rounding.
            const double v_noise = 1e-12 * v_floor;
            const double a_noise = 1e-12 * a_floor;
            const double j_noise = 1e-12 * jerk_rounding[j];
            if (may_peak(d0, d1, rv0, rv1, length, peak_drift_[j], noise * drift_floor, v_noise) ||
                may_peak(u_[j], u1[j], v_[j], v1[j], length, peak_u_[j], noise * u_floor, v_noise) ||
                may_peak(v_[j], v1[j], a0[j], a1[j], length, peak_v_[j], noise * v_floor, a_noise) ||
                may_peak(a0[j] + ag_, a1[j] + ag1, j0[j], j1[j], length, peak_abs_a_[j], noise * a_floor, j_noise))
                found = Locate::peak;
        }
        return found;
    }

    // The largest magnitude on a span of the cubic through values f0, f1 and
    // slopes s0, s1 at its ends, sampled.
    static double cubic_reach(double f0, double f1, double s0, double s1, double length, double sign) {
        double largest = std::max(sign * f0, sign * f1);
        for (int i = 1; i < 16; ++i) {
            const double t = i / 16.0;
            const double h00 = (1 + 2 * t) * (1 - t) * (1 - t);
            const double h10 = t * (1 - t) * (1 - t);
            const double h01 = t * t * (3 - 2 * t);
            const double h11 = t * t * (t - 1);
            largest = std::max(largest, sign * (h00 * f0 + h10 * length * s0 + h01 * f1 + h11 * length * s1));
        }
        return largest;
    }

    // Whether f turns inside the span near or past `peak` (and above the
    // noise): the cubic through its ends with a margin far beyond the
    // cubic's error on a span this short.
    static bool may_peak(double f0, double f1, double s0, double s1, double length, double peak, double noise,
                         double slope_noise) {
        if (!(s0 * s1 < 0) || !(std::max(std::fabs(s0), std::fabs(s1)) > slope_noise)) return false;
        const double largest = std::max(cubic_reach(f0, f1, s0, s1, length, 1.0), cubic_reach(f0, f1, s0, s1, length, -1.0));
        return largest >= 0.9 * peak && largest > noise;
    }

    // Whether a drift that turns inside the span may come near the knee
    // ahead of it at `knee` (both measured so that the knee lies above).
    static bool may_reach(double d0, double d1, double s0, double s1, double length, double knee) {
        const double reach = cubic_reach(d0, d1, s0, s1, length, 1.0);
        return reach >= knee - 0.1 * (knee - std::max(d0, d1));
    }

    // The rate of the floors' absolute accelerations at the state (v, a):
    // M a' = -(K v + C a) less the ground's, which the absolute adds back.
    // `rounding` gets the size of the terms each is summed from: below a
    // small fraction of it, a change of sign is rounding.
    void absolute_jerk(const double* v, const double* a, double* out, double* rounding) const {
        double kv[nmax];
        double ca[nmax];
        stiffness_times(v, kv);
        damping_times(c_, a, ca, n_);
        for (int j = 0; j < n_; ++j) out[j] = -(kv[j] + ca[j]) / m_[j];
        double size_v[nmax];
        double size_a[nmax];
        for (int j = 0; j < n_; ++j) {
            size_v[j] = std::fabs(v[j]);
            size_a[j] = std::fabs(a[j]);
        }
        double terms_v[nmax];
        double terms_a[nmax];
        for (int j = 0; j < n_; ++j) {
            const double below = j > 0 ? size_v[j - 1] : 0.0;
            const double above = j + 1 < n_ ? size_v[j + 1] : 0.0;
            terms_v[j] = std::fabs(k_[j]) * (size_v[j] + below) + (j + 1 < n_ ? std::fabs(k_[j + 1]) * (above + size_v[j]) : 0.0);
        }
        for (int r = 0; r < n_; ++r) {
            double sum = 0;
            if (c_.full) {
                for (int col = 0; col < n_; ++col) sum += std::fabs(c_.c[idx(r + 1, col + 1, nmax)]) * size_a[col];
            } else {
                sum = std::fabs(c_.diag[r]) * size_a[r];
                if (r > 0) sum += std::fabs(c_.off[r - 1]) * size_a[r - 1];
                if (r + 1 < n_) sum += std::fabs(c_.off[r]) * size_a[r + 1];
            }
            terms_a[r] = sum;
        }
        for (int j = 0; j < n_; ++j) rounding[j] = (terms_v[j] + terms_a[j]) / m_[j];
    }

    // 1. The series of the solution from the present state, on a cell of the
    //    given length: u(tau) = sum U[m] tau^m, v(tau) = sum V[m] tau^m.
    //    Within the piece M u'' + C u' + K u is the load, constant plus
    //    linear in tau, so each term follows from the one before.
    void expand(double length) {
        const int n = n_;
        for (int j = 0; j < n; ++j) {
            U_[0][j] = u_[j];
            V_[0][j] = v_[j];
        }
        acceleration(u_, v_, ag_, V_[1]);
        for (int j = 0; j < n; ++j) U_[1][j] = V_[0][j];
        damping_times(c_, V_[0], CV_[0], n);
        double scale_u = 0;
        double scale_v = 0;
        for (int j = 0; j < n; ++j) {
            scale_u = std::max(scale_u, std::max(std::fabs(U_[0][j]), std::fabs(U_[1][j]) * length));
            scale_v = std::max(scale_v, std::max(std::fabs(V_[0][j]), std::fabs(V_[1][j]) * length));
        }
        double power = length;
        int quiet = 0;
        int m = 1;
        for (; m + 1 < max_terms; ++m) {
            const double next = static_cast<double>(m + 1);
            double ku[nmax];
            stiffness_times(U_[m], ku);
            damping_times(c_, V_[m], CV_[m], n);
            const double load = m == 1 ? slope_ : 0.0;
            power *= length;
            double term_u = 0;
            double term_v = 0;
            for (int j = 0; j < n; ++j) {
                U_[m + 1][j] = V_[m][j] / next;
                V_[m + 1][j] = (-(ku[j] + CV_[m][j]) / m_[j] - load) / next;
                term_u = std::max(term_u, std::fabs(U_[m + 1][j]) * power);
                term_v = std::max(term_v, std::fabs(V_[m + 1][j]) * power);
            }
            scale_u = std::max(scale_u, term_u);
            scale_v = std::max(scale_v, term_v);
            quiet = term_u <= term_tolerance * scale_u && term_v <= term_tolerance * scale_v ? quiet + 1 : 0;
            if (quiet == 2) break;
        }
        terms_ = std::min(m + 2, max_terms);
        damping_times(c_, V_[terms_ - 1], CV_[terms_ - 1], n);
    }

    // 2. The first event on the cell (a knee reached, or a turn onto a
    //    branch of another tangent), at its time from the cell's start, or
    //    past `length` when there is none. Turning points before it that
    //    hold a new peak are handed on.
    double examine(double length, double cell_time) {
        const int n = n_;
        const int terms = terms_;
        double end_u[nmax] = {};
        double end_v[nmax] = {};
        for (int j = 0; j < n; ++j) {
            end_u[j] = column_value(U_, j, length);
            end_v[j] = column_value(V_, j, length);
        }
        double first = infinity;
        double c[max_terms];
        double turns[nmax];
        for (int j = 0; j < n; ++j) {
            turns[j] = infinity;
            const double rv1 = relative(end_v, j);
            // The drift's velocity, and where it turns.
            const double rv0 = relative(v_, j);
            double heading = sign_of(rv0);
            if (heading == 0 || heading * rv1 < 0) {
                for (int m = 0; m < terms; ++m) c[m] = relative(V_[m], j);
                heading = leading_sign(c, terms, h_);
                if (heading == 0) heading = heading_[j];
            }
            if (heading * rv1 < 0) {
                turns[j] = crossing(c, terms, -heading, 0.0, length);
                if (turn_event_[j]) first = std::min(first, turns[j]);
            }
            // The knees ahead of the drift either way.
            const double d1 = relative(end_u, j);
            const bool near_knee = (turns[j] <= length && (knee_up_[j] < infinity || knee_down_[j] < infinity)) ||
                                   d1 >= knee_up_[j] || -d1 >= knee_down_[j];
            if (!near_knee) continue;
            for (int m = 0; m < terms; ++m) c[m] = relative(U_[m], j);
            const double d_turn = turns[j] <= length ? polynomial(c, terms, turns[j]) : d1;
            for (const double side : {1.0, -1.0}) {
                if (!((side > 0 ? knee_up_[j] : knee_down_[j]) < infinity)) continue;
                const double signed_knee = side > 0 ? knee_up_[j] : -knee_down_[j];  // where the knee is
                // A turn toward the knee that reaches it first; else the end.
                double hi = infinity;
                if (turns[j] <= length && heading == side && side * (d_turn - signed_knee) >= 0)
                    hi = turns[j];
                else if (side * (d1 - signed_knee) >= 0)
                    hi = length;
                if (!(hi <= length)) continue;
                c[0] -= signed_knee;
                first = std::min(first, crossing(c, terms, side, 0.0, hi));
                c[0] += signed_knee;
            }
        }
        hand_on_turning_points(std::min(first, length), turns, end_u, end_v, length, cell_time);
        return first;
    }

    // The turning points on the cell before `until` where a response reaches
    // a new peak: a story's drift, a floor's displacement, velocity or
    // absolute acceleration. Each is handed on as a point, in time order.
    void hand_on_turning_points(double until, const double* turns, const double* end_u, const double* end_v,
                                double length, double cell_time) {
        const int n = n_;
        const int terms = terms_;
        double times[4 * nmax];
        int found = 0;
        double c[max_terms];
        // The ends' relative accelerations and absolute rates.
        double a0[nmax];
        double a1[nmax];
        double j0[nmax];
        double j1[nmax];
        double rounding[nmax];
        const double ag1 = ag_ + slope_ * length;
        acceleration(end_u, end_v, ag1, a1);
        for (int j = 0; j < n; ++j) {
            a0[j] = V_[1][j];
            j0[j] = 2.0 * V_[2][j] + slope_;
        }
        absolute_jerk(end_v, a1, j1, rounding);
        for (int j = 0; j < n; ++j) {
            if (turns[j] < until) {
                for (int m = 0; m < terms; ++m) c[m] = relative(U_[m], j);
                if (std::fabs(polynomial(c, terms, turns[j])) > peak_drift_[j]) times[found++] = turns[j];
            }
            // The floor's displacement turns where its velocity changes sign,
            // its velocity where its acceleration does, its absolute
            // acceleration where its rate does; each is looked for only where
            // a cubic through the ends says a new peak may lie there.
            if (may_peak(u_[j], end_u[j], v_[j], end_v[j], length, peak_u_[j], 0, 0)) {
                for (int m = 0; m < terms; ++m) c[m] = V_[m][j];
                const double t = crossing(c, terms, -sign_of(v_[j]), 0.0, length);
                if (t < until && std::fabs(column_value(U_, j, t)) > peak_u_[j]) times[found++] = t;
            }
            if (may_peak(v_[j], end_v[j], a0[j], a1[j], length, peak_v_[j], 0, 0)) {
                for (int m = 0; m + 1 < terms; ++m) c[m] = (m + 1) * V_[m + 1][j];
                const double t = crossing(c, terms - 1, -sign_of(a0[j]), 0.0, length);
                if (t < until && std::fabs(column_value(V_, j, t)) > peak_v_[j]) times[found++] = t;
            }
            if (may_peak(a0[j] + ag_, a1[j] + ag1, j0[j], j1[j], length, peak_abs_a_[j], 0, 0)) {
                for (int m = 0; m + 2 < terms; ++m) c[m] = (m + 1) * (m + 2) * V_[m + 2][j];
                c[0] += slope_;
                const double t = crossing(c, terms - 2, -sign_of(j0[j]), 0.0, length);
                if (t < until) {
                    double ca[max_terms];
                    for (int m = 0; m + 1 < terms; ++m) ca[m] = (m + 1) * V_[m + 1][j];
                    const double absolute = polynomial(ca, terms - 1, t) + ag_ + slope_ * t;
                    if (std::fabs(absolute) > peak_abs_a_[j]) times[found++] = t;
                }
            }
        }
        if (found == 0) return;
        std::sort(times, times + found);
        double last = -1;
        for (int i = 0; i < found; ++i) {
            if (times[i] == last || !(times[i] > 0)) continue;
            last = times[i];
            Snapshot p;
            snapshot_at(times[i], p);
            ++r_.turning_points;
            hand_on_snapshot(p, cell_time + times[i], false);
        }
    }

    // 3. The state at tau on the cell becomes the present one, with the
    //    energies of the way there, integrated on the series exactly.
    void advance(double tau) {
        const int n = n_;
        const int terms = terms_;
        double power[2 * max_terms + 2];
        power[0] = 1;
        for (int m = 1; m < 2 * max_terms + 2; ++m) power[m] = power[m - 1] * tau;
        double input = 0;
        double quadratic = 0;
        double offset = 0;
        double new_u[nmax];
        double new_v[nmax];
        for (int j = 0; j < n; ++j) {
            new_u[j] = column_value(U_, j, tau);
            new_v[j] = column_value(V_, j, tau);
            // Work of the ground's push, -m ag v, with ag = ag_ + slope tau.
            double moved = 0;
            for (int m = 0; m < terms; ++m)
                moved += V_[m][j] * (ag_ * power[m + 1] / (m + 1) + slope_ * power[m + 2] / (m + 2));
            input -= m_[j] * moved;
            offset += e_[j] * (new_u[j] - u_[j]);
        }
        // Work of the damping force C v + e: its constant part moves with
        // the floors; its part C v is the integral of v' C v, by ten-point
        // Gauss-Legendre quadrature on the series: exact for degree 19, and
        // on a cell the series' terms fall as 2^m / m!, so the rest is below
        // the last bit.
        for (int node = 0; node < 10; ++node) {
            const double x = node < 5 ? 0.5 * (1.0 - gauss_nodes[4 - node]) : 0.5 * (1.0 + gauss_nodes[node - 5]);
            const double w = 0.5 * tau * gauss_weights[node < 5 ? 4 - node : node - 5];
            double v[nmax];
            double cv[nmax];
            for (int j = 0; j < n; ++j) v[j] = column_value(V_, j, x * tau);
            damping_times(c_, v, cv, n);
            double dot = 0;
            for (int j = 0; j < n; ++j) dot += v[j] * cv[j];
            quadratic += w * dot;
        }
        input_ += input;
        damping_work_ += offset + quadratic;
        std::copy(new_u, new_u + n, u_);
        std::copy(new_v, new_v + n, v_);
    }

    // Every story's springs committed at its present drift, and the work
    // they took in since the piece began: the shear is linear in the drift
    // along the piece, so the mean of its ends times the drift's change.
    void commit_all() {
        for (int j = 0; j < n_; ++j) {
            const double d = relative(u_, j);
            if (d == committed_.drift[j]) continue;
            // Short of a drift committed just past a knee by no more than
            // rounding: not a path back (see pass_knee_within_rounding).
            const double below = j > 0 ? std::fabs(u_[j - 1]) : 0.0;
            const double rounding = 32 * std::numeric_limits<double>::epsilon() * (std::fabs(u_[j]) + below);
            if ((d - committed_.drift[j]) * heading_[j] < 0 && std::fabs(d - committed_.drift[j]) <= rounding) continue;
            const StoryTrial t = story_trial(a_.el, committed_, j + 1, d);
            spring_work_ += 0.5 * (committed_shear(committed_, j) + t.shear) * (d - committed_.drift[j]);
            commit_story(a_.el, committed_, j + 1, t);
        }
    }

    // 4. A new piece from the present state: every story on the branch it
    //    heads onto, the knees ahead of it either way, and whether a turn
    //    would change its tangent; the damping of those tangents, its force
    //    kept continuous.
    void start_piece(double time) {
        const int n = n_;
        double force[nmax];
        damping_force(v_, force);
        // Where each story heads: the sign of the first term of its drift's
        // velocity that is not 0, on the branches of the piece before (the
        // velocity and acceleration do not change at an event). The series
        // is needed only where the velocity and acceleration are both 0.
        const double dt = a_.s.record.dt;
        double a[nmax];
        acceleration(u_, v_, ag_, a);
        bool expanded = false;
        double c[max_terms];
        for (int j = 0; j < n; ++j) {
            c[0] = relative(v_, j);
            c[1] = relative(a, j);
            double heading = leading_sign(c, 2, dt);
            if (heading == 0) {
                if (!expanded) expand(dt);
                expanded = true;
                for (int m = 0; m < terms_; ++m) c[m] = relative(V_[m], j);
                heading = leading_sign(c, terms_, dt);
            }
            if (heading == 0) heading = committed_.direction[j] != 0 ? committed_.direction[j] : 1.0;
            heading_[j] = heading;
            pass_knee_within_rounding(j, heading);
            k_[j] = heading_tangent(j, heading);
            // A turn is an event where it changes the tangent, and always
            // for a deteriorating spring: its state changes where its shear
            // crosses zero, so the path committed at a piece's end must be
            // the one it took, straight.
            turn_event_[j] = a_.el.cimk.flag[j] == 1 || heading_tangent(j, -heading) != k_[j];
            const double d = committed_.drift[j];
            d0_[j] = d;
            q0_[j] = committed_shear(committed_, j);
            const double up = first_branch_change(a_.el, committed_, j + 1, d + far_drift);
            const double down = first_branch_change(a_.el, committed_, j + 1, d - far_drift);
            knee_up_[j] = up == up ? up : infinity;
            knee_down_[j] = down == down ? -down : infinity;
            if (s_.collapse_up[j] > d) knee_up_[j] = std::min(knee_up_[j], s_.collapse_up[j]);
            if (-s_.collapse_down[j] < d) knee_down_[j] = std::min(knee_down_[j], s_.collapse_down[j]);
        }
        if (follows_tangents_) form_tangent_damping(time);
        // The damping force goes on from where it was: e = F_d - C v.
        double cv[nmax];
        damping_times(c_, v_, cv, n);
        for (int j = 0; j < n; ++j) e_[j] = force[j] - cv[j];
        rho_ = spectral_bound();
        usage_[configuration_] += steps_in_configuration_;
        steps_in_configuration_ = 0;
        if (usage_.size() > 100000) usage_.clear();
        count_configuration();
        choose_ladder();
        ++r_.pieces;
    }

    // A drift is the difference of two floors' displacements, known to a few
    // units in the last place of theirs: a knee ahead of story j closer than
    // that cannot be told from its drift, and would stop every piece at once.
    // The springs are committed just past it (their shears move by the
    // rounding of the drift), so that the piece starts on the branch beyond.
    void pass_knee_within_rounding(int j, double heading) {
        const double from = committed_.drift[j];
        const double knee = first_branch_change(a_.el, committed_, j + 1, from + heading * far_drift);
        if (!(knee == knee)) return;
        const double below = j > 0 ? std::fabs(u_[j - 1]) : 0.0;
        const double rounding = 16 * std::numeric_limits<double>::epsilon() * (std::fabs(u_[j]) + below);
        if (!(std::fabs(knee - from) <= rounding)) return;
        const double past = knee + heading * rounding;
        const StoryTrial t = story_trial(a_.el, committed_, j + 1, past);
        spring_work_ += 0.5 * (committed_shear(committed_, j) + t.shear) * (past - from);
        commit_story(a_.el, committed_, j + 1, t);
    }

    // The tangent of story j on the branch its drift takes when it leaves
    // the committed drift in the direction `sign`. The drift is probed a
    // little way along, short of the next knee: a drift committed within
    // rounding of a knee it was meant to reach then counts as past it.
    double heading_tangent(int j, double sign) const {
        const double from = committed_.drift[j];
        const double knee = first_branch_change(a_.el, committed_, j + 1, from + sign * far_drift);
        const double gap = knee == knee ? std::fabs(knee - from) : far_drift;
        const double probe = from + sign * std::min(0.5 * gap, 1e-9 * std::fabs(from) + 1e-15);
        return story_trial(a_.el, committed_, j + 1, probe).tangent;
    }

    void count_configuration() {
        std::uint64_t hash = 1469598103934665603ull;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(k_);
        for (std::size_t i = 0; i < sizeof(double) * static_cast<std::size_t>(n_); ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        configurations_.insert(hash);
        r_.configurations = static_cast<long long>(configurations_.size());
        configuration_ = hash;
    }

    // The ladder for the piece where it pays (see stiff_cells), from those
    // kept or built now; none, and the series, elsewhere.
    void choose_ladder() {
        ladder_ = nullptr;
        const double h = a_.s.record.dt;
        const bool stiff = rho_ * h > stiff_cells;
        // A ladder's cost grows as the cube of the stories, a cell's as their
        // number: the taller the building, the longer tangents must serve.
        const double stories = n_ / 5.0;
        if (!stiff && usage_[configuration_] < reuse_intervals * std::max(1.0, stories * stories)) return;
        ++ladder_clock_;
        for (KeptLadder& kept : ladders_) {
            if (kept.hash == configuration_ && std::equal(k_, k_ + n_, kept.tangents.begin())) {
                kept.last_used = ladder_clock_;
                ladder_ = &kept.ladder;
                return;
            }
        }
        const int n = n_;
        const int dim = 3 * n + 2;
        const std::size_t size = static_cast<std::size_t>(dim) * dim;
        std::vector<double> e(size, 0.0);
        std::vector<double> q(2 * size, 0.0);
        auto at = [dim](int row, int col) { return static_cast<std::size_t>(row) + static_cast<std::size_t>(col) * dim; };
        double unit[nmax] = {};
        double column[nmax];
        for (int col = 0; col < n; ++col) {
            unit[col] = 1.0;
            stiffness_times(unit, column);
            for (int row = 0; row < n; ++row) e[at(n + row, col)] = -column[row] / m_[row];
            damping_times(c_, unit, column, n);
            for (int row = 0; row < n; ++row) {
                e[at(n + row, n + col)] = -column[row] / m_[row];
                q[at(n + row, n + col)] += 0.5 * column[row];
                q[at(n + col, n + row)] += 0.5 * column[row];
            }
            unit[col] = 0.0;
            e[at(col, n + col)] = 1.0;
            e[at(n + col, 2 * n + col)] = 1.0;
            e[at(n + col, 3 * n)] = -1.0;
            q[size + at(3 * n, n + col)] = 0.5 * m_[col];
            q[size + at(n + col, 3 * n)] = 0.5 * m_[col];
        }
        e[at(3 * n, 3 * n + 1)] = 1.0;
        KeptLadder fresh;
        if (!build_ladder(fresh.ladder, e.data(), dim, h, q.data(), 2)) return;
        ++r_.ladders;
        fresh.hash = configuration_;
        fresh.tangents.assign(k_, k_ + n);
        fresh.last_used = ladder_clock_;
        const std::size_t bytes = (fresh.ladder.phi.size() + fresh.ladder.form.size()) * sizeof(double);
        if (bytes > ladder_bytes) {
            if (!stiff) return;
            ladders_.clear();
        }
        std::size_t held = bytes;
        for (const KeptLadder& kept : ladders_) held += (kept.ladder.phi.size() + kept.ladder.form.size()) * sizeof(double);
        while (held > ladder_bytes && !ladders_.empty()) {
            auto oldest = std::min_element(ladders_.begin(), ladders_.end(),
                                           [](const KeptLadder& x, const KeptLadder& y) { return x.last_used < y.last_used; });
            held -= (oldest->ladder.phi.size() + oldest->ladder.form.size()) * sizeof(double);
            ladders_.erase(oldest);
        }
        ladders_.push_back(std::move(fresh));
        ladder_ = &ladders_.back().ladder;
    }

    // A bound of the spectral radius of the first-order system: for
    // lambda^2 M + lambda C + K, |lambda| <= |M^-1 C| + sqrt(|M^-1 K|)
    // in the row-sum norm.
    double spectral_bound() const {
        double kb = 0;
        double cb = 0;
        for (int j = 0; j < n_; ++j) {
            const double above = j + 1 < n_ ? std::fabs(k_[j + 1]) : 0.0;
            kb = std::max(kb, (std::fabs(k_[j]) + 2.0 * above + (j > 0 ? std::fabs(k_[j]) : 0.0)) / m_[j]);
            double row = 0;
            if (c_.full) {
                for (int col = 0; col < n_; ++col) row += std::fabs(c_.c[idx(j + 1, col + 1, nmax)]);
            } else {
                row = std::fabs(c_.diag[j]) + (j > 0 ? std::fabs(c_.off[j - 1]) : 0.0) + std::fabs(c_.off[j]);
            }
            cb = std::max(cb, row / m_[j]);
        }
        return cb + std::sqrt(kb);
    }

    // y = K x for the piece's story tangents.
    void stiffness_times(const double* x, double* y) const {
        double force[nmax + 1];
        for (int j = 0; j < n_; ++j) force[j] = k_[j] * relative(x, j);
        force[n_] = 0;
        for (int j = 0; j < n_; ++j) y[j] = force[j] - force[j + 1];
    }

    // The damping force C v + e of the piece.
    void damping_force(const double* v, double* force) const {
        damping_times(c_, v, force, n_);
        for (int j = 0; j < n_; ++j) force[j] += e_[j];
    }

    // The story shears at displacements u, on the piece's branches.
    void shears(const double* u, double* q) const {
        for (int j = 0; j < n_; ++j) q[j] = q0_[j] + k_[j] * (relative(u, j) - d0_[j]);
    }

    // The floors' accelerations relative to the ground at the state (u, v)
    // under the ground acceleration ag.
    void acceleration(const double* u, const double* v, double ag, double* a) const {
        double q[nmax + 1];
        shears(u, q);
        q[n_] = 0;
        double fd[nmax];
        damping_force(v, fd);
        for (int j = 0; j < n_; ++j) a[j] = -((q[j] - q[j + 1]) + fd[j]) / m_[j] - ag;
    }

    double column_value(const double (*series)[nmax], int j, double tau) const {
        double sum = 0;
        for (int m = terms_ - 1; m >= 0; --m) sum = sum * tau + series[m][j];
        return sum;
    }

    void snapshot_at(double tau, Snapshot& p) const {
        for (int j = 0; j < n_; ++j) {
            p.u[j] = column_value(U_, j, tau);
            p.v[j] = column_value(V_, j, tau);
        }
        p.ag = ag_ + slope_ * tau;
        acceleration(p.u, p.v, p.ag, p.a);
        for (int j = 0; j < n_; ++j) p.d[j] = relative(p.u, j);
        shears(p.u, p.q);
    }

    void hand_on(double time, bool record_point) {
        Snapshot p;
        std::copy(u_, u_ + n_, p.u);
        std::copy(v_, v_ + n_, p.v);
        p.ag = ag_;
        acceleration(p.u, p.v, p.ag, p.a);
        for (int j = 0; j < n_; ++j) p.d[j] = relative(p.u, j);
        shears(p.u, p.q);
        hand_on_snapshot(p, time, record_point);
    }

    void hand_on_snapshot(const Snapshot& p, double time, bool record_point) {
        for (int j = 0; j < n_; ++j) {
            peak_drift_[j] = std::max(peak_drift_[j], std::fabs(p.d[j]));
            peak_u_[j] = std::max(peak_u_[j], std::fabs(p.u[j]));
            peak_v_[j] = std::max(peak_v_[j], std::fabs(p.v[j]));
            peak_abs_a_[j] = std::max(peak_abs_a_[j], std::fabs(p.a[j] + p.ag));
        }
        const Point point{point_, time, n_, record_point, p.a, p.v, p.u, p.d, p.q, p.ag};
        for (PointObserver* observer : a_.observers) observer->point(point);
    }

    [[noreturn]] void fail_not_finite(double time, const std::string& why) const {
        throw RunStopped{status_numerical_failure,
                         " Error occurred in the exact integrator: " + why + " at time " + seconds_text(time),
                         StopCause::drift};
    }

    // The damping of forms that do not change during the run.
    void set_constant_damping() {
        follows_tangents_ = damping_follows_tangents(s_.damping, a_.s.deck);
        shearsim::set_constant_damping(c_, s_.damping, a_.s.deck, k0_, m_, w1_initial_, r_.damping_a0, r_.damping_a1);
    }

    // The damping of forms that follow the tangents, for the piece's.
    void form_tangent_damping(double time) {
        const double h = a_.s.deck.h;
        const double w1 = s_.damping.form == DampingForm::tangent ? w1_initial_
                                                                  : frequencies_.first(k_, m_, n_, time, s_.caller);
        set_proportional(c_, (h + h) / w1, k_, 0.0, m_, n_);
    }

    Analysis& a_;
    const ExactSettings& s_;
    ExactReport& r_;
    const int n_;
    double m_[nmax];
    double k0_[nmax];
    double w1_initial_ = 0;
    bool follows_tangents_ = false;
    TangentFrequencies frequencies_;
    StoryForces committed_;

    // The present state.
    double u_[nmax] = {};
    double v_[nmax] = {};
    double ag_ = 0;
    double time_ = 0;
    double slope_ = 0;  // of the ground acceleration over the present interval, m/s^3
    double ag0_ = 0;    // at the interval's start
    double h_ = 0;      // the interval, s
    double step_time_ = 0;
    int point_ = 1;  // the record point the present interval ends at

    // The piece: story tangents, the drifts and shears it started from, the
    // damping and its force's constant part, the knees that end it.
    double k_[nmax];
    double d0_[nmax];
    double q0_[nmax];
    DampingMatrix c_;
    double e_[nmax] = {};
    double knee_up_[nmax];
    double knee_down_[nmax];  // negated: the knee below is at -knee_down_
    bool turn_event_[nmax];
    double heading_[nmax];
    double rho_ = 0;

    // The present cell's series, and C times each velocity term.
    double U_[max_terms][nmax];
    double V_[max_terms][nmax];
    double CV_[max_terms][nmax];
    int terms_ = 0;

    // The largest magnitudes handed on so far: a turning point is handed on
    // only where it passes one of them.
    double peak_drift_[nmax] = {};
    double peak_u_[nmax] = {};
    double peak_v_[nmax] = {};
    double peak_abs_a_[nmax] = {};

    std::unordered_set<std::uint64_t> configurations_;
    std::uint64_t configuration_ = 0;  // the piece's, by its tangents' bits
    // Intervals each configuration has served, and the ladders kept.
    std::unordered_map<std::uint64_t, double> usage_;
    double steps_in_configuration_ = 0;
    struct KeptLadder {
        std::uint64_t hash = 0;
        std::vector<double> tangents;
        long long last_used = 0;
        Ladder ladder;
    };
    std::vector<KeptLadder> ladders_;
    long long ladder_clock_ = 0;
    const Ladder* ladder_ = nullptr;
    double ladder_position_ = 0;  // of the span being taken, from the interval's start
    double input_ = 0;
    double damping_work_ = 0;
    double spring_work_ = 0;
};

}  // namespace

ExactSettings::ExactSettings() {
    std::fill(collapse_up, collapse_up + nmax, infinity);
    std::fill(collapse_down, collapse_down + nmax, infinity);
}

void run_exact(Analysis& a, const ExactSettings& settings, ExactReport& report) {
    RunState& s = a.s;
    const Record& record = s.record;
    const int nstep = record.nstep;
    const double dt = record.dt;
    report.damping = damping_name(settings.damping, s.deck);

    ExactIntegrator integrator(a, settings, report);
    for (int i = 1; i <= nstep - 1; ++i) {
        const double time = static_cast<double>(i - 1) * dt;
        const double ag1 = ground_acceleration(record, i + 1);
        const double reached = static_cast<double>(i) * dt;
        try {
            s.ddx0[ground_column(i + 1)] = ag1;
            a.points_done = i + 1;
            integrator.step(dt, ag1, time, i + 1, i % record.div == 0);
        } catch (const RunStopped&) {
            integrator.finish_energy();
            throw;
        }
        if (i < nstep - 1) {
            if (const int signal = interrupt_signal(a)) {
                integrator.finish_energy();
                stop_interrupted(signal, reached);
            }
        }
    }
    integrator.finish_energy();
}

}  // namespace shearsim
