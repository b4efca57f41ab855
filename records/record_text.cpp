#include "records/record_text.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cmath>
#include <system_error>

#include "common/shearsim.h"

namespace shearsim::record_text {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_separator(char c, bool equals_separates) {
    return c == ' ' || c == '\t' || c == ',' || (equals_separates && c == '=');
}

std::size_t skip_digits(std::string_view token, std::size_t& k) {
    std::size_t start = k;
    while (k < token.size() && is_digit(token[k])) ++k;
    return k - start;
}

}  // namespace

bool Lines::next(Line& line) {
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

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::optional<double> parse_number(std::string_view token) {
    // 1. The form.
    std::size_t k = 0;
    if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
    std::size_t mantissa_digits = skip_digits(token, k);
    if (k < token.size() && token[k] == '.') {
        ++k;
        mantissa_digits += skip_digits(token, k);
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (k < token.size() && (token[k] == 'E' || token[k] == 'e' || token[k] == 'D' || token[k] == 'd')) {
        ++k;
        if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
        if (skip_digits(token, k) == 0) return std::nullopt;
    }
    if (k != token.size()) return std::nullopt;

    // 2. The converter takes neither a leading '+' nor the letter D.
    std::string buffer;
    buffer.reserve(token.size());
    for (std::size_t m = token[0] == '+' ? 1 : 0; m < token.size(); ++m)
        buffer += (token[m] == 'D' || token[m] == 'd') ? 'e' : token[m];
    double value = 0.0;
    auto [end, error] = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                        std::chars_format::general);
    if (error != std::errc() || end != buffer.data() + buffer.size()) return std::nullopt;
    return value;
}

std::optional<int> parse_int(std::string_view token) {
    std::size_t k = 0;
    if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
    if (skip_digits(token, k) == 0 || k != token.size()) return std::nullopt;
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    int value = 0;
    auto [end, error] = std::from_chars(first, token.data() + token.size(), value);
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return value;
}

std::string quoted(std::string_view token) {
    constexpr std::size_t shown = 40;
    std::string text = "\"";
    for (std::size_t k = 0; k < token.size() && k < shown; ++k) {
        unsigned char c = static_cast<unsigned char>(token[k]);
        text += (c < 0x20 || c == 0x7f) ? '?' : token[k];
    }
    text += token.size() > shown ? "...\"" : "\"";
    return text;
}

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
