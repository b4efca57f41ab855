#include "modal/bisection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/shearsim.h"
#include "modal/modal.h"

// Builds of the search for wider x86-64 vector units, chosen when the
// program runs (GCC only: it names x86-64 levels in target attributes).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SHEARSIM_VECTOR_VARIANTS 1
#else
#define SHEARSIM_VECTOR_VARIANTS 0
#endif

namespace shearsim {

int sturm_count(const double* d, const double* c2, int n, double mu) {
    int count = 0;
    int flag = 0;
    int i = 1;  // row of q, counted from 1
    double q = d[0] - mu;
    for (;;) {
        if (q >= 0) ++count;
        if (i == n) break;
        if (q == 0) {
            i += 2;
            if (i > n) break;
            q = d[i - 1] - mu;
        } else {
            ++i;
            q = (d[i - 1] - mu) - c2[i - 2] / q;
            overfl(flag);
        }
    }
    return count;
}

// The outer bound is one value for the whole search; ev[i - 1] holds the
// inner bound of eigenvalue i until it is found.
void bisect_sequential(const double* d, const double* c2, int n, int ne, double r, double tau, double* ev) {
    const int count = std::abs(ne);
    const double outer_start = ne > 0 ? r : -r;
    double outer = outer_start;
    for (int i = 1; i <= count; ++i) ev[i - 1] = -outer_start;

    for (int k = 1; k <= count; ++k) {
        double beta = ev[k - 1];
        double mu;
        for (;;) {
            mu = 0.5 * (beta + outer);
            // The midpoint tests end the search once the bounds are adjacent
            // doubles, whatever tau is.
            if (!(std::fabs(beta - outer) > tau) || mu == beta || mu == outer) break;

            // kappa: the eigenvalues on the outer side of mu.
            int kappa = sturm_count(d, c2, n, mu);
            if (ne < 0) kappa = n - kappa;
            if (kappa < k) {
                outer = mu;
            } else {
                beta = mu;
                // Later eigenvalues known to lie beyond mu get mu as inner bound.
                for (int i = k; i <= std::min(kappa, count); ++i) ev[i - 1] = mu;
            }
        }
        ev[k - 1] = mu;
    }
}

namespace {

// Beyond this magnitude d - mu could overflow and meet an infinite quotient.
constexpr double largest_safe = std::numeric_limits<double>::max() / 2;

// Fewest lanes of a pass: enough independent chains to keep the divider busy.
constexpr int min_lanes = 16;

// Most points of a round: up to three for every group, the pass rounded up
// to whole blocks of 8 lanes.
constexpr int max_points = (3 * nmax + 7) / 8 * 8;

// An enclosure narrower than this fraction of tau is left alone: the search
// seldom asks inside it, and such a question gets an exact count.
constexpr double tau_fraction = 1.0 / 64;

// Whether the computed count is a non-increasing function of mu in [-|r|, |r|].
// It is when every term stays a number (d - mu finite, c2 finite and
// nonnegative): each operation of the recurrence is then monotone in mu, and
// in the previous term on either side of 0.
bool count_is_monotone(const double* d, const double* c2, int n, double r, double tau) {
    if (!(std::fabs(r) <= largest_safe) || !std::isfinite(tau)) return false;
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(d[i]) <= largest_safe)) return false;
    for (int i = 0; i < n - 1; ++i)
        if (!(c2[i] >= 0 && c2[i] <= std::numeric_limits<double>::max())) return false;
    return true;
}

// Position of x among the doubles in ascending order, -0 and +0 sharing 0:
// neighbouring doubles have neighbouring keys.
// Both without a jump on the sign: the sign bit, spread over the word,
// negates the magnitude or leaves it.
std::int64_t order_key(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    const std::int64_t negative = bits >> 63;  // all ones or all zeros
    const std::int64_t magnitude = bits & std::numeric_limits<std::int64_t>::max();
    return (magnitude ^ negative) - negative;
}

double from_order_key(std::int64_t key) {
    const std::int64_t negative = key >> 63;
    const std::int64_t magnitude = (key ^ negative) - negative;
    return std::bit_cast<double>(magnitude | (negative & std::numeric_limits<std::int64_t>::min()));
}

