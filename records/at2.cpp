// PEER .AT2 records: a few heading lines, one of which may state the units,
// a line giving the number of points and the interval, then the values, any
// number to a line. The velocity and displacement files of the same layout
// (.VT2, .DT2) are refused by what their heading says, whatever their name
// and whatever units the caller gives.
//
// The count line comes in two layouts:
//   NPTS=  4000, DT= .01000 SEC          (names, then values; any order)
//   4096    0.0100    NPTS, DT           (values, then their names)
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/record_text.h"

namespace shearsim::record_text {

namespace {

// The count line is one of the first lines of the file.
constexpr int heading_lines = 10;

bool names_count(std::string_view token) {
    std::string word = upper(token);
    return word == "NPTS" || word == "DT";
}

// The units a heading line states after the word UNITS ("IN UNITS OF G.",
// "The units are (g)", "UNITS: CM/S/S"). No value when the line names none;
// `unit_text` is what follows, for the message when it names none we know.
std::optional<AccelerationUnit> stated_units(std::string_view line, bool& states, std::string& unit_text) {
    std::string text = upper(line);
    std::size_t at = text.find("UNIT");
    while (at != std::string::npos && at > 0 && text[at - 1] >= 'A' && text[at - 1] <= 'Z')
        at = text.find("UNIT", at + 1);
    states = at != std::string::npos;
    if (!states) return std::nullopt;
    std::size_t k = at + 4;
    if (k < text.size() && text[k] == 'S') ++k;
    // Separators and the filler words between UNITS and the unit itself.
    for (;;) {
        while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == ':' || text[k] == '=' ||
                                   text[k] == '(' || text[k] == '['))
            ++k;
        bool filler = false;
        for (std::string_view word : {"OF ", "ARE ", "IN ", "IS "}) {
            if (text.compare(k, word.size(), word) == 0) {
                k += word.size();
                filler = true;
                break;
            }
        }
        if (!filler) break;
    }
    std::size_t end = k;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ',' && text[end] != ')' &&
           text[end] != ']' && text[end] != ';')
        ++end;
    std::string unit = text.substr(k, end - k);
    while (!unit.empty() && unit.back() == '.') unit.pop_back();
    unit_text = unit;
    if (unit == "G") return AccelerationUnit::g;
    for (std::string_view per_second_squared : {"/S2", "/S^2", "/S**2", "/SEC2", "/SEC^2", "/SEC**2", "/SEC/SEC", "/S/S"}) {
        if (unit == "CM" + std::string(per_second_squared)) return AccelerationUnit::cm_s2;
        if (unit == "M" + std::string(per_second_squared)) return AccelerationUnit::m_s2;
    }
    if (unit == "GAL" || unit == "GALS") return AccelerationUnit::cm_s2;
    return std::nullopt;
}

// The kind of time series a heading line names when it is not an
// acceleration ("VELOCITY TIME SERIES IN UNITS OF CM/S", "DISPLACEMENT TIME
// HISTORY IN UNITS OF CM"): the velocity and displacement files that come
// with each acceleration file of the PEER set. Empty for any other line.
std::string_view other_series(std::string_view line) {
    const std::string text = upper(line);
    auto has_word = [&](std::string_view word) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
            const bool starts = at == 0 || !(text[at - 1] >= 'A' && text[at - 1] <= 'Z');
            const std::size_t end = at + word.size();
            const bool ends = end == text.size() || !(text[end] >= 'A' && text[end] <= 'Z');
            if (starts && ends) return true;
        }
        return false;
    };
    if (has_word("ACCELERATION")) return {};
    if (has_word("VELOCITY")) return "velocity";
    if (has_word("DISPLACEMENT")) return "displacement";
    return {};
}

struct Count {
    int npts;
    double dt;
};

