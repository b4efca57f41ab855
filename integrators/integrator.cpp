/*
 * Turns the integrator kind into its name or into the one call that runs it; both switches leave
 * equilibrium as the fallback.
 */
#include "integrators/integrator.h"

#include "integrators/classic.h"

namespace shearsim {

const char* integrator_name(IntegratorKind kind) {
    switch (kind) {
        case IntegratorKind::classic:
            return "classic";
        case IntegratorKind::exact:
            return "exact";
        case IntegratorKind::equilibrium:
            break;
    }
    // Also reached by a value outside the enum, so the result is never null.
    return "equilibrium";
}

void run_integrator(Analysis& a, const IntegratorSettings& settings, EquilibriumReport& equilibrium,
                    ExactReport& exact) {
    switch (settings.kind) {
        case IntegratorKind::classic:
            run_steps(a);
            return;
        case IntegratorKind::exact:
            run_exact(a, settings.exact, exact);
            return;
        case IntegratorKind::equilibrium:
            break;
    }
    // After the switch, so an unlisted kind still runs an integrator instead of returning with no
    // point computed.
    run_equilibrium(a, settings.equilibrium, equilibrium);
}

}  // namespace shearsim
