// The classic analysis run: "input.txt" and "wave.txt" in the current
// directory, the mode report on standard error, "output.csv" out.
#pragma once

#include <atomic>

namespace shearsim {

// Runs one analysis in the current directory: reads "input.txt" and
// "wave.txt", writes the mode report to standard error and the response
// history to "output.csv". Returns the exit status: 0 when the analysis ran
// to its end, 1 on an input or file error, 3 when a numerical failure
// stopped it, 128 + the signal number when `interrupt` (if given) was raised
// to that number, which ends the run after the step in progress.
int run(const std::atomic<int>* interrupt = nullptr);

}  // namespace shearsim
