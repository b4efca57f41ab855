// Reading of the ground-motion record "wave.txt".
#pragma once

#include "driver/run_state.h"
#include "driver/text_input.h"

namespace shearsim {

// Reads the record from `in` and derives the step increments.
//
//   in       in: the record file, opened; out: read to its end
//   record   out: acc(1) = 0 and acc(k + 1) = the k-th value of the file (the
//            first number of each line after the interval line), npt, the
//            increments zz(1..(npt - 1) * div), nstep, dt and dtau. Entries of
//            acc and zz beyond those are not written.
//
// Every failure ends the run (RunStopped, status_input_error): an empty file,
// an interval that is not positive, a value that is not a number, or more
// values than a run holds ((lmax - 1) / div), which stops at the first value
// too many.
void read_record(TextInput& in, Record& record);

}  // namespace shearsim
