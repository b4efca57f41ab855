// The classic record: the interval on line 1, then one value a line in
// cm/s^2, read by the same free-format reads as the classic program, with no
// limit on the number of values.
#include <string>
#include <string_view>

#include "common/text_input.h"
#include "records/record_text.h"

namespace shearsim::record_text {

namespace {

// Whether the line of the value just read holds a second number. The read
// has moved to the start of the next line.
bool number_follows(const TextInput& in) {
    const std::string_view text = in.text;
    const std::size_t end = in.pos > 0 && text[in.pos - 1] == '\n' ? in.pos - 1 : in.pos;
    const std::size_t line_feed = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::string_view line = text.substr(line_feed == std::string_view::npos ? 0 : line_feed + 1,
                                              end - (line_feed == std::string_view::npos ? 0 : line_feed + 1));
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
    std::size_t k = 0;
    while (k < line.size() && separator(line[k])) ++k;
    while (k < line.size() && !separator(line[k])) ++k;  // the value read
    while (k < line.size() && separator(line[k])) ++k;
    const std::size_t start = k;
    while (k < line.size() && !separator(line[k])) ++k;
    return k > start && parse_number(line.substr(start, k - start)).has_value();
}

}  // namespace

GroundMotion read_wave(const std::string& name, std::string text, const RecordOptions& options) {
    check_stated_units(name, 0, AccelerationUnit::cm_s2, options);
    TextInput in{name, std::move(text)};
    const double interval = read_double(in, {"record interval"});
    check_stated_interval(name, in.line, interval, options);
    GroundMotion record{name, RecordFormat::wave, AccelerationUnit::cm_s2, interval, {}, {}};
    // The rest of a value's line is a comment, as the classic program reads
    // it; a further number there is most likely a value lost, so the first
    // such line is named in the record's warning.
    double value = 0.0;
    int first_crowded_line = 0;
    long crowded_lines = 0;
    while (read_double_or_end(in, value, {"record value", static_cast<int>(record.values.size()) + 1})) {
        record.values.push_back(value);
        if (number_follows(in)) {
            if (crowded_lines++ == 0) first_crowded_line = in.line;
        }
    }
    if (crowded_lines > 0)
        record.warning = name + ":" + std::to_string(first_crowded_line) +
                         ": several values on one line; a wave file takes the first value of each line and passes "
                         "over the rest (" + std::to_string(crowded_lines) +
                         (crowded_lines == 1 ? " such line)" : " such lines)");
    return record;
}

}  // namespace shearsim::record_text
