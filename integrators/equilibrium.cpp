#include "integrators/equilibrium.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/time_text.h"
#include "integrators/damping_matrix.h"
#include "modal/modal.h"
#include "story/story.h"

namespace shearsim {

namespace {


// The state of the building at a computed point, relative to the ground.
struct Motion {
    double x[nmax];   // floor displacement, m
    double v[nmax];   // floor velocity, m/s
    double a[nmax];   // floor acceleration, m/s^2
    double fd[nmax];  // damping force on each floor
    double ag = 0;    // ground acceleration, m/s^2
};

// A converged step: the new point and every story's trial, not yet committed.
struct StepTrial {
    Motion next;
    StoryTrial story[nmax];
    double residual = 0;
    int iterations = 0;
};

enum class StepFailure { none, iterations, singular, not_finite };

// Solves the symmetric tridiagonal system (diag, off) x = rhs by elimination
// without pivoting; false when a pivot is zero or not finite.
bool solve_tridiagonal(const double* diag, const double* off, const double* rhs, double* x, int n) {
    double w[nmax] = {};
    double z[nmax] = {};
    w[0] = diag[0];
    z[0] = rhs[0];
    for (int j = 1; j < n; ++j) {
        if (w[j - 1] == 0 || !std::isfinite(w[j - 1])) return false;
        const double l = off[j - 1] / w[j - 1];
        w[j] = diag[j] - l * off[j - 1];
        z[j] = rhs[j] - l * z[j - 1];
    }
    if (w[n - 1] == 0 || !std::isfinite(w[n - 1])) return false;
    x[n - 1] = z[n - 1] / w[n - 1];
    for (int j = n - 2; j >= 0; --j) x[j] = (z[j] - off[j] * x[j + 1]) / w[j];
    return true;
}

// Solves the dense system a x = rhs (a column-major, leading dimension nmax,
// overwritten) by Gaussian elimination with partial pivoting.
bool solve_dense(double* a, const double* rhs, double* x, int n) {
    double b[nmax];
    std::copy(rhs, rhs + n, b);
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(a[idx(r + 1, k + 1, nmax)]) > std::fabs(a[idx(p + 1, k + 1, nmax)])) p = r;
        const double pivot = a[idx(p + 1, k + 1, nmax)];
        if (pivot == 0 || !std::isfinite(pivot)) return false;
        if (p != k) {
            for (int c = 0; c < n; ++c) std::swap(a[idx(k + 1, c + 1, nmax)], a[idx(p + 1, c + 1, nmax)]);
            std::swap(b[k], b[p]);
        }
        for (int r = k + 1; r < n; ++r) {
            const double l = a[idx(r + 1, k + 1, nmax)] / pivot;
            if (l == 0) continue;
            for (int c = k + 1; c < n; ++c) a[idx(r + 1, c + 1, nmax)] -= l * a[idx(k + 1, c + 1, nmax)];
            b[r] -= l * b[k];
        }
    }
    for (int k = n - 1; k >= 0; --k) {
        double sum = b[k];
        for (int c = k + 1; c < n; ++c) sum -= a[idx(k + 1, c + 1, nmax)] * x[c];
        x[k] = sum / a[idx(k + 1, k + 1, nmax)];
    }
    return true;
}

// The larger of two numbers that are not NaN, without fmax's care for NaN
// (the caller tests for values that are not finite).
inline double larger(double a, double b) { return a > b ? a : b; }

class Integrator {
public:
    Integrator(Analysis& a, const EquilibriumSettings& settings, EquilibriumReport& report)
        : a_(a), s_(settings), r_(report), n_(a.s.deck.n) {
        const Deck& deck = a.s.deck;
        for (int j = 0; j < n_; ++j) m_[j] = deck.xm[idx(j + 1, j + 1, nmax)];
        committed_ = forces_at_rest(a.el, n_);
        std::copy(committed_.tangent, committed_.tangent + n_, k0_);
        motion_ = Motion{};
        w1_initial_ = a.s.om[n_ - 1];
        total_mass_ = 0;
        for (int j = 0; j < n_; ++j) total_mass_ += m_[j];
        set_constant_damping();
    }