// Steps from key a up to key b >= a. Unsigned: the distance may exceed the
// range of a signed 64-bit integer.
std::uint64_t key_distance(std::int64_t a, std::int64_t b) {
    return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// Number of doubles from a up to b, a <= b.
std::uint64_t key_span(double a, double b) { return key_distance(order_key(a), order_key(b)); }

// What the counts so far say about the thresholds J(k), k = first to last,
// J(k) being the largest double at which the count reaches k:
// lo[k] <= J(k) < hi[k], with C(lo[k]) >= k and C(hi[k]) < k. The starting
// ends -R and R stand for bounds not yet known; the search asks only
// strictly between them. lo and hi are non-increasing in k.
struct Enclosures {
    int first;
    int last;
    double lo[nmax + 1];
    double hi[nmax + 1];

    // Everything the count c at mu says: C >= k for k <= c, C < k above.
    void record(double mu, int c) {
        for (int k = std::min(c, last); k >= first && lo[k] < mu; --k) lo[k] = mu;
        for (int k = std::max(c + 1, first); k <= last && hi[k] > mu; ++k) hi[k] = mu;
    }
};

// Thresholds ka to kb with one enclosure (lo, hi) in common. Since every
// count is recorded for every threshold, two such groups never overlap, and
// a point inside one tells nothing new about the others. For the placement
// of points only: the counts and the scaled determinants at the ends (-1,
// n + 1 and NaN where not known), the last secant estimate (NaN if none),
// and how many secant steps in a row shrank the enclosure by less than half.
struct Group {
    int ka;
    int kb;
    double lo;
    double hi;
    int count_lo;
    int count_hi;
    double det_lo;
    double det_hi;
    double estimate;
    int slow;
};

// Counts at w points mu[0..w-1] at once, and det(T - mu I) scaled by
// scale^n: the recurrence runs row by row with the points side by side, so
// that the divisions of different points overlap. d must hold no -0. An
// exactly zero term then gives -inf as the next one and the plain difference
// d - mu after that, as the restart does; only a zero term before a zero c2
// breaks this (0 / 0 gives NaN to the end), and such a point reports -1.
//
// The points lie in arrays, which the compiler turns into vectors of two or
// four lanes; in_registers holds them in blocks of 8 lanes written as
// vectors, which stay in AVX-512 registers from row to row (and spill on
// narrower units). A comparison of blocks gives -1 where it holds.
using Block = double __attribute__((vector_size(8 * sizeof(double))));
using BlockCounts = std::int64_t __attribute__((vector_size(8 * sizeof(std::int64_t))));

template <int w, bool in_registers>
void count_together(const double* d, const double* c2, int n, double scale, const double* mu, int* count,
                    double* det) {
    if constexpr (in_registers) {
        constexpr int blocks = w / 8;
        Block m[blocks];
        Block q[blocks];
        BlockCounts counted[blocks];
        Block product[blocks];
#pragma GCC unroll 4
        for (int b = 0; b < blocks; ++b) {
            std::memcpy(&m[b], mu + 8 * b, sizeof(Block));
            q[b] = d[0] - m[b];
            counted[b] = -(q[b] >= 0);
            product[b] = q[b] * scale;
        }
        for (int i = 1; i < n; ++i) {
            const double di = d[i];
            const double ci = c2[i - 1];
#pragma GCC unroll 4
            for (int b = 0; b < blocks; ++b) {
                q[b] = (di - m[b]) - ci / q[b];
                counted[b] -= q[b] >= 0;
                product[b] = product[b] * (q[b] * scale);
            }
        }
        for (int j = 0; j < w; ++j) {
            const double last = q[j / 8][j % 8];
            count[j] = last == last ? static_cast<int>(counted[j / 8][j % 8]) : -1;
            det[j] = product[j / 8][j % 8];
        }
    } else {
        double q[w];
        double counted[w];
        double product[w];
        for (int j = 0; j < w; ++j) {
            q[j] = d[0] - mu[j];
            counted[j] = q[j] >= 0 ? 1.0 : 0.0;
            product[j] = q[j] * scale;
        }
        for (int i = 1; i < n; ++i) {
            const double di = d[i];
            const double ci = c2[i - 1];
            for (int j = 0; j < w; ++j) {
                q[j] = (di - mu[j]) - ci / q[j];
                counted[j] += q[j] >= 0 ? 1.0 : 0.0;
                product[j] = product[j] * (q[j] * scale);
            }
        }
        for (int j = 0; j < w; ++j) {
            count[j] = q[j] == q[j] ? static_cast<int>(counted[j]) : -1;
            det[j] = product[j];
        }
    }
}

// Lanes of a pass for np points: at least min_lanes, in whole blocks of 8.
int lanes_for(int np) { return np <= min_lanes ? min_lanes : (np + 7) / 8 * 8; }

// Exact counts, and scaled determinants where the lockstep recurrence
// holds (NaN elsewhere), at mu[0..np-1]; dz is d without -0.
template <bool in_registers>
void count_points(const double* d, const double* dz, const double* c2, int n, double scale, double* mu, int np,
                  int* count, double* det) {
    // Spare lanes repeat the first point.
    const int lanes = lanes_for(np);
    for (int j = np; j < lanes; ++j) mu[j] = mu[0];
    for (int j = 0; j < lanes; j += 32) {
        switch (std::min(32, lanes - j)) {
        case 8: count_together<8, in_registers>(dz, c2, n, scale, mu + j, count + j, det + j); break;
        case 16: count_together<16, in_registers>(dz, c2, n, scale, mu + j, count + j, det + j); break;
        case 24: count_together<24, in_registers>(dz, c2, n, scale, mu + j, count + j, det + j); break;
        default: count_together<32, in_registers>(dz, c2, n, scale, mu + j, count + j, det + j); break;
        }
    }
    for (int j = 0; j < np; ++j) {
        if (count[j] < 0) {
            count[j] = sturm_count(d, c2, n, mu[j]);
            det[j] = std::numeric_limits<double>::quiet_NaN();
        }
    }
}

// Where the secant through the determinants at the ends of a lone
// eigenvalue's enclosure meets 0, kept off the ends; NaN where no secant
// step is due. Between ends with counts k and k - 1 the determinant changes
// sign (its sign is that of (-1)^(n - count)) at one eigenvalue only.
//
// The determinant is the product of (lambda - mu) over all eigenvalues, so
// near the others it is far from a straight line. Divided by others_lo and
// others_hi, the products of (c - lo) and (c - hi) over estimates c of the
// others, it is nearly one, and the secant lands close to the eigenvalue
// from the start.
double secant_estimate(const Group& g, double others_lo, double others_hi) {
    if (!(g.ka == g.kb && g.count_lo == g.ka && g.count_hi == g.ka - 1 && std::isfinite(g.det_lo) &&
          std::isfinite(g.det_hi) && g.det_lo != 0 && g.det_hi != 0 && g.slow < 2))
        return std::numeric_limits<double>::quiet_NaN();
    // det_lo / others_lo and det_hi / others_hi, both times others_lo * others_hi.
    const double at_lo = g.det_lo * others_hi;
    const double at_hi = g.det_hi * others_lo;
    const bool usable = std::isfinite(at_lo) && std::isfinite(at_hi) && at_lo != 0 && at_hi != 0;
    const double x = usable ? g.lo + (g.hi - g.lo) * (at_lo / (at_lo - at_hi))
                            : g.lo + (g.hi - g.lo) * (g.det_lo / (g.det_lo - g.det_hi));
    return from_order_key(std::clamp(order_key(x), order_key(g.lo) + 1, order_key(g.hi) - 1));
}

// For each open group, the products others_lo and others_hi of
// secant_estimate, scaled by `scale` for each factor to stay in range. The
// estimate of threshold k is the middle of its enclosure, where both ends
// are known (not -bound or bound); the enclosures of other groups never
// reach inside a group's, so no factor changes sign inside it. The groups
// lie side by side in blocks of 8 lanes, which stay in registers.
template <int blocks>
void other_eigenvalues_in_blocks(const Group* open, int groups, const Enclosures& e, double bound, double scale,
                                 double* others_lo, double* others_hi) {
    Block lo[blocks];
    Block hi[blocks];
    BlockCounts own[blocks];
    Block product_lo[blocks];
    Block product_hi[blocks];
    for (int b = 0; b < blocks; ++b) {
        for (int j = 0; j < 8; ++j) {
            const int g = 8 * b + j;
            const bool used = g < groups;
            lo[b][j] = used ? open[g].lo * scale : 0.0;
            hi[b][j] = used ? open[g].hi * scale : 0.0;
            own[b][j] = used && open[g].ka == open[g].kb ? open[g].ka : 0;
        }
        product_lo[b] = Block{} + 1.0;
        product_hi[b] = Block{} + 1.0;
    }
    const Block one = Block{} + 1.0;
    for (int k = e.first; k <= e.last; ++k) {
        if (e.lo[k] == -bound || e.hi[k] == bound) continue;
        const double c = (e.lo[k] + 0.5 * (e.hi[k] - e.lo[k])) * scale;
        // A factor of one for a group's own threshold.
        for (int b = 0; b < blocks; ++b) {
            const BlockCounts mine = own[b] == k;
            product_lo[b] *= mine ? one : c - lo[b];
            product_hi[b] *= mine ? one : c - hi[b];
        }
    }
    for (int g = 0; g < groups; ++g) {
        others_lo[g] = product_lo[g / 8][g % 8];
        others_hi[g] = product_hi[g / 8][g % 8];
    }
}

void other_eigenvalues(const Group* open, int groups, const Enclosures& e, double bound, double scale,
                       double* others_lo, double* others_hi) {
    static_assert(nmax <= 32, "groups in at most 4 blocks");
    switch ((groups + 7) / 8) {
    case 1: other_eigenvalues_in_blocks<1>(open, groups, e, bound, scale, others_lo, others_hi); break;
    case 2: other_eigenvalues_in_blocks<2>(open, groups, e, bound, scale, others_lo, others_hi); break;
    case 3: other_eigenvalues_in_blocks<3>(open, groups, e, bound, scale, others_lo, others_hi); break;
    default: other_eigenvalues_in_blocks<4>(open, groups, e, bound, scale, others_lo, others_hi); break;
    }
}

// The distinct values among guesses[0..count-1] that lie strictly between lo
// and hi, ascending, in mu; returns their number. Values that are not
// numbers fall out with the rest.
int sorted_points_within(const double* guesses, int count, double lo, double hi, double* mu) {
    int np = 0;
    for (int i = 0; i < count; ++i)
        if (guesses[i] > lo && guesses[i] < hi) mu[np++] = guesses[i] + 0.0;
    std::sort(mu, mu + np);
    return static_cast<int>(std::unique(mu, mu + np) - mu);
}

// Steps 1 and 2 of a round of refine: the points of each open group,
// ascending within it, in mu; their number in each group in points, and
// each group's secant estimate (NaN for a halving) in estimate. Returns the
// number of points.
int place_points(const Group* open, int groups, const Enclosures& e, double bound, double scale, int* points,
                 double* estimate, double* mu) {
    // 1. How many points: up to 3 for a secant step, 1 for a halving; the
    //    lanes left in the pass cut the first halving groups into 4, 8
    //    or 16 parts rather than 2.
    double others_lo[nmax];
    double others_hi[nmax];
    other_eigenvalues(open, groups, e, bound, scale, others_lo, others_hi);
    int planned = 0;
    for (int g = 0; g < groups; ++g) {
        estimate[g] = secant_estimate(open[g], others_lo[g], others_hi[g]);
        points[g] = estimate[g] == estimate[g] ? 3 : 1;
        planned += points[g];
    }
    int spare = lanes_for(planned) - planned;
    for (int l = 1; l < 4; ++l) {
        for (int g = 0; g < groups && spare >= 1 << l; ++g) {
            if (estimate[g] != estimate[g] && points[g] == (1 << l) - 1) {
                points[g] = (2 << l) - 1;
                spare -= 1 << l;
            }
        }
    }

    // 2. The points, ascending within each group. A secant step puts
    //    guards delta doubles below and above the estimate x, delta an
    //    eighth of the last move of the estimate: the eigenvalue is
    //    likely between them. Once they are next to x, x is counted too.
    int np = 0;
    for (int g = 0; g < groups; ++g) {
        const Group& old = open[g];
        const int first = np;
        if (estimate[g] == estimate[g]) {
            const std::int64_t x = order_key(estimate[g]);
            const std::uint64_t moved =
                old.estimate == old.estimate
                    ? key_distance(std::min(x, order_key(old.estimate)), std::max(x, order_key(old.estimate)))
                    : key_span(old.lo, old.hi) / 2;
            const std::uint64_t delta = std::max<std::uint64_t>(moved / 8, 1);
            const auto step = static_cast<std::int64_t>(delta);
            if (key_distance(order_key(old.lo), x) > delta) mu[np++] = from_order_key(x - step);
            if (delta == 1 || np == first) mu[np++] = from_order_key(x);
            if (key_distance(x, order_key(old.hi)) > delta) mu[np++] = from_order_key(x + step);
        } else {
            // Parts of floor(span j / 2^l) doubles, no more parts than
            // doubles: in value the parts are equal within one binade,
            // and shrink geometrically across many, so that any
            // enclosure shrinks to adjacent doubles in at most 64 halvings.
            const std::uint64_t span = key_span(old.lo, old.hi);
            int l = std::bit_width(static_cast<unsigned>(points[g]));
            while (span >> l == 0) --l;
            const auto start = static_cast<std::uint64_t>(order_key(old.lo));
            const std::uint64_t whole = span >> l;
            const std::uint64_t rest = span & ((std::uint64_t{1} << l) - 1);
            for (std::uint64_t j = 1; j < std::uint64_t{1} << l; ++j)
                mu[np++] = from_order_key(static_cast<std::int64_t>(start + whole * j + ((rest * j) >> l)));
        }
        points[g] = np - first;
    }

    return np;
}

// Refines the enclosures until each is adjacent doubles or not wider than
// `width`, a round of points at a time. A lone eigenvalue gets points close
// on either side of the secant estimate, which closes in on it far faster
// than halving; halving takes over where no secant step is due, and after
// two slow ones. The first round counts at guesses[0..guess_count-1], if
// any lie inside. False if the counts turn out not to be monotone after all.
template <bool in_registers>
bool refine(const double* d, const double* c2, int n, double width, double scale, const double* guesses,
            int guess_count, Enclosures& e) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double dz[nmax];
    for (int i = 0; i < n; ++i) dz[i] = d[i] + 0.0;
    const auto wide = [width](double lo, double hi) { return key_span(lo, hi) > 1 && !(hi - lo <= width); };

    // The open groups of this round and of the next, in turn.
    Group buffers[2][nmax];
    Group* open = buffers[0];
    Group* next = buffers[1];
    int groups = 0;
    const double bound = e.hi[e.first];  // no count is known there yet
    if (wide(e.lo[e.first], e.hi[e.first]))
        open[groups++] = {e.first, e.last, e.lo[e.first], e.hi[e.first], -1, n + 1, nan, nan, nan, 0};

    bool first_round = true;
    while (groups > 0) {
        // 1, 2. The points of the round.
        int points[nmax];
        double estimate[nmax];
        double mu[max_points];
        int np = 0;
        // The first round counts at the guesses, where any are given: near
        // eigenvalues of a similar matrix, they part the thresholds at once
        // and leave each in a narrow enclosure.
        if (std::exchange(first_round, false) && guess_count > 0)
            np = sorted_points_within(guesses, guess_count, open[0].lo, open[0].hi, mu);
        if (np > 0) {
            estimate[0] = nan;
            points[0] = np;
        } else {
            np = place_points(open, groups, e, bound, scale, points, estimate, mu);
        }

        // 3. Count.
        int count[max_points];
        double det[max_points];
        count_points<in_registers>(d, dz, c2, n, scale, mu, np, count, det);

        // 4. Each group splits at its points: between points j - 1 and j (the
        //    group's ends standing for points -1 and `points`) lie the
        //    thresholds k with count(j) < k <= count(j - 1).
        int next_groups = 0;
        int p = 0;
        for (int g = 0; g < groups; ++g) {
            const Group& old = open[g];
            const bool secant = estimate[g] == estimate[g];
            if (old.ka == old.kb) {
                // A lone threshold k lies in the part after the points with
                // counts of k or more: found without a jump on each count,
                // whose outcomes no predictor can guess.
                const int k = old.ka;
                int before = 0;       // points with a count of k or more
                int previous = k;     // the count before, capped at k
                bool rising = false;  // counts that rise with mu
                for (int j = 0; j < points[g]; ++j) {
                    const int c = std::min(count[p + j], k);
                    rising |= c > previous;
                    previous = c;
                    before += c == k;
                }
                if (rising) return false;
                const int j = before;
                const double lo = j == 0 ? old.lo : mu[p + j - 1];
                const double hi = j == points[g] ? old.hi : mu[p + j];
                e.lo[k] = lo;
                e.hi[k] = hi;
                if (wide(lo, hi)) {
                    const int slow = secant && hi - lo > 0.5 * (old.hi - old.lo) ? old.slow + 1 : 0;
                    next[next_groups++] = {k,
                                           k,
                                           lo,
                                           hi,
                                           j == 0 ? old.count_lo : count[p + j - 1],
                                           j == points[g] ? old.count_hi : count[p + j],
                                           j == 0 ? old.det_lo : det[p + j - 1],
                                           j == points[g] ? old.det_hi : det[p + j],
                                           estimate[g],
                                           slow};
                }
                p += points[g];
                continue;
            }
            int above = old.kb;  // count at the lower end of the part, capped
            double lo = old.lo;
            int count_lo = old.count_lo;
            double det_lo = old.det_lo;
            for (int j = 0; j <= points[g]; ++j) {
                const bool last_part = j == points[g];
                const int c = last_part ? std::min(old.ka - 1, above) : std::min(count[p + j], old.kb);
                if (c > above) return false;
                const double hi = last_part ? old.hi : mu[p + j];
                const int count_hi = last_part ? old.count_hi : count[p + j];
                const double det_hi = last_part ? old.det_hi : det[p + j];
                const int ka = std::max(c + 1, old.ka);
                for (int k = ka; k <= above; ++k) {
                    e.lo[k] = lo;
                    e.hi[k] = hi;
                }
                if (ka <= above && wide(lo, hi)) {
                    const int slow = secant && hi - lo > 0.5 * (old.hi - old.lo) ? old.slow + 1 : 0;
                    next[next_groups++] = {ka, above, lo, hi, count_lo, count_hi, det_lo, det_hi, estimate[g], slow};
                }
                above = c;
                lo = hi;
                count_lo = count_hi;
                det_lo = det_hi;
            }
            p += points[g];
        }
        std::swap(open, next);
        groups = next_groups;
    }
    return true;
}

