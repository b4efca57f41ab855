#include "integrators/exact_ladder.h"

#include <algorithm>
#include <cmath>

namespace shearsim {

double Ladder::span(int level) const { return std::ldexp(h, -level); }

namespace {

// c = a b for dim x dim column-major matrices (c apart from a and b).
void multiply(const double* a, const double* b, double* c, int dim) {
    std::fill(c, c + dim * dim, 0.0);
    for (int j = 0; j < dim; ++j)
        for (int k = 0; k < dim; ++k) {
            const double bkj = b[k + j * dim];
            if (bkj == 0) continue;
            for (int i = 0; i < dim; ++i) c[i + j * dim] += a[i + k * dim] * bkj;
        }
}

// c = a' b.
void multiply_transposed(const double* a, const double* b, double* c, int dim) {
    for (int j = 0; j < dim; ++j)
        for (int i = 0; i < dim; ++i) {
            double sum = 0;
            for (int k = 0; k < dim; ++k) sum += a[k + i * dim] * b[k + j * dim];
            c[i + j * dim] = sum;
        }
}

double largest_column_sum(const double* a, int dim) {
    double largest = 0;
    for (int j = 0; j < dim; ++j) {
        double sum = 0;
        for (int i = 0; i < dim; ++i) sum += std::fabs(a[i + j * dim]);
        largest = std::max(largest, sum);
    }
    return largest;
}

// Gauss-Legendre nodes and weights on [0, 1], eight points: exact for
// polynomials of degree 15, and the integrands' series fall far faster.
constexpr double gauss_nodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
constexpr double gauss_weights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

// Powers of two d such that D^-1 E D has rows and columns of like size
// (the balancing of an eigenvalue solver): a stiff spring's entries then no
// longer set the norm alone, fewer squarings are needed, and each rounds
// less. Powers of two scale without rounding.
std::vector<double> balancing(const double* e, int dim) {
    std::vector<double> d(static_cast<std::size_t>(dim), 1.0);
    for (int sweep = 0; sweep < 100; ++sweep) {
        bool changed = false;
        for (int i = 0; i < dim; ++i) {
            double column = 0;
            double row = 0;
            for (int k = 0; k < dim; ++k) {
                if (k == i) continue;
                column += std::fabs(e[k + i * dim]) * d[static_cast<std::size_t>(i)] / d[static_cast<std::size_t>(k)];
                row += std::fabs(e[i + k * dim]) * d[static_cast<std::size_t>(k)] / d[static_cast<std::size_t>(i)];
            }
            if (column == 0 || row == 0) continue;
            double f = 1;
            const double sum = column + row;
            while (column < row / 4) {
                column *= 2;
                row /= 2;
                f *= 2;
            }
            while (column > row * 4) {
                column /= 2;
                row *= 2;
                f /= 2;
            }
            if (column + row < 0.95 * sum) {
                d[static_cast<std::size_t>(i)] *= f;
                changed = true;
            }
        }
        if (!changed) break;
    }
    return d;
}

}  // namespace

bool build_ladder(Ladder& ladder, const double* e_given, int dim, double h, const double* q_given, int forms, int deepest) {
    const std::size_t size = static_cast<std::size_t>(dim) * dim;
    // 0. Balance: E_b = D^-1 E D, Q_b = D Q D; the ladder of E_b is taken
    //    back at the end: exp(E t) = D exp(E_b t) D^-1, W = D^-1 W_b D^-1.
    const std::vector<double> d = balancing(e_given, dim);
    std::vector<double> balanced(size);
    std::vector<double> balanced_q(size * static_cast<std::size_t>(forms));
    for (int j = 0; j < dim; ++j)
        for (int i = 0; i < dim; ++i) {
            const std::size_t at = static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * dim;
            balanced[at] = e_given[at] * d[static_cast<std::size_t>(j)] / d[static_cast<std::size_t>(i)];
            for (int f = 0; f < forms; ++f)
                balanced_q[at + size * f] = q_given[at + size * f] * d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
        }
    const double* e = balanced.data();
    const double* q = balanced_q.data();
    const double norm = largest_column_sum(e, dim);
    if (!std::isfinite(norm) || !(h > 0)) return false;
    // 1. The finest level: its span times the norm at most 1/2.
    int finest = 0;
    while (std::ldexp(norm * h, -finest) > 0.5) {
        if (++finest >= deepest) return false;
    }
    ladder.dim = dim;
    ladder.levels = finest + 1;
    ladder.h = h;
    ladder.forms = forms;
    ladder.phi.assign(size * ladder.levels, 0.0);
    ladder.form.assign(size * ladder.levels * forms, 0.0);

    // 2. The series of exp(E t) on the finest span, in powers of t / span:
    //    terms[m] = (E span)^m / m!, until they pass below the last bit.
    const double span = ladder.span(finest);
    std::vector<double> x(size);
    for (std::size_t i = 0; i < size; ++i) x[i] = e[i] * span;
    std::vector<std::vector<double>> terms;
    terms.emplace_back(size, 0.0);
    for (int i = 0; i < dim; ++i) terms[0][i + i * dim] = 1.0;
    for (int m = 1; m < 40; ++m) {
        std::vector<double> next(size);
        multiply(terms.back().data(), x.data(), next.data(), dim);
        for (double& v : next) v /= m;
        const double size_of_term = largest_column_sum(next.data(), dim);
        terms.push_back(std::move(next));
        if (size_of_term <= 1e-18) break;
    }
    auto series_at = [&](double fraction, double* out) {
        std::fill(out, out + size, 0.0);
        for (int m = static_cast<int>(terms.size()) - 1; m >= 0; --m) {
            for (std::size_t i = 0; i < size; ++i) out[i] = out[i] * fraction + terms[static_cast<std::size_t>(m)][i];
        }
    };
    double* finest_phi = ladder.phi.data() + size * finest;
    series_at(1.0, finest_phi);

    // 3. The integrals on the finest span by Gauss-Legendre quadrature.
    std::vector<double> at(size), qat(size), product(size);
    for (int node = 0; node < 8; ++node) {
        const double fraction = node < 4 ? 0.5 * (1.0 - gauss_nodes[3 - node]) : 0.5 * (1.0 + gauss_nodes[node - 4]);
        const double weight = 0.5 * span * gauss_weights[node < 4 ? 3 - node : node - 4];
        series_at(fraction, at.data());
        for (int f = 0; f < forms; ++f) {
            multiply(q + size * f, at.data(), qat.data(), dim);
            multiply_transposed(at.data(), qat.data(), product.data(), dim);
            double* w = ladder.form.data() + (static_cast<std::size_t>(finest) * forms + f) * size;
            for (std::size_t i = 0; i < size; ++i) w[i] += weight * product[i];
        }
    }

    // 4. Up the ladder: exp(E 2t) = exp(E t)^2, and the integral over 2t is
    //    that over t plus the same seen from the state at t.
    std::vector<double> wphi(size);
    for (int level = finest - 1; level >= 0; --level) {
        const double* finer = ladder.phi.data() + size * (level + 1);
        multiply(finer, finer, ladder.phi.data() + size * level, dim);
        for (int f = 0; f < forms; ++f) {
            const double* w_finer = ladder.form.data() + (static_cast<std::size_t>(level + 1) * forms + f) * size;
            double* w = ladder.form.data() + (static_cast<std::size_t>(level) * forms + f) * size;
            multiply(w_finer, finer, wphi.data(), dim);
            multiply_transposed(finer, wphi.data(), w, dim);
            for (std::size_t i = 0; i < size; ++i) w[i] += w_finer[i];
        }
    }
    // 5. Back from the balanced variables.
    for (int level = 0; level < ladder.levels; ++level) {
        double* phi = ladder.phi.data() + size * level;
        for (int j = 0; j < dim; ++j)
            for (int i = 0; i < dim; ++i)
                phi[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * dim] *=
                    d[static_cast<std::size_t>(i)] / d[static_cast<std::size_t>(j)];
        for (int f = 0; f < forms; ++f) {
            double* w = ladder.form.data() + (static_cast<std::size_t>(level) * forms + f) * size;
            for (int j = 0; j < dim; ++j)
                for (int i = 0; i < dim; ++i)
                    w[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * dim] /=
                        d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
        }
    }
    for (double v : ladder.phi)
        if (!std::isfinite(v)) return false;
    for (double v : ladder.form)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace shearsim