    Integrator(const Integrator&) = delete;  // it points into itself
    Integrator& operator=(const Integrator&) = delete;

    // Advances by one step of length h to the ground acceleration ag1,
    // halving it where it does not converge. `time` is that of the step's
    // start, k the point it ends at.
    void step(double h, double ag1, double time, int k) {
        k_ = k;
        splits_ = 0;
        StepFailure failure = advance(h, ag1, time, 0);
        if (failure == StepFailure::none) return;
        const char* why = failure == StepFailure::singular   ? "the effective stiffness became singular"
                          : failure == StepFailure::not_finite ? "the response became not finite"
                                                               : "the iterations did not converge";
        throw RunStopped{status_numerical_failure,
                         " Error occurred in the equilibrium iterations: " + std::string(why) +
                             " in the step from time " + seconds_text(time) + ", also in " +
                             std::to_string(1 << s_.max_halvings) + " pieces",
                         StopCause::convergence};
    }

    // Hands the committed point, at `time`, to the analysis's observers: the
    // end of a step (k, on a record value or not) or a cut inside it, which
    // is a computed point too and may hold a peak (the turn of a drift).
    void hand_on(double time, bool record_point) {
        double drift[nmax];
        double shear[nmax];
        for (int j = 0; j < n_; ++j) {
            drift[j] = committed_.drift[j];
            shear[j] = committed_shear(committed_, j);
        }
        const Point p{k_, time, n_, record_point, motion_.a, motion_.v, motion_.x, drift, shear, motion_.ag};
        for (PointObserver* observer : a_.observers) observer->point(p);
    }

    // The energies at the end of the run, into the report.
    void finish_energy() { r_.energy = energy_now(); }

    // The energies of the point just handed on, kept the first time the
    // settings say the building has collapsed, so that the balance can be
    // checked over the run before the collapse.
    void watch_collapse() {
        if (r_.collapse_seen || !s_.collapsed || !s_.collapsed()) return;
        r_.collapse_seen = true;
        r_.before_collapse = energy_now();
    }

private:
    // The energy balance at the committed point.
    EnergyBalance energy_now() const {
        EnergyBalance e;
        for (int j = 0; j < n_; ++j) e.kinetic += 0.5 * m_[j] * motion_.v[j] * motion_.v[j];
        for (int j = 1; j <= n_; ++j) e.strain += recoverable_energy(a_.el, committed_, j);
        e.input = input_;
        e.damping = damping_work_;
        e.hysteretic = spring_work_ - e.strain;
        const double balance = e.input - (e.kinetic + e.damping + e.strain + e.hysteretic);
        e.error = e.input != 0 ? std::fabs(balance) / std::fabs(e.input) : std::fabs(balance);
        return e;
    }

    // The step from the committed point; on failure halves it, up to the
    // settings' limit. The pieces share out the ground acceleration linearly.
    StepFailure advance(double h, double ag1, double time, int level) {
        form_step_damping(time);
        StepTrial& t = trial_;
        const StepFailure failure = solve(h, ag1, t);
        if (failure == StepFailure::none) return commit_at_events(h, ag1, time, t, level);
        if (level >= s_.max_halvings) return failure;
        if (level == 0) ++r_.retried_steps;
        const double ag0 = motion_.ag;
        const double agm = ag0 + (ag1 - ag0) * 0.5;
        const StepFailure first = advance(0.5 * h, agm, time, level + 1);
        if (first != StepFailure::none) return first;
        return advance(0.5 * h, ag1, time + 0.5 * h, level + 1);
    }

    // The first change of branch inside a step: where it happens as a
    // fraction of the step (1 when none does), and how to tell from a
    // shorter piece of the step whether the piece has reached it.
    struct Event {
        double fraction = 1.0;
        int story = 0;          // from 0
        bool reversal = false;  // a turn of the story's drift, else a knee on its path
        double knee = 0;        // the knee's drift
        double sign = 1;        // the way the drift goes (knee) or went (reversal)
    };

