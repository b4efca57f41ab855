// The deteriorating spring rule `imk` in the trial form. A path is walked in
// the coordinates of its own direction (y = sign * drift, g = sign * shear),
// so that the side it heads for is always the "ahead" limit above and the
// other side the "behind" limit below; the walk goes from one event to the
// next (a limit reached, a knee of a limit, the shear turning to the ahead
// side, the ultimate drift) with the shear linear in between.
#include "story/imk.h"

#include <cmath>
#include <cstdio>

namespace shearsim {

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

double or_positive(double neg, double pos) { return std::isnan(neg) ? pos : neg; }

// One side's limit in its own positive form: the original constants and the
// current branches.
struct Limit {
    double k0;
    double fy;
    double ks;
    double fref;
    double kpc;  // post-capping slope, < 0
    double fr;   // residual floor
    double du;   // ultimate drift
};

Limit limit_of(const ImkParameters& p, const ImkSide& s, double sign) {
    const bool pos = sign > 0;
    const double fy0 = pos ? p.fy : or_positive(p.fy_neg, p.fy);
    const double fc0 = (pos ? p.fc_fy : or_positive(p.fc_fy_neg, p.fc_fy)) * fy0;
    const double dpc = pos ? p.dpc : or_positive(p.dpc_neg, p.dpc);
    const double residual = pos ? p.residual : or_positive(p.residual_neg, p.residual);
    const double du = pos ? p.du : or_positive(p.du_neg, p.du);
    return {p.k0, s.fy, s.ks, s.fref, -fc0 / dpc, residual * s.fy, du};
}

ImkSide side_at_rest(const ImkParameters& p, double sign) {
    const bool pos = sign > 0;
    const double fy = pos ? p.fy : or_positive(p.fy_neg, p.fy);
    const double fc = (pos ? p.fc_fy : or_positive(p.fc_fy_neg, p.fc_fy)) * fy;
    const double dp = pos ? p.dp : or_positive(p.dp_neg, p.dp);
    const double dpc = pos ? p.dpc : or_positive(p.dpc_neg, p.dpc);
    const double capping_drift = fy / p.k0 + dp;
    return {fy, (fc - fy) / dp, fc + fc / dpc * capping_drift};
}

// The strength limit at y: max(fr, min(hardening, post-cap)).
double strength(const Limit& l, double y) {
    const double h = l.fy + l.ks * (y - l.fy / l.k0);
    const double c = l.fref + l.kpc * y;
    const double m = h < c ? h : c;
    return m > l.fr ? m : l.fr;
}

// Slope of the limit at y, a drift between two of its knees (the walk takes
// the middle of the stretch to the next knee, so that rounding at a knee
// cannot pick the branch on its other side).
double slope_at(const Limit& l, double y) {
    const double h = l.fy + l.ks * (y - l.fy / l.k0);
    const double c = l.fref + l.kpc * y;
    const double m = h < c ? h : c;
    if (!(m > l.fr)) return 0.0;
    return h < c ? l.ks : l.kpc;
}

// The drifts where the limit may have a knee: the capping point and where
// either line meets the floor.
struct Knees {
    double at[3];
};

Knees knees_of(const Limit& l) {
    const double inf = std::numeric_limits<double>::infinity();
    Knees k;
    k.at[0] = (l.fref - l.fy + l.ks * (l.fy / l.k0)) / (l.ks - l.kpc);
    k.at[1] = l.ks > 0 ? l.fy / l.k0 + (l.fr - l.fy) / l.ks : -inf;
    k.at[2] = (l.fr - l.fref) / l.kpc;
    return k;
}

// beta of one mode for the energy e of an excursion and the energy eb
// dissipated before it; capacity = lambda fy dy. A capacity used up before
// the excursion gives 1 whatever the excursion dissipated, so both sides
// lose their strength once it is gone.
double beta(double e, double eb, double lambda, double c, double fy_dy) {
    if (!(lambda > 0)) return 0.0;
    const double left = lambda * fy_dy - eb;
    if (!(left > 0)) return 1.0;
    if (!(e > 0)) return 0.0;
    const double r = e / left;
    if (!(r < 1)) return 1.0;
    return std::pow(r, c);
}

enum class Branch { elastic, ahead, behind };

// A path under way, in the coordinates of its direction.
struct Walk {
    const ImkParameters& p;
    ImkState& st;  // the state being moved on
    double s;      // direction, +1 or -1
    ImkSide* ahead_side;
    Limit ahead;
    Limit behind;  // the other side's limit; in path coordinates it is -strength(behind, -y)
    double excursion;  // s * st.excursion
    double y;
    double g;

