#include "driver/analysis.h"

#include <algorithm>

#include "driver/mode_report.h"
#include "modal/modal.h"
#include "story/story.h"

namespace shearsim {

std::string start_analysis(Analysis& a) {
    RunState& s = a.s;
    const int n = s.deck.n;
    allocate_histories(s);

    // The initial structure: every drift 0, every element in its first branch,
    // with the elastic springs and P-Delta of a model beside the classic three.
    stiff(a.el, s.xk, s.ak, s.disp.data() + history_column(1), n, 1);
    const StoryForces rest = forces_at_rest(a.el, n);
    if (!std::equal(rest.tangent, rest.tangent + n, s.ak)) {
        std::copy(rest.tangent, rest.tangent + n, s.ak);
        chain_stiffness(s.xk, s.ak, n);
    }
    mode(s.xk, s.deck.xm, s.phi, s.om, n);
    a.points_done = 1;
    return mode_report(s.om, s.phi, s.deck.xm, s.tp, n);
}

}  // namespace shearsim