    // The first event of step t: a knee on a story's drift path (its
    // fraction of the path stands for its fraction of the step) or, where
    // the damping follows the tangents, a story whose drift turns back onto
    // other branches, at the zero of its relative velocity.
    Event first_event(const StepTrial& t) const {
        Event e;
        const bool follows = damping_follows_tangents();
        for (int j = 0; j < n_; ++j) {
            const double from = committed_.drift[j];
            const double to = t.story[j].drift;
            const double knee = first_branch_change(a_.el, committed_, j + 1, to);
            if (knee == knee) {
                const double fraction = (knee - from) / (to - from);
                if (fraction < e.fraction) e = {fraction, j, false, knee, to > from ? 1.0 : -1.0};
            }
            if (!follows) continue;
            const double v0 = relative(motion_.v, j);
            const double v1 = relative(t.next.v, j);
            if (!(v0 * v1 < 0)) continue;
            const double sign = v0 > 0 ? 1.0 : -1.0;
            if (path_start_tangent(a_.el, committed_, j + 1, -sign) == committed_.tangent[j]) continue;
            const double fraction = v0 / (v0 - v1);
            if (fraction < e.fraction) e = {fraction, j, true, 0.0, sign};
        }
        return e;
    }

    // How far a piece of the step has gone past event e: positive once it
    // has reached it, negative before.
    double past(const Event& e, const StepTrial& piece) const {
        if (e.reversal) return -e.sign * relative(piece.next.v, e.story);
        return e.sign * (piece.story[e.story].drift - e.knee);
    }

    // Floor j's value less that of the floor below (the ground's is 0).
    static double relative(const double* floors, int j) { return floors[j] - (j > 0 ? floors[j - 1] : 0.0); }

    // Commits the converged step t of length h. A spring that changes branch
    // inside the step bends the acceleration there, which the step's linear
    // acceleration cannot follow, and changes damping that follows the
    // tangents: the step is then cut just past the first such event, found
    // by regula falsi on pieces of the step, and the rest taken as a step of
    // its own, which starts on the new branches.
    StepFailure commit_at_events(double h, double ag1, double time, StepTrial& t, int level) {
        const Event e = first_event(t);
        if (!(e.fraction > 0.0 && e.fraction < 1.0 - close) || splits_ >= max_splits) {
            commit(t);
            return StepFailure::none;
        }
        // The event lies between lo (before it) and hi (past it), fractions
        // of the step; g_lo and g_hi say how far before and past.
        const double ag0 = motion_.ag;
        double lo = 0;
        double hi = 1;
        double g_lo = e.reversal ? -std::fabs(relative(motion_.v, e.story)) : e.sign * (committed_.drift[e.story] - e.knee);
        double g_hi = past(e, t);
        double guess = e.fraction;
        bool found = false;
        for (int it = 0; it < 4 && hi - lo > close; ++it) {
            // Aimed a little past the guess, so that the piece ends on the new branch.
            const double fraction = std::fmin(std::fmax(guess * (1.0 + 0.25 * close) + 0.25 * close, lo), hi);
            if (!(fraction < hi)) break;
            if (solve(fraction * h, ag0 + (ag1 - ag0) * fraction, *piece_) != StepFailure::none) break;
            const double g = past(e, *piece_);
            if (g > 0) {
                hi = fraction;
                g_hi = g;
                std::swap(best_, piece_);  // the pointers: the pieces stay where they are
                found = true;
            } else {
                lo = fraction;
                g_lo = g;
            }
            guess = g_hi > g_lo ? lo + (hi - lo) * (-g_lo / (g_hi - g_lo)) : 0.5 * (lo + hi);
        }
        if (!found) {
            commit(t);
            return StepFailure::none;
        }
        ++splits_;
        ++r_.event_splits;
        commit(*best_);
        hand_on(time + hi * h, false);
        return advance((1.0 - hi) * h, ag1, time + hi * h, level);
    }

