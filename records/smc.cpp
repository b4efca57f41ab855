// USGS SMC records: 11 text lines (the first names the kind of data), 48
// integers in 10-character fields 8 to a line, 50 reals in 15-character
// fields 5 to a line, as many comment lines as integer 16 says, then as many
// samples as integer 17 says in 10-character fields 8 to a line, in cm/s^2.
// Real 2 is the sampling rate in samples per second; the first integer and
// the first real are the values that mark a missing entry.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "records/record_text.h"

namespace shearsim::record_text {

namespace {

constexpr int text_lines = 11;
constexpr int integer_count = 48;
constexpr int integers_per_line = 8;
constexpr int integer_width = 10;
constexpr int real_count = 50;
constexpr int reals_per_line = 5;
constexpr int real_width = 15;
constexpr int samples_per_line = 8;
constexpr int sample_width = 10;

// Reads one block of fixed fields, `per_line` to a line, the last line
// holding the rest. `what` names the block in messages.
template <class Parse>
void read_fields(const std::string& name, Lines& lines, long long count, int per_line, int width,
                 const char* what, Parse parse) {
    Line line;
    for (long long k = 0; k < count; k += per_line) {
        if (!lines.next(line))
            stop(name, lines.number(),
                 std::string("the file ends within the ") + what + "s (" + std::to_string(k) + " of " +
                     std::to_string(count) + " read)");
        const long long on_line = std::min<long long>(per_line, count - k);
        for (long long m = 0; m < on_line; ++m) {
            const std::size_t start = static_cast<std::size_t>(m * width);
            std::string_view field =
                start < line.text.size() ? line.text.substr(start, static_cast<std::size_t>(width)) : "";
            if (!parse(k + m, trim(field)))
                stop(name, line.number,
                     std::string("expected ") + what + " " + std::to_string(k + m + 1) + " in columns " +
                         std::to_string(start + 1) + "-" + std::to_string(start + width) + ", found " +
                         quoted(field));
        }
    }
}

}  // namespace

GroundMotion read_smc(const std::string& name, std::string_view text, const RecordOptions& options) {
    Lines lines(text);
    Line line;

    // 1. The text lines; the first must name a corrected accelerogram, the
    //    only kind whose samples are accelerations in cm/s^2.
    if (!lines.next(line)) stop(name, 0, "empty file; expected an SMC heading");
    const std::string heading = upper(line.text);
    const std::size_t at = heading.find("CORRECTED ACCELEROGRAM");
    if (at == std::string::npos || (at >= 2 && heading.compare(at - 2, 2, "UN") == 0))
        stop(name, line.number,
             "expected the heading of a corrected accelerogram (\"2 CORRECTED ACCELEROGRAM\"), found " +
                 quoted(trim(line.text)));
    for (int k = 2; k <= text_lines; ++k)
        if (!lines.next(line))
            stop(name, lines.number(), "the file ends within its " + std::to_string(text_lines) + " text lines");

    // 2. The integer and real headers.
    std::vector<int> integers(integer_count);
    read_fields(name, lines, integer_count, integers_per_line, integer_width, "header integer",
                [&](long long k, std::string_view field) {
                    std::optional<int> value = parse_int(field);
                    if (value) integers[static_cast<std::size_t>(k)] = *value;
                    return value.has_value();
                });
    const int integers_line = lines.number();
    std::vector<double> reals(real_count);
    read_fields(name, lines, real_count, reals_per_line, real_width, "header real",
                [&](long long k, std::string_view field) {
                    std::optional<double> value = parse_number(field);
                    if (value) reals[static_cast<std::size_t>(k)] = *value;
                    return value.has_value();
                });
    const int reals_line = lines.number();

    const int missing_integer = integers[0];
    const double missing_real = reals[0];
    const int comments = integers[15];
    const int samples = integers[16];
    const double rate = reals[1];
    if (comments == missing_integer || comments < 0)
        stop(name, integers_line - 4, "expected the number of comment lines (header integer 16), found " +
                                          std::to_string(comments));
    if (samples == missing_integer || samples < 0)
        stop(name, integers_line - 3, "expected the number of samples (header integer 17), found " +
                                          std::to_string(samples));
    if (rate == missing_real || !(rate > 0.0) || !std::isfinite(rate))
        stop(name, reals_line - 9, "expected the sampling rate in samples per second (header real 2), found " +
                                       shortest(rate));
    const double interval = 1.0 / rate;
    check_stated_units(name, 1, AccelerationUnit::cm_s2, options);
    check_stated_interval(name, reals_line - 9, interval, options);

    // 3. The comment lines, then the samples.
    for (int k = 1; k <= comments; ++k)
        if (!lines.next(line))
            stop(name, lines.number(),
                 "the file ends after " + std::to_string(k - 1) + " of its " + std::to_string(comments) +
                     " comment lines");
    GroundMotion record{name, RecordFormat::smc, AccelerationUnit::cm_s2, interval, {}, {}};
    record.values.reserve(std::min(static_cast<std::size_t>(samples), text.size()));
    read_fields(name, lines, samples, samples_per_line, sample_width, "sample", [&](long long, std::string_view field) {
        std::optional<double> value = parse_number(field);
        if (value) record.values.push_back(*value);
        return value.has_value();
    });

    // 4. Nothing but blank lines after the samples.
    while (lines.next(line))
        if (!trim(line.text).empty())
            stop(name, line.number,
                 "expected the end of the file after the " + std::to_string(samples) + " samples, found " +
                     quoted(trim(line.text)));
    return record;
}

}  // namespace shearsim::record_text
