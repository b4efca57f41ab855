#include "driver/exact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include "common/time_text.h"
#include "driver/damping_matrix.h"
#include "story/story.h"

namespace shearsim {

namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double infinity = std::numeric_limits<double>::infinity();

// Terms of a cell's series: on a cell no longer than 1 / rho, with rho a
// bound of the system's spectral radius, the terms fall at least as 1 / m!,
// and 1 / 24! is far below the last bit.
constexpr int max_terms = 32;
constexpr double term_tolerance = 1e-18;

// A drift far beyond any knee: asking the rules for the first knee toward
// it finds the next knee in that direction.
constexpr double far_drift = 1e6;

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

// The sign of a polynomial just after 0: that of its first term not 0.
inline double leading_sign(const double* c, int terms) {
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
        const double ag0 = ag_;
        slope_ = (ag1 - ag0) / h;
        double tau = 0;  // reached, from the step's start
        int events = 0;
        while (tau < h) {
            // Cells of the rest of the interval, short enough for the series.
            const double rest = h - tau;
            const double wanted = std::ceil(rho_ * rest);
            if (!(wanted < 1e7)) fail_not_finite(time + tau, "the system's frequencies are not finite or too high");
            const int cells = std::max(1, static_cast<int>(wanted));
            const double start = tau;
            bool cut = false;
            for (int c = 0; c < cells; ++c) {
                const double from = c == 0 ? start : start + rest * c / cells;
                const double to = c + 1 == cells ? h : start + rest * (c + 1) / cells;
                const double length = to - from;
                ag_ = ag0 + slope_ * from;
                expand(length);
                ++r_.cells;
                const double event = examine(length, time + from);
                if (event <= length) {
                    advance(event);
                    tau = from + event;
                    time_ = time + tau;
                    ag_ = ag0 + slope_ * tau;
                    commit_all();
                    hand_on(time_, false);
                    ++r_.events;
                    if (++events > max_events_per_step)
                        throw RunStopped{status_numerical_failure,
                                         " Error occurred in the exact integrator: more than " +
                                             std::to_string(max_events_per_step) +
                                             " changes of branch in the interval from time " + seconds_text(time) +
                                             "; a spring cannot settle on a branch",
                                         StopCause::convergence};
                    start_piece(time_);
                    cut = true;
                    break;
                }
                advance(length);
                tau = to;
            }
            if (!cut) break;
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
        double end_u[nmax];
        double end_v[nmax];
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
            for (int m = 0; m < terms; ++m) c[m] = relative(V_[m], j);
            double heading = leading_sign(c, terms);
            if (heading == 0) heading = heading_[j];
            if (heading * rv1 < 0) {
                turns[j] = crossing(c, terms, -heading, 0.0, length);
                if (turn_event_[j]) first = std::min(first, turns[j]);
            }
            // The knees ahead of the drift either way.
            for (int m = 0; m < terms; ++m) c[m] = relative(U_[m], j);
            const double d1 = relative(end_u, j);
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
        for (int j = 0; j < n; ++j) {
            if (turns[j] < until) {
                for (int m = 0; m < terms; ++m) c[m] = relative(U_[m], j);
                if (std::fabs(polynomial(c, terms, turns[j])) > peak_drift_[j]) times[found++] = turns[j];
            }
            // The floor's displacement turns where its velocity changes sign.
            if (v_[j] * end_v[j] < 0) {
                for (int m = 0; m < terms; ++m) c[m] = V_[m][j];
                const double t = crossing(c, terms, -sign_of(v_[j]), 0.0, length);
                if (t < until && std::fabs(column_value(U_, j, t)) > peak_u_[j]) times[found++] = t;
            }
            // Its velocity turns where its relative acceleration does.
            for (int m = 0; m + 1 < terms; ++m) c[m] = (m + 1) * V_[m + 1][j];
            const double a0 = c[0];
            const double a1 = polynomial(c, terms - 1, length);
            if (a0 * a1 < 0) {
                const double t = crossing(c, terms - 1, -sign_of(a0), 0.0, length);
                if (t < until && std::fabs(column_value(V_, j, t)) > peak_v_[j]) times[found++] = t;
            }
            // Its absolute acceleration turns where its rate does.
            for (int m = 0; m + 2 < terms; ++m) c[m] = (m + 1) * (m + 2) * V_[m + 2][j];
            c[0] += slope_;
            const double j0 = c[0];
            const double j1 = polynomial(c, terms - 2, length);
            if (j0 * j1 < 0) {
                const double t = crossing(c, terms - 2, -sign_of(j0), 0.0, length);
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
        (void)end_u;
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
        // the floors; its part C v is the integral of v' C v.
        for (int m = 0; m < terms; ++m) {
            for (int l = 0; l < terms; ++l) {
                double dot = 0;
                for (int j = 0; j < n; ++j) dot += V_[m][j] * CV_[l][j];
                quadratic += dot * power[m + l + 1] / (m + l + 1);
            }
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
        // velocity and acceleration do not change at an event).
        expand(a_.s.record.dt);
        double c[max_terms];
        for (int j = 0; j < n; ++j) {
            for (int m = 0; m < terms_; ++m) c[m] = relative(V_[m], j);
            double heading = leading_sign(c, terms_);
            if (heading == 0) heading = committed_.direction[j] != 0 ? committed_.direction[j] : 1.0;
            heading_[j] = heading;
            k_[j] = heading_tangent(j, heading);
            turn_event_[j] = heading_tangent(j, -heading) != k_[j];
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
        count_configuration();
        ++r_.pieces;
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
        const Deck& deck = a_.s.deck;
        const double h = deck.h;
        follows_tangents_ = damping_follows_tangents(s_.damping, deck);
        switch (s_.damping.form) {
            case DampingForm::deck:
                if (deck.idamp != 0) {
                    c_.full = true;
                    std::copy(deck.xc, deck.xc + nmax * nmax, c_.c);
                }
                break;
            case DampingForm::initial:
                set_proportional(c_, (h + h) / w1_initial_, k0_, 0.0, m_, n_);
                break;
            case DampingForm::tangent:
                break;
            case DampingForm::rayleigh: {
                const double t1 = two_pi / w1_initial_;
                const double wa = two_pi / (s_.damping.ta > 0 ? s_.damping.ta : t1);
                const double wb = two_pi / (s_.damping.tb > 0 ? s_.damping.tb : t1);
                r_.damping_a0 = 2.0 * h * wa * wb / (wa + wb);
                r_.damping_a1 = 2.0 * h / (wa + wb);
                set_proportional(c_, r_.damping_a1, k0_, r_.damping_a0, m_, n_);
                break;
            }
        }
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
        if (a.interrupt != nullptr && i < nstep - 1) {
            const int signal = a.interrupt->load(std::memory_order_relaxed);
            if (signal != 0) {
                integrator.finish_energy();
                stop_interrupted(signal, reached);
            }
        }
    }
    integrator.finish_energy();
}

}  // namespace shearsim