    // Newton-Raphson on the equation of motion at the step's end, the
    // unknown the displacement increment du; Newmark's relations give the
    // velocity and acceleration from it.
    StepFailure solve(double h, double ag1, StepTrial& t) {
        const int n = n_;
        const double beta = s_.beta;
        const double gamma = s_.gamma;
        const double cm = 1.0 / (beta * h * h);
        const double cv = 1.0 / (beta * h);
        const double ca = 1.0 / (2.0 * beta) - 1.0;
        const double gv = gamma / (beta * h);
        const double gvv = gamma / beta;
        const double ga = h * (1.0 - gamma / (2.0 * beta));
        const Motion& now = motion_;

        double du[nmax] = {};
        double dv[nmax];
        double cdv[nmax];
        double r[nmax];
        double delta[nmax];
        for (int it = 0;; ++it) {
            // 1. The new point for this displacement increment, and every story's trial.
            Motion& next = t.next;
            for (int j = 0; j < n; ++j) {
                next.x[j] = now.x[j] + du[j];
                next.a[j] = cm * du[j] - cv * now.v[j] - ca * now.a[j];
                dv[j] = gv * du[j] - gvv * now.v[j] + ga * now.a[j];
                next.v[j] = now.v[j] + dv[j];
            }
            for (int j = 0; j < n; ++j) {
                // Before the first correction every floor stands where it was.
                if (it == 0) {
                    t.story[j] = committed_trial(a_.el, committed_, j + 1);
                    continue;
                }
                const double drift = j > 0 ? next.x[j] - next.x[j - 1] : next.x[0];
                t.story[j] = story_trial(a_.el, committed_, j + 1, drift);
            }
            // 2. The residual: inertia, damping and springs against the ground's push.
            damping_times(c_, dv, cdv, n);
            double largest = 0;
            double scale = peak_shear_;
            bool finite = true;
            for (int j = 0; j < n; ++j) {
                next.fd[j] = now.fd[j] + cdv[j];
                const double inertia = m_[j] * (next.a[j] + ag1);
                // The terms the acceleration is formed from: at short steps
                // they are far larger than it, and their rounding is the
                // floor of what the residual can reach.
                const double terms =
                    m_[j] * ((std::fabs(cm * du[j]) + std::fabs(cv * now.v[j])) + std::fabs(ca * now.a[j]));
                const double spring = t.story[j].shear - (j + 1 < n ? t.story[j + 1].shear : 0.0);
                r[j] = (inertia + next.fd[j]) + spring;
                finite = finite && std::isfinite(r[j]);
                largest = larger(largest, std::fabs(r[j]));
                scale = larger(scale, larger(larger(std::fabs(inertia), 1e-5 * terms), std::fabs(t.story[j].shear)));
                scale = larger(scale, std::fabs(next.fd[j]));
            }
            if (!finite || !std::isfinite(scale)) return StepFailure::not_finite;
            // A force scale of the building at rest keeps the test meaningful
            // before anything moves.
            scale = std::fmax(scale, 1e-9 * total_mass_ * 9.80665);
            if (largest <= s_.tolerance * scale) {
                next.ag = ag1;
                t.residual = largest;
                t.iterations = it;
                r_.iterations += it;
                return StepFailure::none;
            }
            if (it == s_.max_iterations) return StepFailure::iterations;

            // 3. The Newton correction through the tangent of the trial.
            for (int j = 0; j < n; ++j) r[j] = -r[j];
            bool solved;
            if (c_.full) {
                double jac[nmax * nmax];
                for (int col = 0; col < n; ++col)
                    for (int row = 0; row < n; ++row)
                        jac[idx(row + 1, col + 1, nmax)] = gv * c_.c[idx(row + 1, col + 1, nmax)];
                for (int j = 0; j < n; ++j) {
                    const double above = j + 1 < n ? t.story[j + 1].tangent : 0.0;
                    jac[idx(j + 1, j + 1, nmax)] += cm * m_[j] + (t.story[j].tangent + above);
                    if (j + 1 < n) {
                        jac[idx(j + 1, j + 2, nmax)] -= above;
                        jac[idx(j + 2, j + 1, nmax)] -= above;
                    }
                }
                solved = solve_dense(jac, r, delta, n);
            } else {
                double diag[nmax] = {};
                double off[nmax] = {};
                for (int j = 0; j < n; ++j) {
                    const double above = j + 1 < n ? t.story[j + 1].tangent : 0.0;
                    diag[j] = cm * m_[j] + gv * c_.diag[j] + (t.story[j].tangent + above);
                    off[j] = gv * c_.off[j] - above;
                }
                solved = solve_tridiagonal(diag, off, r, delta, n);
            }
            if (!solved) return StepFailure::singular;
            for (int j = 0; j < n; ++j) du[j] += delta[j];
        }
    }

