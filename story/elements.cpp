// The element blocks and band centres: the hysteretic history of every
// story, kept in static storage for the whole run.
#include <algorithm>
#include <iterator>

#include "story/story.h"

namespace shearsim {

BilinearBlock cbilin;
SlipBlock cslip;
TrilinearBlock cdtri;
double bilin_d0[nmax];
double dtri_d0[nmax];

void reset_elements() {
    cbilin = BilinearBlock{};
    cslip = SlipBlock{};
    cdtri = TrilinearBlock{};
    std::fill(std::begin(bilin_d0), std::end(bilin_d0), 0.0);
    std::fill(std::begin(dtri_d0), std::end(dtri_d0), 0.0);
}

}  // namespace shearsim
