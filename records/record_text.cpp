/*
 * Cuts record text into numbered lines and tokens, converts tokens to numbers, and words the
 * errors that end a reading. Lines and tokens are views into the caller's text, so that buffer
 * must outlive them. A token that is no number yields no value, leaving the message to the reader,
 * which knows what it expected there; stop throws. The two checks at the end go through stop, and
 * pass when the caller named no units or interval.
 */
#include "records/record_text.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <system_error>

#include "common/shearsim.h"
#include "common/text_input.h"

namespace shearsim::record_text {

namespace {

bool is_separator(char c, bool equals_separates) {
    return c == ' ' || c == '\t' || c == ',' || (equals_separates && c == '=');
}

}  // namespace

bool Lines::next(Line& line) {
    // Text ending in a line end gives no extra empty line: "a\n" is one line.
    if (pos_ >= text_.size()) return false;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line.text = text_.substr(pos_, end - pos_);
    line.number = ++number_;
    // The line end: a run of CRs and the LF after it, or a lone LF.
    while (end < text_.size() && text_[end] == '\r') ++end;
    if (end < text_.size() && text_[end] == '\n') ++end;
    pos_ = end;
    return true;
}

// A run of separators counts as one, so "1,,2" gives two tokens and an empty field leaves no
// trace.
std::vector<std::string_view> tokens(std::string_view line, bool equals_separates) {
    std::vector<std::string_view> found;
    std::size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && is_separator(line[k], equals_separates)) ++k;
        std::size_t start = k;
        while (k < line.size() && !is_separator(line[k], equals_separates)) ++k;
        if (k > start) found.push_back(line.substr(start, k - start));
    }
    return found;
}

std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
    std::size_t last = text.size();
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    return text.substr(first, last - first);
}

// Changes ASCII letters only, whatever the locale, and keeps the length, so positions found in the
// result hold in the original.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::optional<double> parse_number(std::string_view token) {
    double value = 0.0;
    const char* why = nullptr;
    if (!shearsim::parse_double(token, value, why)) return std::nullopt;
    return value;
}

std::optional<int> parse_int(std::string_view token) {
    int value = 0;
    const char* why = nullptr;
    if (!shearsim::parse_integer(token, value, why)) return std::nullopt;
    return value;
}

std::string quoted(std::string_view token) { return shearsim::quoted(token); }

// The fewest digits that read back as the same double; to_chars writes no terminating zero, hence
// the end pointer.
std::string shortest(double value) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

std::string readable(double value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.6g", value);
    return digits;
}

void stop(const std::string& name, int line, std::string_view what) {
    std::string where = line > 0 ? name + ":" + std::to_string(line) : name;
    throw RunStopped{status_input_error, where + ": " + std::string(what)};
}

std::optional<double> to_cm_s2(AccelerationUnit units) {
    switch (units) {
    case AccelerationUnit::g: return standard_gravity;
    case AccelerationUnit::m_s2: return 100.0;
    case AccelerationUnit::cm_s2: return std::nullopt;
    }
    return std::nullopt;
}

// The tolerance is relative to the asked interval: for 0.005 s, 0.0052 agrees and 0.0053 does not.
// A NaN never agrees.
bool same_interval(double interval, double asked) {
    return std::fabs(interval - asked) <= spacing_tolerance * std::fabs(asked);
}

void check_stated_units(const std::string& name, int line, AccelerationUnit stated, const RecordOptions& options) {
    if (options.units && *options.units != stated)
        stop(name, line,
             "the file's values are in " + std::string(unit_name(stated)) + ", not " +
                 std::string(unit_name(*options.units)) + " as asked");
}

void check_stated_interval(const std::string& name, int line, double interval, const RecordOptions& options) {
    if (options.dt && !same_interval(interval, *options.dt))
        stop(name, line,
             "the file gives the interval " + shortest(interval) + " s, not " + shortest(*options.dt) +
                 " s as asked");
}

}  // namespace shearsim::record_text