    // The converged step becomes the committed point: the springs' state,
    // the motion, and the work done on the way, by the trapezoidal rule.
    void commit(const StepTrial& t) {
        const Motion& now = motion_;
        const Motion& next = t.next;
        for (int j = 0; j < n_; ++j) {
            const double dx = next.x[j] - now.x[j];
            input_ -= m_[j] * (0.5 * (now.ag + next.ag)) * dx;
            damping_work_ += 0.5 * (now.fd[j] + next.fd[j]) * dx;
            const double drift_change = t.story[j].drift - committed_.drift[j];
            const double shear_before = committed_shear(committed_, j);
            spring_work_ += 0.5 * (shear_before + t.story[j].shear) * drift_change;
            peak_shear_ = std::fmax(peak_shear_, std::fabs(t.story[j].shear));
        }
        for (int j = 1; j <= n_; ++j) commit_story(a_.el, committed_, j, t.story[j - 1]);
        motion_ = next;
        r_.largest_residual = std::fmax(r_.largest_residual, t.residual);
        r_.peak_shear = peak_shear_;
    }

    // The damping of forms that do not change during the run.
    void set_constant_damping() {
        shearsim::set_constant_damping(c_, s_.damping, a_.s.deck, k0_, m_, w1_initial_, r_.damping_a0, r_.damping_a1);
    }

    bool damping_follows_tangents() const { return shearsim::damping_follows_tangents(s_.damping, a_.s.deck); }

    // The damping of forms that follow the tangent structure, from the
    // tangent structure at the start of the step: every story's tangent on
    // the branch its drift starts the step on. That is the committed one,
    // where the drift goes on the way it went; where it turns back (its
    // relative velocity, or at rest its acceleration, says which way it
    // heads), the unloading branch, so that the damping changes with the
    // springs and not one step later. A turn later in the step is an event
    // that cuts it.
    void form_step_damping(double time) {
        if (!damping_follows_tangents()) return;
        double start[nmax];
        for (int j = 0; j < n_; ++j) {
            const double v = relative(motion_.v, j);
            const double acc = relative(motion_.a, j);
            const double heading = v != 0 ? v : acc;
            const double last = committed_.direction[j];
            const bool turns = (heading > 0 && last < 0) || (heading < 0 && last > 0);
            start[j] = turns ? path_start_tangent(a_.el, committed_, j + 1, -last) : committed_.tangent[j];
        }
        form_damping(start, time);
    }

    // The damping for the story tangents ak, formed afresh only when they
    // differ from those it was last formed for.
    void form_damping(const double* ak, double time) {
        if (damping_known_ && std::memcmp(damping_tangents_, ak, sizeof(double) * n_) == 0) return;
        const Deck& deck = a_.s.deck;
        const double w1 = s_.damping.form == DampingForm::tangent ? w1_initial_ : first_frequency(ak, time);
        set_proportional(c_, (deck.h + deck.h) / w1, ak, 0.0, m_, n_);
        std::copy(ak, ak + n_, damping_tangents_);
        damping_known_ = true;
    }

    // The first circular frequency of the structure of story tangents ak.
    // Ends the run when it has none.
    double first_frequency(const double* ak, double time) { return frequencies_.first(ak, m_, n_, time, s_.caller); }