// The sequential search replayed on the enclosures, largest eigenvalues
// first or smallest first. At least i eigenvalues lie on the outer side of
// mu when mu is on the outer side of yes[i], and fewer when mu is on the
// inner side of no[i]; in between an exact count decides.
template <bool largest_first>
class Replay {
public:
    Replay(const double* d, const double* c2, int n, int ne, Enclosures& e)
        : d_(d), c2_(c2), n_(n), count_(std::abs(ne)), e_(e) {
        orient();
        // No eigenvalue count + 1 to raise.
        no_[count_ + 1] = largest_first ? -std::numeric_limits<double>::infinity()
                                        : std::numeric_limits<double>::infinity();
    }

    void run(double r, double tau, double* ev) {
        const double outer_start = largest_first ? r : -r;
        double outer = outer_start;
        for (int i = 1; i <= count_; ++i) ev[i - 1] = -outer_start;
        for (int k = 1; k <= count_; ++k) ev[k - 1] = search(k, ev[k - 1], outer, tau, ev);
    }

private:
    // The search for eigenvalue k from the bounds beta and outer: returns the
    // eigenvalue, and leaves outer at the search's last outer bound. At each
    // step, inside the enclosure of threshold k only an exact count decides;
    // later eigenvalues beyond mu get mu as inner bound (ev(k) is not read
    // again before it is found, and past the first few steps mu is far from
    // the later thresholds).
#if defined(__SSE2__)
    // The bounds and the midpoint stay in vector registers. The outcome of
    // a step is a coin toss for the branch predictor, so both next midpoints
    // are formed and the comparison's mask picks one: from one midpoint to
    // the next is an addition, a multiplication and the pick.
    double search(int k, double beta_start, double& outer_end, double tau, double* ev) {
        const __m128d half = _mm_set_sd(0.5);
        __m128d b = _mm_set_sd(beta_start);
        __m128d o = _mm_set_sd(outer_end);
        __m128d m = _mm_mul_sd(half, _mm_add_sd(b, o));
        for (;;) {
            const double beta = _mm_cvtsd_f64(b);
            const double outer = _mm_cvtsd_f64(o);
            const double mu = _mm_cvtsd_f64(m);
            if (!(std::fabs(beta - outer) > tau && mu != beta && mu != outer)) break;
            if (inside(m, yes_[k], no_[k])) settle(mu);
            if (!inner_side(mu, no_[k + 1])) raise(mu, k, ev);

            const __m128d yes = _mm_set_sd(yes_[k]);
            const __m128d beyond = largest_first ? _mm_cmple_sd(m, yes) : _mm_cmpge_sd(m, yes);
            const __m128d inner_mid = _mm_mul_sd(half, _mm_add_sd(b, m));
            const __m128d outer_mid = _mm_mul_sd(half, _mm_add_sd(m, o));
            b = pick(beyond, m, b);
            o = pick(beyond, o, m);
            m = pick(beyond, outer_mid, inner_mid);
        }
        outer_end = _mm_cvtsd_f64(o);
        return _mm_cvtsd_f64(m);
    }