    Walk(const ImkParameters& p_, ImkState& st_, double s_) : p(p_), st(st_), s(s_) {
        ahead_side = s > 0 ? &st.pos : &st.neg;
        ahead = limit_of(p, *ahead_side, s);
        behind = limit_of(p, s > 0 ? st.neg : st.pos, -s);
        excursion = s * st.excursion;
        y = s * st.drift;
        g = s * st.shear;
    }

    double fy_dy() const { return p.fy * (p.fy / p.k0); }
    double upper(double at) const { return strength(ahead, at); }
    double lower(double at) const { return -strength(behind, -at); }

    // The nearest knee of either limit beyond y, no farther than `to`.
    double next_knee(double to) const {
        double next = to;
        for (double at : knees_of(ahead).at)
            if (at > y && at < next) next = at;
        for (double at : knees_of(behind).at)
            if (-at > y && -at < next) next = -at;
        return next;
    }

    // The branch at (y, g) and its slope in the path's direction; ka and kb
    // out: the slopes of the two limits up to the next knee, `knee`.
    // A shear within rounding of a limit is on it: a path that ended where
    // it reached the limit (its shear worked out along the elastic line)
    // goes on along the limit, as it would have without the stop.
    Branch branch(double knee, double& k, double& ka, double& kb) const {
        const double mid = y + 0.5 * (knee - y);
        ka = slope_at(ahead, mid);
        kb = slope_at(behind, -mid);
        const double hi = upper(y);
        const double lo = lower(y);
        const double rounding = 1e-12 * (std::fabs(hi) + std::fabs(lo) + std::fabs(g));
        if (g >= hi - rounding && ka < st.ku) {
            k = ka;
            return Branch::ahead;
        }
        if (g <= lo + rounding && kb > st.ku) {
            k = kb;
            return Branch::behind;
        }
        k = st.ku;
        return Branch::elastic;
    }

    // The branch a path starts on, after the change of sign of the shear a
    // start at zero shear may make.
    Branch start(double to, double& knee, double& k, double& ka, double& kb) {
        // A shear within rounding of zero is zero: a path that ended where
        // its shear turned (worked out along the elastic line) starts the
        // excursion it would have started without the stop.
        if (g != 0 && std::fabs(g) <= 1e-12 * (std::fabs(upper(y)) + std::fabs(lower(y)))) g = 0;
        knee = next_knee(to);
        Branch b = branch(knee, k, ka, kb);
        if (start_excursion_if_turning(k)) {
            knee = next_knee(to);
            b = branch(knee, k, ka, kb);
        }
        return b;
    }

    // A shear of 0 about to turn to the ahead side starts an excursion
    // there: that side's strengths take the deterioration of the excursion
    // that ended.
    bool start_excursion_if_turning(double k) {
        if (!(g == 0 && excursion <= 0 && k > 0)) return false;
        if (excursion < 0) {
            const double e = st.excursion_energy;
            const double eb = st.energy - e;
            const double bs = beta(e, eb, p.lambda_s, p.c_s, fy_dy());
            const double bc = beta(e, eb, p.lambda_c, p.c_c, fy_dy());
            ahead_side->fy = (1.0 - bs) * ahead_side->fy;
            ahead_side->ks = (1.0 - bs) * ahead_side->ks;
            ahead_side->fref = (1.0 - bc) * ahead_side->fref;
            ahead = limit_of(p, *ahead_side, s);
        }
        st.excursion_energy = 0;
        excursion = 1;
        return true;
    }

