/*
 * Builds the table of periods and the table of shapes in one string, turning the method's mode
 * order round in both so that a mode has the same number in each.
 */
#include "results/modes_text.h"

#include "common/shearsim.h"
#include "results/value_text.h"

namespace shearsim {

std::string modes_text(const double* tp, const double* om, const double* phi, int n) {
    std::string text = "Modes of the initial structure, " + std::to_string(n) +
                       (n == 1 ? " story" : " stories") +
                       ", the longest period first.\n"
                       "Shapes have unit generalized mass: the sum over the floors of mass * shape^2 is 1.\n\n"
                       "mode  period (s)  circular frequency (rad/s)\n";
    // Mode m of the file is mode n + 1 - m of the method, whose eigenvalues
    // come in descending order.
    for (int m = 1; m <= n; ++m) {
        // With n = 3, mode 1 of the file is j = 3 and reads tp[2]; mode 3 is j = 1 and reads
        // tp[0].
        const int j = n + 1 - m;
        text += std::to_string(m) + "  " + shortest(tp[j - 1]) + "  " + shortest(om[j - 1]) + "\n";
    }
    text += "\nshapes: one line per floor, the top floor first; one column per mode\n";
    text += "floor";
    for (int m = 1; m <= n; ++m) text += "  mode " + std::to_string(m);
    text += "\n";
    for (int k = n; k >= 1; --k) {
        text += std::to_string(k);
        // idx counts floors and modes from 1, so mode 1 is column n here.
        for (int m = 1; m <= n; ++m) text += "  " + shortest(phi[idx(k, n + 1 - m, nmax)]);
        text += "\n";
    }
    return text;
}

}  // namespace shearsim