    // Whether m lies strictly between the bounds yes and no: both
    // comparisons as masks, with no jump on the first, which would be a
    // jump on the outcome.
    static bool inside(__m128d m, double yes, double no) {
        const __m128d between =
            largest_first ? _mm_and_pd(_mm_cmpgt_sd(m, _mm_set_sd(yes)), _mm_cmplt_sd(m, _mm_set_sd(no)))
                          : _mm_and_pd(_mm_cmplt_sd(m, _mm_set_sd(yes)), _mm_cmpgt_sd(m, _mm_set_sd(no)));
        return (_mm_movemask_pd(between) & 1) != 0;
    }

    // a where the mask is set, else b.
    static __m128d pick(__m128d mask, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    }
#else
    // Both next midpoints are formed and one is picked by index.
    double search(int k, double beta, double& outer, double tau, double* ev) {
        double mu = 0.5 * (beta + outer);
        while (std::fabs(beta - outer) > tau && mu != beta && mu != outer) {
            if (!outer_side(mu, yes_[k]) & !inner_side(mu, no_[k])) settle(mu);
            if (!inner_side(mu, no_[k + 1])) raise(mu, k, ev);
            const bool beyond = outer_side(mu, yes_[k]);
            const double next_mu[2] = {0.5 * (beta + mu), 0.5 * (mu + outer)};
            const double next_beta[2] = {beta, mu};
            const double next_outer[2] = {mu, outer};
            beta = next_beta[beyond];
            outer = next_outer[beyond];
            mu = next_mu[beyond];
        }
        return mu;
    }
#endif