// Reads the count line in either layout.
Count read_count_line(const std::string& name, const Line& line) {
    const std::vector<std::string_view> parts = tokens(line.text, true);
    std::string_view npts_token, dt_token;

    // 1. Names with their values after them.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        if (!parse_number(parts[k + 1])) continue;
        std::string word = upper(parts[k]);
        if (word == "NPTS" && npts_token.empty()) npts_token = parts[k + 1];
        if (word == "DT" && dt_token.empty()) dt_token = parts[k + 1];
    }

    // 2. Values first, then their names in the same order.
    if (npts_token.empty() || dt_token.empty()) {
        npts_token = dt_token = {};
        std::vector<std::string_view> numbers, names;
        for (std::string_view part : parts) {
            if (names.empty() && parse_number(part))
                numbers.push_back(part);
            else if (names_count(part))
                names.push_back(part);
        }
        if (names.size() == 2 && numbers.size() == 2 && upper(names[0]) != upper(names[1])) {
            const bool npts_first = upper(names[0]) == "NPTS";
            npts_token = numbers[npts_first ? 0 : 1];
            dt_token = numbers[npts_first ? 1 : 0];
        }
    }
    if (npts_token.empty() || dt_token.empty())
        stop(name, line.number,
             "expected the number of points and the interval (\"NPTS= 4000, DT= .01 SEC\" or "
             "\"4000 .01 NPTS, DT\"), found " + quoted(trim(line.text)));

    const std::optional<int> npts = parse_int(npts_token);
    if (!npts || *npts < 0)
        stop(name, line.number, "expected NPTS to be a whole number of points, found " + quoted(npts_token));
    const double dt = parse_number(dt_token).value_or(0.0);
    if (!(dt > 0.0) || !std::isfinite(dt))
        stop(name, line.number, "expected a positive interval DT, found " + quoted(dt_token));
    return {*npts, dt};
}

}  // namespace

GroundMotion read_at2(const std::string& name, std::string_view text, const RecordOptions& options) {
    Lines lines(text);
    Line line;

    // 1. Heading lines up to the count line; the units where one states them.
    std::optional<AccelerationUnit> units;
    int units_line = 0;
    bool count_found = false;
    while (lines.next(line) && line.number <= heading_lines) {
        bool has_count = false;
        for (std::string_view part : tokens(line.text, true)) has_count = has_count || upper(part) == "NPTS";
        if (has_count) {
            count_found = true;
            break;
        }
        const std::string_view series = other_series(line.text);
        if (!series.empty())
            stop(name, line.number,
                 "the header says " + quoted(trim(line.text)) + ": a " + std::string(series) +
                     " record; an analysis needs an acceleration record (the .AT2 file of the same motion)");
        bool states = false;
        std::string unit_text;
        std::optional<AccelerationUnit> found = stated_units(line.text, states, unit_text);
        if (states && !units) {
            if (!found && !options.units)
                stop(name, line.number,
                     "cannot tell the units from " + quoted(unit_text) +
                         "; expected g, m/s2 or cm/s2 (name them with " +
                         option_name(options.caller, Option::units) + ")");
            if (found) {
                units = found;
                units_line = line.number;
            }
        }
    }
    if (!count_found)
        stop(name, std::min(lines.number(), heading_lines),
             "expected a line giving NPTS and DT within the first " + std::to_string(heading_lines) + " lines");
    if (units)
        check_stated_units(name, units_line, *units, options);
    else
        units = options.units.value_or(AccelerationUnit::g);

    // 2. The count line.
    const int count_line = line.number;
    const Count count = read_count_line(name, line);
    check_stated_interval(name, count_line, count.dt, options);

    // 3. Every number after it, in order, checked against NPTS.
    const std::optional<double> factor = to_cm_s2(*units);
    GroundMotion record{name, RecordFormat::at2, *units, count.dt, {}, {}};
    record.values.reserve(std::min(static_cast<std::size_t>(count.npts), text.size()));
    long long found = 0;
    int first_extra_line = 0;
    int last_value_line = count_line;
    while (lines.next(line)) {
        for (std::string_view token : tokens(line.text)) {
            std::optional<double> value = parse_number(token);
            if (!value)
                stop(name, line.number,
                     "expected a number (value " + std::to_string(found + 1) + " of NPTS = " +
                         std::to_string(count.npts) + "), found " + quoted(token));
            ++found;
            last_value_line = line.number;
            if (found > count.npts) {
                if (first_extra_line == 0) first_extra_line = line.number;
                continue;
            }
            record.values.push_back(factor ? *value * *factor : *value);
        }
    }
    if (found > count.npts)
        stop(name, first_extra_line,
             std::to_string(found) + " values, more than NPTS = " + std::to_string(count.npts) +
                 " of the header (line " + std::to_string(count_line) + ")");
    if (found < count.npts)
        stop(name, last_value_line,
             "the file ends after " + std::to_string(found) + " values, fewer than NPTS = " +
                 std::to_string(count.npts) + " of the header (line " + std::to_string(count_line) + ")");
    return record;
}

}  // namespace shearsim::record_text
