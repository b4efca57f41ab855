// The analysis run: the program's single entry.
#pragma once

namespace shearsim {

// Runs one analysis in the current directory: reads "input.txt" and
// "wave.txt", writes the mode report to standard error and the response
// history to "output.csv". Returns the exit status: 0 when the analysis ran
// to its end, 1 on an input or file error, 3 when a numerical failure
// stopped it.
int run();

}  // namespace shearsim