    TangentFrequencies frequencies_;

    Analysis& a_;
    const EquilibriumSettings& s_;
    EquilibriumReport& r_;
    const int n_;
    double m_[nmax];
    double k0_[nmax];  // story tangents of the initial structure
    double w1_initial_ = 0;
    double total_mass_ = 0;
    StoryForces committed_;
    Motion motion_;
    DampingMatrix c_;
    bool damping_known_ = false;
    double damping_tangents_[nmax];
    StepTrial trial_;
    StepTrial pieces_[2];
    StepTrial* piece_ = &pieces_[0];  // a piece of a step cut at an event
    StepTrial* best_ = &pieces_[1];   // the shortest piece found past the event
    static constexpr double close = 2e-3;  // events are located to this fraction of a step
    int k_ = 1;        // the point the current step ends at, as observers count them
    int splits_ = 0;   // event splits in the current step
    static constexpr int max_splits = 1000;
    double peak_shear_ = 0;
    double input_ = 0;
    double damping_work_ = 0;
    double spring_work_ = 0;
};

}  // namespace

namespace {

// Three significant digits, as the messages on stability show numbers.
std::string three_digits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// What the modes of the initial structure ask of the step.
struct ModalStep {
    double accurate = 0;  // s: the longest step the accuracy allows
    double shortest = 0;  // s: the shortest period
};

ModalStep modal_step(const RunState& s) {
    // Steps per period of the modes that together carry most of the mass,
    // the longest first: the higher modes drive the drifts of tall
    // buildings. With the steps cut at every change of branch, what is left
    // is the method's own second-order error.
    constexpr double steps_per_period = 30.0;
    constexpr double mass_covered = 0.97;
    const int n = s.deck.n;
    double total_mass = 0;
    for (int j = 1; j <= n; ++j) total_mass += s.deck.xm[idx(j, j, nmax)];
    ModalStep step;
    step.accurate = s.tp[n - 1] / steps_per_period;
    step.shortest = s.tp[n - 1];
    double covered = 0;
    for (int k = n; k >= 1; --k) {
        // Mode k (the longest period last) has the shape of unit generalized
        // mass in column k of phi: its effective mass is the square of its
        // participation, phi' M 1.
        const double period = s.tp[k - 1];
        step.shortest = std::fmin(step.shortest, period);
        if (covered >= mass_covered * total_mass) continue;
        double participation = 0;
        for (int j = 1; j <= n; ++j) participation += s.phi[idx(j, k, nmax)] * s.deck.xm[idx(j, j, nmax)];
        covered += participation * participation;
        step.accurate = std::fmin(step.accurate, period / steps_per_period);
    }
    return step;
}

// Sub-steps per record interval for steps of at most h, s; a double, since
// a very short h asks for more than any int holds.
double substeps_for(double interval, double h) { return std::ceil(interval / h * (1.0 - 1e-12)); }

// Sub-steps as a message writes them.
std::string count_text(double substeps) {
    return substeps < 1e9 ? std::to_string(static_cast<long long>(substeps)) : three_digits(substeps);
}

}  // namespace

double stable_step_fraction(double beta) {
    if (beta >= 0.25) return std::numeric_limits<double>::infinity();
    return 1.0 / (3.141592653589793 * std::sqrt(1.0 - 4.0 * beta));
}

std::string beta_text(double beta) {
    if (beta == 1.0 / 6.0) return "1/6";
    if (beta == 0.25) return "1/4";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", beta);
    return text;
}