    // Whether mu lies on the outer side of a bound t, or on the inner side.
    static bool outer_side(double mu, double t) { return largest_first ? mu <= t : mu >= t; }
    static bool inner_side(double mu, double t) { return largest_first ? mu >= t : mu <= t; }

    // Eigenvalue i from the outer side is the one of threshold i (ne > 0)
    // or of threshold n - i + 1 (ne < 0).
    void orient() {
        for (int i = 1; i <= count_; ++i) {
            const int k = largest_first ? i : n_ - i + 1;
            yes_[i] = largest_first ? e_.lo[k] : e_.hi[k];
            no_[i] = largest_first ? e_.hi[k] : e_.lo[k];
        }
    }

    // An exact count at mu, which decides every threshold there. Kept out of
    // line, like raise: the search's registers then hold its bounds.
    [[gnu::noinline, gnu::cold]] void settle(double mu) {
        e_.record(mu, sturm_count(d_, c2_, n_, mu));
        orient();
    }

    // ev(i) = mu for the eigenvalues i > k beyond mu.
    [[gnu::noinline]] void raise(double mu, int k, double* ev) {
        for (int i = k + 1; i <= count_ && !inner_side(mu, no_[i]); ++i) {
            if (!outer_side(mu, yes_[i])) settle(mu);
            if (!outer_side(mu, yes_[i])) break;
            ev[i - 1] = mu;
        }
    }

