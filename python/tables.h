// The tables of a campaign's folder (results.csv, ida.csv, ...) as numpy
// structured arrays or pandas DataFrames, and pandas itself, which is
// optional.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace shearsim {

// pandas, or ImportError saying that `what` needs it and how to install it.
pybind11::module_ import_pandas(const std::string& what);

// The CSV file at `path` (a header row, then rows) as a numpy structured
// array, one field per column under the header's name, or as a pandas
// DataFrame when `frame`. The fields are typed by their names, whatever
// the rows hold, so that every table of a kind has the same types:
//   text   deck, record, measure, outcome, collapse_reason, edp
//   int64  status, collapse, runs, records, collapsed, censored, count,
//          collapses (float64 with NaN when a row leaves one empty)
//   float64 every other column; an empty field is NaN
pybind11::object read_table(const std::string& path, bool frame);

}  // namespace shearsim
