// The classic program: takes no arguments; works on "input.txt", "wave.txt"
// and "output.csv" in the current directory.
#include "common/interrupt.h"
#include "driver/run.h"

int main() { return shearsim::run(shearsim::catch_interrupts()); }