    const double* d_;
    const double* c2_;
    int n_;
    int count_;
    Enclosures& e_;
    double yes_[nmax + 2];
    double no_[nmax + 2];
};

}  // namespace

// Two phases. The count C(mu) is a non-increasing function of mu, so it is
// described by thresholds J(k), the largest double with C >= k, and the
// search only ever asks whether C(mu) >= k (ne > 0) or C(mu) < n - k + 1
// (ne < 0) at its midpoints. First, enclosures of the thresholds it can ask
// about are narrowed with counts at many points at a time, until the search
// can hardly ask inside them. Then the search runs step for step, answered
// from the enclosures or, inside one, by an exact count.
//
// Why C is monotone (with the conditions of count_is_monotone): run the
// recurrence at mu1 < mu2 side by side and order the states (negative terms
// so far, current term) by more negatives first, then by the smaller term.
// Rounding keeps every operation monotone: d - mu falls as mu rises;
// -c2 / q rises with q on either side of 0; a zero term makes the next one
// count as negative, as if it were -inf, the least of all; and after a
// negative term the next one is at least d - mu, after a positive one at
// most d - mu. So the run at mu2 is never behind the run at mu1, and ends
// with at least as many negative terms.
namespace {

template <bool in_registers>
[[gnu::always_inline]] inline void search_with_enclosures(const double* d, const double* c2, int n, int ne, double r,
                                                          double tau, double* ev, const double* guesses) {
    if (n > nmax || !count_is_monotone(d, c2, n, r, tau)) {
        bisect_sequential(d, c2, n, ne, r, tau, ev);
        return;
    }
    const int count = std::abs(ne);

    // 1. The thresholds the search can ask about, narrowed.
    Enclosures e;
    e.first = ne > 0 ? 1 : n - count + 1;
    e.last = ne > 0 ? count : n;
    const double bound = std::fabs(r);
    for (int k = e.first; k <= e.last; ++k) {
        e.lo[k] = -bound;
        e.hi[k] = bound;
    }
    // The determinant is formed of terms q / R, which keeps it in range
    // for matrices not graded too steeply.
    const double scale = bound > 0 ? 1 / bound : 1.0;
    if (!refine<in_registers>(d, c2, n, tau * tau_fraction, scale, guesses, guesses != nullptr ? count : 0, e)) {
        bisect_sequential(d, c2, n, ne, r, tau, ev);
        return;
    }

    // 2. The sequential search, step for step.
    if (ne > 0) {
        Replay<true>(d, c2, n, ne, e).run(r, tau, ev);
    } else {
        Replay<false>(d, c2, n, ne, e).run(r, tau, ev);
    }
}


// The search compiled for the baseline instruction set and, on x86-64, for
// wider vector units, where the counts of many points side by side take
// two or four times as many lanes per instruction. Every operation is an
// IEEE operation on doubles with nothing contracted, so all of them give the
// same bits.
[[gnu::flatten]] void search_baseline(const double* d, const double* c2, int n, int ne, double r, double tau,
                                      double* ev, const double* guesses) {
    search_with_enclosures<false>(d, c2, n, ne, r, tau, ev, guesses);
}

#if SHEARSIM_VECTOR_VARIANTS
[[gnu::flatten, gnu::target("arch=x86-64-v3")]] void search_avx2(const double* d, const double* c2, int n, int ne,
                                                                 double r, double tau, double* ev, const double* guesses) {
    search_with_enclosures<false>(d, c2, n, ne, r, tau, ev, guesses);
}

[[gnu::flatten, gnu::target("arch=x86-64-v4")]] void search_avx512(const double* d, const double* c2, int n, int ne,
                                                                   double r, double tau, double* ev, const double* guesses) {
    search_with_enclosures<true>(d, c2, n, ne, r, tau, ev, guesses);
}
#endif

}  // namespace

