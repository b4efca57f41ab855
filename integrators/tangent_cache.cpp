#include "integrators/tangent_cache.h"

#include <cstring>

namespace shearsim {

const StepMatrices* find_matrices(TangentCache& cache, const double* ak, int n) {
    // Bit for bit: tangents that differ only in the sign of a zero or in a
    // not-a-number's payload are different tangents.
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(n);
    // The latest entry first: most steps keep the tangents of the step before.
    for (int probe = 0; probe < cache.entries; ++probe) {
        const int e = (cache.latest + cache.entries - probe) % cache.entries;
        if (std::memcmp(cache.tangents[e], ak, bytes) == 0) {
            cache.latest = e;
            return &cache.matrices[e];
        }
    }
    return nullptr;
}

StepMatrices& free_matrices(TangentCache& cache) { return cache.matrices[cache.oldest]; }

const StepMatrices& remember_matrices(TangentCache& cache, const double* ak, int n) {
    const int e = cache.oldest;
    std::memcpy(cache.tangents[e], ak, sizeof(double) * static_cast<std::size_t>(n));
    cache.latest = e;
    cache.oldest = (e + 1) % cache.capacity;
    if (cache.entries < cache.capacity) ++cache.entries;
    return cache.matrices[e];
}

}  // namespace shearsim
