// The energy balance every integrator reports: its error, as a fraction of
// the input energy, is a run's check of convergence.
#pragma once

namespace shearsim {

// Energies at the end of the run, in the deck's force unit times m, relative
// to the ground: the input of the ground motion, the kinetic energy, what
// the damping dissipated, the strain energy the springs would give back on
// elastic unloading, and what they dissipated in their loops.
struct EnergyBalance {
    double input = 0;
    double kinetic = 0;
    double damping = 0;
    double strain = 0;
    double hysteretic = 0;
    double error = 0;  // |input - (kinetic + damping + strain + hysteretic)| / |input|
};

}  // namespace shearsim
