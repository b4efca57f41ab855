#include "driver/pushover.h"

#include <algorithm>
#include <cmath>
#include <csignal>

#include "common/number_text.h"
#include "common/interrupt.h"
#include "story/story.h"

namespace shearsim {

namespace {

constexpr int ld = nmax + 1;  // leading dimension of the bordered matrix

// Solves the dense system a x = b of order m (column-major, leading
// dimension ld; a and b overwritten) by Gaussian elimination with partial
// pivoting; false when a pivot is zero or not finite.
bool solve_bordered(double* a, double* b, double* x, int m) {
    for (int k = 0; k < m; ++k) {
        int p = k;
        for (int r = k + 1; r < m; ++r)
            if (std::fabs(a[r + k * ld]) > std::fabs(a[p + k * ld])) p = r;
        const double pivot = a[p + k * ld];
        if (pivot == 0 || !std::isfinite(pivot)) return false;
        if (p != k) {
            for (int c = 0; c < m; ++c) std::swap(a[k + c * ld], a[p + c * ld]);
            std::swap(b[k], b[p]);
        }
        for (int r = k + 1; r < m; ++r) {
            const double l = a[r + k * ld] / pivot;
            if (l == 0) continue;
            for (int c = k + 1; c < m; ++c) a[r + c * ld] -= l * a[k + c * ld];
            b[r] -= l * b[k];
        }
    }
    for (int k = m - 1; k >= 0; --k) {
        double sum = b[k];
        for (int c = k + 1; c < m; ++c) sum -= a[k + c * ld] * x[c];
        x[k] = sum / a[k + k * ld];
    }
    return true;
}

class Pusher {
public:
    Pusher(Analysis& a, const std::vector<double>& pattern, const PushoverSettings& settings, PushoverCurve& curve)
        : a_(a), s_(settings), c_(curve), n_(a.s.deck.n) {
        std::copy(pattern.begin(), pattern.end(), f_);
        committed_ = forces_at_rest(a.el, n_);
        double mass = 0;
        for (int j = 1; j <= n_; ++j) mass += a.s.deck.xm[idx(j, j, nmax)];
        force_floor_ = 1e-9 * mass * gravity_m_s2;
        record_point();
    }

    // Pushes the roof from where it stands to `target`, in pieces cut at the
    // knees; an increment that fails is halved up to the settings' limit.
    bool advance(double target, int level) {
        if (strength_lost_) return true;
        if (pieces(target)) return true;
        if (level >= s_.max_halvings) return false;
        const double middle = u_[n_ - 1] + 0.5 * (target - u_[n_ - 1]);
        return advance(middle, level + 1) && advance(target, level + 1);
    }

    double roof() const { return u_[n_ - 1]; }

    // Whether the base shear has fallen to zero after its peak.
    bool strength_lost() const { return strength_lost_; }

private:
    // The story tangents k (from 0) and floor forces f: the bordered matrix
    // [K_t, -f; e_roof', 0] of order n + 1 into m.
    void bordered_matrix(const double* k, double* m) const {
        const int n = n_;
        std::fill(m, m + ld * ld, 0.0);
        for (int i = 0; i < n; ++i) {
            const double above = i + 1 < n ? k[i + 1] : 0.0;
            m[i + i * ld] = k[i] + above;
            if (i + 1 < n) {
                m[i + (i + 1) * ld] = -above;
                m[(i + 1) + i * ld] = -above;
            }
            m[i + n * ld] = -f_[i];
        }
        m[n + (n - 1) * ld] = 1.0;
    }

    // The out-of-balance force on each floor for the story shears v at load
    // factor lambda: the springs' push less the lateral load.
    void residual(const double* v, double lambda, double* r) const {
        for (int i = 0; i < n_; ++i) r[i] = (v[i] - (i + 1 < n_ ? v[i + 1] : 0.0)) - lambda * f_[i];
    }