    void fail(double d) {
        st.failed = true;
        st.drift = d;
        st.shear = 0;
        st.tangent = 0;
    }
};

// A path against the last one unloads: ku takes the deterioration of the
// energy dissipated since its last update. False when no stiffness is left
// (the state has then failed at the committed drift).
bool unload_if_reversing(const ImkParameters& p, ImkState& st, double s) {
    if (st.direction != 0 && s != st.direction && st.unloading_energy > 0) {
        const double e = st.unloading_energy;
        const double b = beta(e, st.energy - e, p.lambda_k, p.c_k, p.fy * (p.fy / p.k0));
        st.unloading_energy = 0;
        if (b >= 1) {
            st.failed = true;
            st.shear = 0;
            st.tangent = 0;
            return false;
        }
        st.ku = (1.0 - b) * st.ku;
    }
    return true;
}

// Moves `st` along the straight path to d. With `first_change`, records
// there the first drift strictly beyond the start where the slope changes.
void walk_to(const ImkParameters& p, ImkState& st, double d, double* first_change) {
    if (std::isnan(d)) {
        st.drift = d;
        st.shear = not_a_number;
        st.tangent = not_a_number;
        return;
    }
    if (d == st.drift) return;
    const double s = d > st.drift ? 1.0 : -1.0;
    if (st.failed || !unload_if_reversing(p, st, s)) {
        st.direction = s;
        st.drift = d;
        return;
    }
    st.direction = s;

    Walk w(p, st, s);
    const double y0 = w.y;
    const double yt = s * d;
    double slope = not_a_number;
    Branch last = Branch::elastic;
    double anchor_y = w.y, anchor_g = w.g;  // where the current elastic line starts
    // Every event is a knee of a limit, a limit reached, the shear's turn
    // or the ultimate drift, a bounded number per path; the cap only
    // guards against rounding that would find the same event again.
    for (int events = 0;; ++events) {
        const double far = w.ahead.du < yt ? w.ahead.du : yt;
        double knee, k, ka, kb;
        const Branch b = w.start(far, knee, k, ka, kb);
        if (b == Branch::elastic && (events == 0 || last != Branch::elastic)) {
            anchor_y = w.y;
            anchor_g = w.g;
        }
        if (first_change && events > 0 && k != slope && std::isnan(*first_change) &&
            w.y - y0 > 1e-12 * (std::fabs(y0) + std::fabs(w.y)))
            *first_change = s * w.y;
        slope = k;
        last = b;
        if (w.y >= w.ahead.du) {
            if (first_change && std::isnan(*first_change) && w.y - y0 > 1e-12 * (std::fabs(y0) + std::fabs(w.y)))
                *first_change = s * w.y;
            w.fail(d);
            return;
        }

        // 1. The next event.
        enum { target, knee_reached, reach_ahead, reach_behind, turn, ultimate } what = target;
        double next = yt;
        auto consider = [&](double at, decltype(what) why) {
            if (at > w.y && at < next) {
                next = at;
                what = why;
            }
        };
        consider(w.ahead.du, ultimate);
        if (events < 64) {
            consider(knee, knee_reached);
            if (b == Branch::elastic) {
                if (ka < k) consider(w.y + (w.upper(w.y) - w.g) / (k - ka), reach_ahead);
                if (kb > k) consider(w.y + (w.g - w.lower(w.y)) / (kb - k), reach_behind);
            }
            if (w.g < 0 && k > 0) consider(w.y - w.g / k, turn);
        }

        // 2. The shear there, on the branch or exactly at the event.
        double gn;
        if (b == Branch::ahead) {
            gn = w.upper(next);
        } else if (b == Branch::behind) {
            gn = w.lower(next);
        } else if (what == reach_ahead) {
            gn = w.upper(next);
        } else if (what == reach_behind) {
            gn = w.lower(next);
        } else if (what == turn) {
            gn = 0.0;
        } else {
            gn = anchor_g + k * (next - anchor_y);
            const double hi = w.upper(next), lo = w.lower(next);
            gn = gn > hi ? hi : gn < lo ? lo : gn;
        }

        // 3. Plastic work along a limit: f (dd - df / ku), exact for a
        //    straight branch.
        if (b != Branch::elastic) {
            const double e = 0.5 * (w.g + gn) * (next - w.y) * (1.0 - k / st.ku);
            st.energy += e;
            st.excursion_energy += e;
            st.unloading_energy += e;
        }
        w.y = next;
        w.g = gn;
        // The excursion takes the shear's sign once the shear is clear of
        // zero: a path that ends within rounding past its turn leaves the
        // turn, and the deterioration it brings, to the next path's start.
        if (std::fabs(w.g) > 1e-12 * (std::fabs(w.upper(w.y)) + std::fabs(w.lower(w.y))))
            w.excursion = w.g > 0 ? 1.0 : -1.0;

        if (what == ultimate) {
            // the ultimate drift is reached: beyond it nothing is carried
            if (first_change && std::isnan(*first_change)) *first_change = s * w.y;
            w.fail(d);
            return;
        }
        if (what == target) {
            st.drift = d;
            st.shear = s * w.g;
            st.tangent = k;
            st.excursion = s * w.excursion;
            return;
        }
    }
}

}  // namespace

bool imk_set(ImkParameters& p, std::string_view key, double value) {
    struct Entry {
        const char* name;
        double ImkParameters::* field;
    };
    static constexpr Entry entries[] = {
        {"k0", &ImkParameters::k0},
        {"fy", &ImkParameters::fy},
        {"dp", &ImkParameters::dp},
        {"dpc", &ImkParameters::dpc},
        {"du", &ImkParameters::du},
        {"fc_fy", &ImkParameters::fc_fy},
        {"residual", &ImkParameters::residual},
        {"lambda_s", &ImkParameters::lambda_s},
        {"lambda_c", &ImkParameters::lambda_c},
        {"lambda_k", &ImkParameters::lambda_k},
        {"lambda_a", &ImkParameters::lambda_a},
        {"c_s", &ImkParameters::c_s},
        {"c_c", &ImkParameters::c_c},
        {"c_k", &ImkParameters::c_k},
        {"c_a", &ImkParameters::c_a},
        {"fy_neg", &ImkParameters::fy_neg},
        {"dp_neg", &ImkParameters::dp_neg},
        {"dpc_neg", &ImkParameters::dpc_neg},
        {"du_neg", &ImkParameters::du_neg},
        {"fc_fy_neg", &ImkParameters::fc_fy_neg},
        {"residual_neg", &ImkParameters::residual_neg},
    };
    for (const Entry& e : entries) {
        if (key == e.name) {
            p.*e.field = value;
            return true;
        }
    }
    return false;
}

