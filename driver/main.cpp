// shearsim: nonlinear earthquake response of a multi-story shear building.
// Takes no arguments; works on "input.txt", "wave.txt" and "output.csv" in
// the current directory.
#include "driver/run.h"

int main() { return shearsim::run(); }
