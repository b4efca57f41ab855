// shearsim: nonlinear earthquake response of a multi-story shear building.
// Without arguments the classic program; with a command, the tools around it.
#include "cli/commands.h"

int main(int argc, char** argv) { return shearsim::main_command(argc, argv); }
