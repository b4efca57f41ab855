// Reading of the ground-motion record "wave.txt", and the step increments a
// run derives from any record.
#pragma once

#include <cstddef>

#include "integrators/run_state.h"
#include "common/text_input.h"

namespace shearsim {

// The most values the classic record holds: with the leading zero they fill
// the lmax time points of a run.
constexpr std::size_t classic_record_values = lmax - 1;

// Reads the record's interval and values from `in`.
//
//   in          in: the record file, opened; out: read to its end
//   record      out: interval, and acc with acc(1) = 0 and acc(k + 1) = the
//               k-th value of the file (the first number of each line after
//               the interval line). Nothing else is written.
//   max_values  the most values taken; one more stops at its line
//
// Every failure ends the run (RunStopped, status_input_error): an empty file,
// an interval that is not positive, a value that is not a number, or more
// than max_values values.
void read_record_values(TextInput& in, Record& record, std::size_t max_values);

// Derives from the interval and acc of `record` the time points for `div`
// sub-steps per record interval, with `rest_points` points of zero ground
// acceleration after acc: npt, div, nstep, dt and dtau. The caller keeps
// (npt - 1) * div + 1 within an int.
void derive_increments(Record& record, int div, int rest_points = 0);

// The classic record: at most classic_record_values values, one sub-step per
// record interval.
void read_record(TextInput& in, Record& record);

}  // namespace shearsim