namespace {

std::string message(const char* key, const char* must, double value) {
    char text[160];
    std::snprintf(text, sizeof text, "%s must be %s, not %.17g", key, must, value);
    return text;
}

}  // namespace

std::string imk_check(const ImkParameters& p) {
    struct Rule {
        const char* key;
        double value;
        bool negative_side;  // not a number there means "as the positive side"
        enum { positive, at_least_one, fraction, non_negative } kind;
    };
    const Rule rules[] = {
        {"k0", p.k0, false, Rule::positive},
        {"fy", p.fy, false, Rule::positive},
        {"dp", p.dp, false, Rule::positive},
        {"dpc", p.dpc, false, Rule::positive},
        {"du", p.du, false, Rule::positive},
        {"fc_fy", p.fc_fy, false, Rule::at_least_one},
        {"residual", p.residual, false, Rule::fraction},
        {"fy_neg", p.fy_neg, true, Rule::positive},
        {"dp_neg", p.dp_neg, true, Rule::positive},
        {"dpc_neg", p.dpc_neg, true, Rule::positive},
        {"du_neg", p.du_neg, true, Rule::positive},
        {"fc_fy_neg", p.fc_fy_neg, true, Rule::at_least_one},
        {"residual_neg", p.residual_neg, true, Rule::fraction},
        {"lambda_s", p.lambda_s, false, Rule::non_negative},
        {"lambda_c", p.lambda_c, false, Rule::non_negative},
        {"lambda_k", p.lambda_k, false, Rule::non_negative},
        {"lambda_a", p.lambda_a, false, Rule::non_negative},
        {"c_s", p.c_s, false, Rule::positive},
        {"c_c", p.c_c, false, Rule::positive},
        {"c_k", p.c_k, false, Rule::positive},
        {"c_a", p.c_a, false, Rule::positive},
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Rule& r : rules) {
        const double v = r.value;
        if (r.negative_side && std::isnan(v)) continue;
        switch (r.kind) {
            case Rule::positive:
                if (!(v > 0 && v < inf)) return message(r.key, "a positive number", v);
                break;
            case Rule::at_least_one:
                if (!(v >= 1 && v < inf)) return message(r.key, "at least 1", v);
                break;
            case Rule::fraction:
                if (!(v >= 0 && v < 1)) return message(r.key, "in [0, 1)", v);
                break;
            case Rule::non_negative:
                if (!(v >= 0 && v < inf)) return message(r.key, "0 or more", v);
                break;
        }
    }
    // The hardening branch must be softer than the elastic one, or the
    // yield point would not be a knee.
    for (double sign : {1.0, -1.0}) {
        const ImkSide s = side_at_rest(p, sign);
        if (!(s.ks < p.k0)) {
            char text[200];
            std::snprintf(text, sizeof text, "%s must be larger: the hardening stiffness (fc - fy) / dp = %.17g is not below k0",
                          sign > 0 ? "dp" : "dp_neg", s.ks);
            return text;
        }
    }
    return "";
}

ImkState imk_at_rest(const ImkParameters& p) {
    ImkState s{};
    s.tangent = p.k0;
    s.ku = p.k0;
    s.pos = side_at_rest(p, 1.0);
    s.neg = side_at_rest(p, -1.0);
    s.failed = false;
    return s;
}

ImkTrial imk_trial(const ImkParameters& p, const ImkState& committed, double d) {
    ImkTrial t;
    t.state = committed;
    walk_to(p, t.state, d, nullptr);
    t.shear = t.state.shear;
    t.tangent = t.state.tangent;
    return t;
}

double imk_first_branch_change(const ImkParameters& p, const ImkState& committed, double d) {
    ImkState st = committed;
    double first = not_a_number;
    walk_to(p, st, d, &first);
    return first;
}

double imk_start_tangent(const ImkParameters& p, const ImkState& committed, double sign) {
    ImkState st = committed;
    const double s = sign > 0 ? 1.0 : -1.0;
    if (st.failed || !unload_if_reversing(p, st, s)) return 0.0;
    Walk w(p, st, s);
    if (w.y >= w.ahead.du) return 0.0;
    double knee, k, ka, kb;
    w.start(w.ahead.du, knee, k, ka, kb);
    return k;
}

double imk_recoverable_energy(const ImkParameters&, const ImkState& s) {
    if (s.failed) return 0.0;
    return s.shear * s.shear / (2.0 * s.ku);
}

}  // namespace shearsim