bool vector_unit_available(VectorUnit unit) {
    switch (unit) {
    case VectorUnit::baseline: return true;
#if SHEARSIM_VECTOR_VARIANTS
    case VectorUnit::avx2: return __builtin_cpu_supports("x86-64-v3");
    case VectorUnit::avx512: return __builtin_cpu_supports("x86-64-v4");
#else
    default: return false;
#endif
    }
    return false;
}

void bisect_fast_on(VectorUnit unit, const double* d, const double* c2, int n, int ne, double r, double tau,
                    double* ev, const double* guesses) {
    switch (unit) {
#if SHEARSIM_VECTOR_VARIANTS
    case VectorUnit::avx512: search_avx512(d, c2, n, ne, r, tau, ev, guesses); return;
    case VectorUnit::avx2: search_avx2(d, c2, n, ne, r, tau, ev, guesses); return;
#endif
    default: search_baseline(d, c2, n, ne, r, tau, ev, guesses); return;
    }
}

void bisect_fast(const double* d, const double* c2, int n, int ne, double r, double tau, double* ev,
                 const double* guesses) {
    for (const VectorUnit unit : {VectorUnit::avx512, VectorUnit::avx2}) {
        if (vector_unit_available(unit)) {
            bisect_fast_on(unit, d, c2, n, ne, r, tau, ev, guesses);
            return;
        }
    }
    search_baseline(d, c2, n, ne, r, tau, ev, guesses);
}

}  // namespace shearsim
