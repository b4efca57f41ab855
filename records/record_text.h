// Text helpers shared by the record readers: lines with any line ends,
// numbers, messages, and the readers themselves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/ground_motion.h"

namespace shearsim::record_text {

// One line of a file without its line end, and its number counted from 1.
struct Line {
    std::string_view text;
    int number = 0;
};

// Walks a file line by line. A line ends at LF, CR LF, CR CR LF or a lone CR
// (every run of CRs with the LF after it is one line end); the last line
// needs no line end.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The next line, or false at the end of the file.
    bool next(Line& line);
    // The number of the line last returned (0 before the first).
    int number() const { return number_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int number_ = 0;
};

// Splits a line into tokens separated by blanks, tabs and commas (and '='
// when `equals_separates`).
std::vector<std::string_view> tokens(std::string_view line, bool equals_separates = false);

std::string_view trim(std::string_view text);
std::string upper(std::string_view text);

// A number or an int as the free-format reads take them (common/text_input.h):
// no value when the token is not one.
std::optional<double> parse_number(std::string_view token);
// [sign] digits, in the range of an int.
std::optional<int> parse_int(std::string_view token);

// A token as messages show it, as the free-format reads show it.
std::string quoted(std::string_view token);
std::string shortest(double value);
// Six significant digits, for times and intervals derived in messages.
std::string readable(double value);

// RunStopped{status_input_error, "name:line: what"} ("name: what" for line 0).
[[noreturn]] void stop(const std::string& name, int line, std::string_view what);

// The multiplier that turns values in `units` into cm/s^2; none for cm/s^2,
// whose values are taken as they stand.
std::optional<double> to_cm_s2(AccelerationUnit units);

// Whether `interval` agrees with the interval the caller named, to the
// tolerance of a table's time column.
bool same_interval(double interval, double asked);
// A table's times may stray from uniform spacing by this fraction of dt.
constexpr double spacing_tolerance = 0.05;

// The readers. Each takes the whole file (without a byte-order mark) and
// fills everything of the record but its path.
GroundMotion read_wave(const std::string& name, std::string text, const RecordOptions& options);
GroundMotion read_at2(const std::string& name, std::string_view text, const RecordOptions& options);
GroundMotion read_smc(const std::string& name, std::string_view text, const RecordOptions& options);
GroundMotion read_table(const std::string& name, std::string_view text, const RecordOptions& options);

// The format a file's content shows, or none when it cannot be told.
std::optional<RecordFormat> detect_format(std::string_view text, const RecordOptions& options);

// Checks the caller's units and interval against those a file states itself.
void check_stated_units(const std::string& name, int line, AccelerationUnit stated, const RecordOptions& options);
void check_stated_interval(const std::string& name, int line, double interval, const RecordOptions& options);

}  // namespace shearsim::record_text