    // Floor displacements and load factor of a trial, with its stories' trials.
    struct Trial {
        double u[nmax];
        double lambda;
        StoryTrial story[nmax];
    };

    // The increment's pieces, from the committed point to the roof at
    // `target`: each on the linear path of the tangents the stories start
    // on, up to the first knee of any story, then balanced by Newton-Raphson
    // and committed; false when a piece does not converge.
    bool pieces(double target) {
        const int n = n_;
        for (int piece = 0; piece < max_pieces; ++piece) {
            const double remaining = target - u_[n - 1];
            if (remaining == 0) return true;
            double du[ld];
            if (!predictor(remaining, du)) return false;
            // 1. The first knee on the linear path, as a fraction of it.
            double fraction = 1.0;
            for (int j = 0; j < n; ++j) {
                const double dd = story_change(du, j);
                if (dd == 0) continue;
                const double from = committed_.drift[j];
                const double knee = first_branch_change(a_.el, committed_, j + 1, from + dd);
                if (knee == knee) fraction = std::fmin(fraction, (knee - from) / dd);
            }
            // 2. A hair past the knee, so that the piece ends on the new
            //    branch; exactly where the base shear reaches zero, if it
            //    does first.
            double aim = fraction < 1.0 ? std::fmin(1.0, fraction + past_knee) : 1.0;
            bool strength_lost = false;
            if (lambda_ > 0 && lambda_ + du[n] <= 0) {
                const double zero = lambda_ / -du[n];
                if (zero <= aim) {
                    aim = zero;
                    strength_lost = true;
                }
            }
            const double roof_aim = aim < 1.0 ? u_[n - 1] + aim * remaining : target;
            if (!balance(roof_aim, du, aim)) return false;
            const double lambda_before = lambda_;
            commit();
            record_point();
            // A story that fails drops its shear at once: the base shear
            // may jump past zero.
            if (lambda_before > 0 && lambda_ <= 0) strength_lost = true;
            if (strength_lost) {
                strength_lost_ = true;
                return true;
            }
            if (aim >= 1.0) return true;
        }
        return false;
    }

    // The linear increment du (floors, then the load factor) that moves the
    // roof by `roof_change` on the branches the stories start on. Each
    // story's way is guessed from its last path and turned while its drift
    // goes against it. Where that does not settle (a story at a peak of its
    // curve can soften while the others unload, or unload itself), every
    // way of the stories whose tangent depends on it is tried, and of the
    // consistent ones the path on which the load falls fastest is taken:
    // the softening story takes the drift, as it does under a prescribed
    // displacement. False when no way is consistent.
    bool predictor(double roof_change, double* du) {
        const int n = n_;
        double v[nmax];
        for (int j = 0; j < n; ++j) v[j] = committed_shear(committed_, j);
        double r[nmax];
        residual(v, lambda_, r);
        double sign[nmax];
        for (int j = 0; j < n; ++j) sign[j] = committed_.direction[j] < 0 ? -1.0 : 1.0;
        bool solved = false;
        for (int attempt = 0; attempt <= 2 * n; ++attempt) {
            if (!solve_on_ways(sign, r, roof_change, du)) break;
            solved = true;
            bool turned = false;
            for (int j = 0; j < n; ++j)
                if (story_change(du, j) * sign[j] < 0) {
                    sign[j] = -sign[j];
                    turned = true;
                }
            if (!turned) return true;
        }
        // Every way of the stories whose tangent depends on it.
        int active[nmax];
        int count = 0;
        for (int j = 0; j < n; ++j)
            if (path_start_tangent(a_.el, committed_, j + 1, 1.0) != path_start_tangent(a_.el, committed_, j + 1, -1.0))
                active[count++] = j;
        if (count > max_ways_searched) return solved;
        bool found = false;
        double trial[ld];
        for (unsigned long ways = 0; ways < (1UL << count); ++ways) {
            for (int j = 0; j < n; ++j) sign[j] = 1.0;
            for (int i = 0; i < count; ++i) sign[active[i]] = (ways >> i) & 1UL ? -1.0 : 1.0;
            if (!solve_on_ways(sign, r, roof_change, trial)) continue;
            bool consistent = true;
            for (int i = 0; i < count; ++i) consistent = consistent && story_change(trial, active[i]) * sign[active[i]] >= 0;
            if (!consistent || (found && !(trial[n] < du[n]))) continue;
            std::copy(trial, trial + n + 1, du);
            found = true;
        }
        // None: past a limit point the roof would have to come back (a
        // snap-back), which a prescribed roof displacement cannot follow.
        return found;
    }

