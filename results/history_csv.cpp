/*
 * Writes the response history as CSV straight into the buffer of a results file: the header and a
 * row at rest on construction, then one row for each point marked for recording.
 */
#include "results/history_csv.h"

#include <cstring>
#include <vector>

#include "results/value_text.h"

namespace shearsim {

std::string history_header(int n, const std::string& force) {
    std::string header = "time (s)";
    for (int j = 1; j <= n; ++j) {
        const std::string floor = ",floor " + std::to_string(j);
        const std::string story = ",story " + std::to_string(j);
        header += floor + " absolute acceleration (m/s2)" + floor + " relative velocity (m/s)" + floor +
                  " relative displacement (m)" + story + " drift (m)" + story + " shear (" + force + ")";
    }
    return header;
}

HistoryCsvWriter::HistoryCsvWriter(ResultsFile& out, int n, const std::string& force) : out_(out), n_(n) {
    const std::string header = history_header(n, force) + "\n";
    char* p = reserve_bytes(out_, header.size());
    std::memcpy(p, header.data(), header.size());
    commit_bytes(out_, header.size());
    // One array of zeros serves all five quantities. With a ground acceleration of 0 as well, the
    // absolute acceleration of this row is also 0.
    const std::vector<double> rest(static_cast<std::size_t>(n), 0.0);
    row(0.0, rest.data(), rest.data(), rest.data(), rest.data(), rest.data(), 0.0);
}

void HistoryCsvWriter::point(const Point& p) {
    if (p.record_point) row(p.time, p.ddx, p.dx, p.x, p.disp, p.q, p.ddx0);
}

void HistoryCsvWriter::row(double time, const double* ddx, const double* dx, const double* x,
                           const double* disp, const double* q, double ddx0) {
    // An upper bound, reserved before anything is written: 1 + 5n numbers, each with a separator,
    // plus one byte. For n = 2 that is 11 * (seven_digits_max + 1) + 1.
    const std::size_t longest = (1 + 5 * static_cast<std::size_t>(n_)) * (seven_digits_max + 1) + 1;
    char* const start = reserve_bytes(out_, longest);
    char* p = put_seven_digits(time, start);
    // The five values must keep the order of the columns in history_header.
    for (int j = 0; j < n_; ++j) {
        *p++ = ',';
        p = put_seven_digits(ddx[j] + ddx0, p);
        *p++ = ',';
        p = put_seven_digits(dx[j], p);
        *p++ = ',';
        p = put_seven_digits(x[j], p);
        *p++ = ',';
        p = put_seven_digits(disp[j], p);
        *p++ = ',';
        p = put_seven_digits(q[j], p);
    }
    *p++ = '\n';
    // Commits only the bytes written, which are usually fewer than those reserved.
    commit_bytes(out_, static_cast<std::size_t>(p - start));
}

}  // namespace shearsim
