// "history.csv": the response history with a header row, one row per record
// point, for spreadsheets, pandas and R as they are.
#pragma once

#include <string>

#include "integrators/analysis.h"
#include "driver/results.h"

namespace shearsim {

// The header row, without its line feed: time, then for every story j its
// floor's absolute acceleration, relative velocity and relative displacement
// and its drift and shear, each named with its story and unit.
std::string history_header(int n, const std::string& force = "force");

// Writes the rows of the record points: time, then per story the five values
// of the header, seven significant digits each, commas between them, no
// trailing comma. The row of time 0, the building at rest, comes first.
class HistoryCsvWriter : public PointObserver {
public:
    // Writes the header (shears in `force`, the unit's name when it is
    // known) and the row of time 0 to `out`, which stays the caller's to close.
    HistoryCsvWriter(ResultsFile& out, int n, const std::string& force = "force");
    void point(const Point& p) override;

private:
    void row(double time, const double* ddx, const double* dx, const double* x, const double* disp,
             const double* q, double ddx0);

    ResultsFile& out_;
    int n_;
};

}  // namespace shearsim
