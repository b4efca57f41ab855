// Telling a record's format from its content.
//
//   smc    the first line names an accelerogram
//   at2    one of the first lines gives NPTS
//   table  the first line that is not blank is a comment ('#'), names the
//          columns, or holds two numbers
//   wave   the first line that is not blank starts with one number (the
//          interval) and no interval is given by the caller
// A file of one number a line with an interval from the caller could be a
// classic record or a one-column table: that, and anything else, cannot be told.
#include <string>
#include <vector>

#include "records/record_text.h"

namespace shearsim::record_text {

namespace {

constexpr int heading_lines = 10;

}  // namespace

std::optional<RecordFormat> detect_format(std::string_view text, const RecordOptions& options) {
    Lines lines(text);
    Line line;
    std::vector<Line> first;
    while (first.size() < static_cast<std::size_t>(heading_lines) && lines.next(line)) first.push_back(line);

    // 1. Headings of the two formats that have them.
    if (!first.empty() && upper(first[0].text).find("ACCELEROGRAM") != std::string::npos) return RecordFormat::smc;
    for (const Line& heading : first)
        for (std::string_view part : tokens(heading.text, true))
            if (upper(part) == "NPTS") return RecordFormat::at2;

    // 2. Columns of numbers.
    for (const Line& row : first) {
        std::string_view content = trim(row.text);
        if (tokens(content).empty()) continue;
        if (content.front() == '#') return RecordFormat::table;
        const std::vector<std::string_view> parts = tokens(content);
        if (!parse_number(parts[0])) {
            // Column names, if numbers follow on the next line that is not blank.
            for (const Line& next : first) {
                std::vector<std::string_view> values = tokens(next.text);
                if (next.number <= row.number || values.empty()) continue;
                if (parse_number(values[0])) return RecordFormat::table;
                break;
            }
            return std::nullopt;
        }
        bool all_numbers = true;
        for (std::string_view part : parts) all_numbers = all_numbers && parse_number(part).has_value();
        if (all_numbers && parts.size() == 2) return RecordFormat::table;
        if (parts.size() >= 2 && parse_number(parts[1])) return std::nullopt;
        if (options.dt) return std::nullopt;
        return RecordFormat::wave;
    }
    return std::nullopt;
}

}  // namespace shearsim::record_text