    // The drift change of story j (from 0) for the floor changes du.
    static double story_change(const double* du, int j) { return du[j] - (j > 0 ? du[j - 1] : 0.0); }

    // The linear increment du for the stories going the ways `sign`, the
    // out-of-balance forces r of the committed point removed on the way.
    bool solve_on_ways(const double* sign, const double* r, double roof_change, double* du) const {
        const int n = n_;
        double k[nmax];
        for (int j = 0; j < n; ++j) k[j] = path_start_tangent(a_.el, committed_, j + 1, sign[j]);
        double m[ld * ld];
        bordered_matrix(k, m);
        double b[ld];
        for (int i = 0; i < n; ++i) b[i] = -r[i];
        b[n] = roof_change;
        if (!solve_bordered(m, b, du, n + 1)) return false;
        for (int i = 0; i <= n; ++i)
            if (!std::isfinite(du[i])) return false;
        return true;
    }

    // Newton-Raphson from the committed point plus `share` of the linear
    // increment du to equilibrium with the roof at roof_aim; the result in
    // trial_. False when it does not converge.
    bool balance(double roof_aim, const double* du, double share) {
        const int n = n_;
        Trial& t = trial_;
        for (int i = 0; i < n; ++i) t.u[i] = u_[i] + share * du[i];
        t.u[n - 1] = roof_aim;
        t.lambda = lambda_ + share * du[n];
        for (int it = 0;; ++it) {
            double v[nmax];
            double k[nmax];
            for (int j = 0; j < n; ++j) {
                const double drift = t.u[j] - (j > 0 ? t.u[j - 1] : 0.0);
                t.story[j] = story_trial(a_.el, committed_, j + 1, drift);
                v[j] = t.story[j].shear;
                k[j] = t.story[j].tangent;
            }
            double r[nmax];
            residual(v, t.lambda, r);
            double largest = 0;
            double scale = force_floor_;
            bool finite = std::isfinite(t.lambda);
            for (int i = 0; i < n; ++i) {
                finite = finite && std::isfinite(r[i]);
                largest = std::fmax(largest, std::fabs(r[i]));
                scale = std::fmax(scale, std::fmax(std::fabs(v[i]), std::fabs(t.lambda * f_[i])));
            }
            if (!finite) return false;
            if (largest <= s_.tolerance * scale) {
                c_.iterations += it;
                c_.largest_residual = std::fmax(c_.largest_residual, largest);
                return true;
            }
            if (it == s_.max_iterations) return false;
            double m[ld * ld];
            bordered_matrix(k, m);
            double b[ld];
            for (int i = 0; i < n; ++i) b[i] = -r[i];
            b[n] = 0.0;
            double delta[ld];
            if (!solve_bordered(m, b, delta, n + 1)) return false;
            for (int i = 0; i < n; ++i) t.u[i] += delta[i];
            t.u[n - 1] = roof_aim;
            t.lambda += delta[n];
        }
    }

    void commit() {
        for (int j = 1; j <= n_; ++j) commit_story(a_.el, committed_, j, trial_.story[j - 1]);
        std::copy(trial_.u, trial_.u + n_, u_);
        lambda_ = trial_.lambda;
    }

    void record_point() {
        c_.roof.push_back(u_[n_ - 1]);
        c_.base_shear.push_back(committed_shear(committed_, 0));
        for (int j = 0; j < n_; ++j) {
            c_.drift.push_back(committed_.drift[j]);
            c_.shear.push_back(committed_shear(committed_, j));
        }
    }

