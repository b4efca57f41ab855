// Plain tables: one acceleration a line (the interval given by the caller),
// or two columns, time and acceleration, separated by blanks or commas.
// Lines starting with '#' are comments, blank lines are passed over, and the
// first line may name the columns. The accelerations are the record's values
// in order, whatever the first time is; the times only give the interval and
// must be uniformly spaced.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/record_text.h"

namespace shearsim::record_text {

namespace {

bool is_comment_or_blank(std::string_view line) {
    std::string_view text = trim(line);
    return tokens(text).empty() || text.front() == '#';
}

}  // namespace

GroundMotion read_table(const std::string& name, std::string_view text, const RecordOptions& options) {
    if (!options.units) stop(name, 0, "a table does not state its units; name them (g, m/s2 or cm/s2) with " +
                                      option_name(options.caller, Option::units));
    const std::optional<double> factor = to_cm_s2(*options.units);

    // 1. The rows: a column count fixed by the first, the times kept for the
    //    check of their spacing.
    Lines lines(text);
    Line line;
    std::size_t columns = 0;
    bool names_allowed = true;
    std::vector<double> times;
    std::vector<int> row_lines;
    GroundMotion record{name, RecordFormat::table, *options.units, 0.0, {}, {}};
    while (lines.next(line)) {
        if (is_comment_or_blank(line.text)) continue;
        const std::vector<std::string_view> parts = tokens(line.text);
        if (names_allowed && !parse_number(parts[0])) {
            names_allowed = false;
            continue;
        }
        names_allowed = false;
        if (columns == 0) {
            columns = parts.size();
            if (columns > 2)
                stop(name, line.number,
                     "expected one column (acceleration) or two (time, acceleration), found " +
                         std::to_string(columns) + " values");
        }
        if (parts.size() != columns)
            stop(name, line.number,
                 "expected " + std::to_string(columns) + (columns == 1 ? " value" : " values") +
                     " as on the first row, found " + std::to_string(parts.size()));
        std::vector<double> row;
        for (std::string_view part : parts) {
            std::optional<double> value = parse_number(part);
            if (!value)
                stop(name, line.number,
                     std::string("expected a number (") + (row.size() + 1 < columns ? "time" : "acceleration") +
                         " of row " + std::to_string(record.values.size() + 1) + "), found " + quoted(part));
            row.push_back(*value);
        }
        if (columns == 2) {
            if (!std::isfinite(row[0]))
                stop(name, line.number, "expected a finite time, found " + quoted(parts[0]));
            times.push_back(row[0]);
            row_lines.push_back(line.number);
        }
        record.values.push_back(factor ? row.back() * *factor : row.back());
    }

    // 2. The interval: given for one column; from the ends of the time column
    //    for two, each time within a fraction of it of its place.
    if (columns != 2) {
        if (!options.dt)
            stop(name, 0, "a one-column table needs its interval; name it with " + option_name(options.caller, Option::dt));
        if (!(*options.dt > 0.0) || !std::isfinite(*options.dt))
            stop(name, 0, "the interval of a table must be positive, not " + shortest(*options.dt));
        record.interval = *options.dt;
        return record;
    }
    const std::size_t rows = times.size();
    if (rows < 2) {
        if (!options.dt) stop(name, row_lines[0], "a table of one row does not give its interval; name it with " +
                                                   option_name(options.caller, Option::dt));
        record.interval = *options.dt;
        return record;
    }
    const double dt = (times[rows - 1] - times[0]) / static_cast<double>(rows - 1);
    if (!(dt > 0.0) || !std::isfinite(dt))
        stop(name, row_lines[rows - 1],
             "expected times that increase, found " + shortest(times[0]) + " s on line " +
                 std::to_string(row_lines[0]) + " and " + shortest(times[rows - 1]) + " s on this one");
    // Each step against the typical (median) step names the line of a gap;
    // each time against its place on the uniform grid catches a drift.
    std::vector<double> steps(rows - 1);
    for (std::size_t k = 1; k < rows; ++k) steps[k - 1] = times[k] - times[k - 1];
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    const double typical_step = steps[steps.size() / 2];
    const double tolerance = spacing_tolerance * dt;
    for (std::size_t k = 1; k < rows; ++k)
        if (!(std::fabs(times[k] - times[k - 1] - typical_step) <= tolerance))
            stop(name, row_lines[k],
                 "time " + readable(times[k]) + " s breaks the uniform spacing: expected " +
                     readable(times[k - 1] + typical_step) + " s (interval " + readable(typical_step) +
                     " s, to 5% of it)");
    for (std::size_t k = 1; k < rows; ++k) {
        const double place = times[0] + static_cast<double>(k) * dt;
        if (!(std::fabs(times[k] - place) <= tolerance))
            stop(name, row_lines[k],
                 "time " + readable(times[k]) + " s drifts from the uniform spacing: expected " + readable(place) +
                     " s (interval " + readable(dt) + " s, to 5% of it)");
    }
    check_stated_interval(name, row_lines[1], dt, options);
    record.interval = dt;
    return record;
}

}  // namespace shearsim::record_text