EquilibriumStepping equilibrium_stepping(const RunState& s, double interval, int substeps, double beta,
                                         bool beta_given, int most_given, Caller caller) {
    EquilibriumStepping out;
    out.beta = beta;
    out.substeps = substeps;
    const ModalStep modes = modal_step(s);
    const double shortest = modes.shortest;
    const bool known = shortest > 0 && std::isfinite(shortest) && interval > 0 && std::isfinite(interval);
    const bool conditional = beta < 0.25 && known;

    // 1. Beta's stability: the strict limit, and the margin the integrator
    //    keeps when it chooses (3 steps per shortest period for beta 1/6,
    //    fewer as beta nears 1/4).
    const double limit = shortest * stable_step_fraction(beta);
    const double steps_per_shortest = !conditional       ? 0.0
                                      : beta == 1.0 / 6.0 ? 3.0  // 3 exactly, where the formula rounds
                                                          : 3.0 * std::sqrt(3.0 * (1.0 - 4.0 * beta));
    const double with_margin = conditional ? substeps_for(interval, shortest / steps_per_shortest) : 1.0;
    const std::string stability = "beta " + beta_text(beta) + " is stable only with steps below " +
                                  three_digits(stable_step_fraction(beta)) + " of the shortest period, " +
                                  three_digits(shortest) + " s";
    const bool can_keep = with_margin <= most_given;
    const std::string keeps = option_with_value(caller, Option::substeps, count_text(with_margin));
    const std::string keeps_beta = can_keep ? "; " + keeps + " keeps beta " + beta_text(beta)
                                            : "; no sub-steps that can be given keep beta " + beta_text(beta);

    // 2. Sub-steps chosen: as many as the accuracy asks, at least as many as
    //    the margin asks where that fits under the cap; else beta 1/4.
    if (substeps == 0) {
        out.substeps_chosen = true;
        double h = modes.accurate;
        if (conditional && with_margin > most_chosen_substeps) {
            out.beta = 0.25;
            out.beta_change = stability + ": " + count_text(with_margin) + " sub-steps per record interval of " +
                              three_digits(interval) + " s at the integrator's margin (" +
                              three_digits(steps_per_shortest) + " steps per shortest period), more than the " +
                              std::to_string(most_chosen_substeps) + " it chooses" + keeps_beta;
        } else if (conditional) {
            h = std::fmin(h, shortest / steps_per_shortest);
        }
        out.substeps = !(h > 0) || !std::isfinite(h)
                           ? 1
                           : static_cast<int>(std::clamp(substeps_for(interval, h), 1.0,
                                                         static_cast<double>(most_chosen_substeps)));
        return out;
    }

    // 3. Sub-steps given: only a step past the strict limit is unstable.
    const double h = interval / substeps;
    if (!conditional || !(h >= limit)) return out;
    const std::string given = option_with_value(caller, Option::substeps, std::to_string(substeps));
    if (beta_given) {
        out.unstable = option_with_value(caller, Option::beta, beta_text(beta)) + " with " + given +
                       " is unstable here: its steps, " + three_digits(h) + " s, are past " +
                       three_digits(stable_step_fraction(beta)) + " of the shortest period, " + three_digits(shortest) +
                       " s, and the response can grow without bound; give " +
                       (can_keep ? keeps + " or more, or " : "") + option_with_value(caller, Option::beta, "1/4") +
                       " (stable at any step)";
        return out;
    }
    out.beta = 0.25;
    out.beta_change = stability + ", and " + given + " makes them " + three_digits(h) + " s" + keeps_beta;
    return out;
}

void run_equilibrium(Analysis& a, const EquilibriumSettings& settings, EquilibriumReport& report) {
    RunState& s = a.s;
    const Record& record = s.record;
    const int nstep = record.nstep;
    const double dt = record.dt;
    report.substeps = record.div;
    report.time_step = dt;
    report.damping = damping_name(settings.damping, s.deck);
    report.beta = settings.beta;

    Integrator integrator(a, settings, report);
    for (int i = 1; i <= nstep - 1; ++i) {
        const double time = static_cast<double>(i - 1) * dt;
        const double ag1 = ground_acceleration(record, i + 1);
        const double reached = static_cast<double>(i) * dt;
        try {
            integrator.step(dt, ag1, time, i + 1);
            a.points_done = i + 1;
            s.ddx0[ground_column(i + 1)] = ag1;
            integrator.hand_on(reached, i % record.div == 0);
            integrator.watch_collapse();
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