    static constexpr int max_ways_searched = 12;  // 4096 linear solves at most
    static constexpr int max_pieces = 10000;   // knees within one increment
    static constexpr double past_knee = 1e-11;  // of the rest of the increment

    Analysis& a_;
    const PushoverSettings& s_;
    PushoverCurve& c_;
    const int n_;
    double f_[nmax] = {};
    double u_[nmax] = {};
    double lambda_ = 0;
    bool strength_lost_ = false;
    double force_floor_ = 0;
    StoryForces committed_;
    Trial trial_;
};

}  // namespace

const char* load_pattern_name(LoadPattern pattern) {
    switch (pattern) {
        case LoadPattern::first_mode:
            return "first-mode";
        case LoadPattern::triangular:
            return "triangular";
        case LoadPattern::uniform:
            return "uniform";
    }
    return "first-mode";
}

bool parse_load_pattern(const std::string& text, LoadPattern& pattern) {
    for (LoadPattern p : {LoadPattern::first_mode, LoadPattern::triangular, LoadPattern::uniform})
        if (text == load_pattern_name(p)) {
            pattern = p;
            return true;
        }
    return false;
}

std::vector<double> load_pattern(const Analysis& a, LoadPattern pattern, const std::vector<double>& heights) {
    const int n = a.s.deck.n;
    std::vector<double> f(static_cast<std::size_t>(n));
    double z = 0;
    for (int i = 1; i <= n; ++i) {
        const double m = a.s.deck.xm[idx(i, i, nmax)];
        z += heights[static_cast<std::size_t>(i - 1)];
        switch (pattern) {
            case LoadPattern::first_mode:
                // The longest period's shape is column n, the roof made 1.
                f[static_cast<std::size_t>(i - 1)] = m * (a.s.phi[idx(i, n, nmax)] / a.s.phi[idx(n, n, nmax)]);
                break;
            case LoadPattern::triangular:
                f[static_cast<std::size_t>(i - 1)] = m * z;
                break;
            case LoadPattern::uniform:
                f[static_cast<std::size_t>(i - 1)] = m;
                break;
        }
    }
    double sum = 0;
    for (double value : f) sum += value;
    for (double& value : f) value /= sum;
    return f;
}

PushoverCurve run_pushover(Analysis& a, const std::vector<double>& heights, const PushoverSettings& settings) {
    PushoverCurve curve;
    const int n = a.s.deck.n;
    curve.n = n;
    curve.pattern = load_pattern(a, settings.pattern, heights);
    double total_height = 0;
    for (double h : heights) total_height += h;
    const double last = settings.to * total_height;

    Pusher pusher(a, curve.pattern, settings, curve);
    for (int i = 1; i <= settings.steps; ++i) {
        const double target = last * static_cast<double>(i) / static_cast<double>(settings.steps);
        if (!pusher.advance(target, 0)) {
            curve.status = status_numerical_failure;
            curve.message = "the pushover did not converge in the increment to the roof drift ratio " +
                            number_text(target / total_height) + ", also in " +
                            std::to_string(1 << settings.max_halvings) +
                            " pieces (past a limit point the roof displacement would have to go back); the points up to roof drift ratio " +
                            number_text(pusher.roof() / total_height) + " are kept";
            return curve;
        }
        curve.increments_done = i;
        if (pusher.strength_lost()) {
            curve.strength_lost = true;
            break;
        }
        if (a.interrupt != nullptr && i < settings.steps) {
            const int signal = a.interrupt->load(std::memory_order_relaxed);
            if (signal != 0) {
                curve.status = 128 + signal;
                curve.message = std::string("interrupted by ") + signal_name(signal) +
                                "; the points up to roof drift ratio " + number_text(pusher.roof() / total_height) +
                                " are kept";
                return curve;
            }
        }
    }
    return curve;
}

}  // namespace shearsim
