// Free-format lines: one blank, then the items in order. A text item stands
// unchanged; a number is set off from the item before it by one blank (none
// when that item already ends in a blank). Integers are written in decimal,
// doubles in the shortest form that reads back to the same value.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace shearsim {

namespace free_line_detail {

inline void separate(std::string& line) {
    if (line.back() != ' ') line += ' ';
}

inline void append(std::string& line, std::string_view text) { line += text; }
inline void append(std::string& line, const char* text) { line += text; }

inline void append(std::string& line, std::integral auto value) {
    separate(line);
    line += std::to_string(value);
}

inline void append(std::string& line, double value) {
    separate(line);
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
}

}  // namespace free_line_detail

// The whole line, ending in a line feed.
template <class... Items>
std::string free_line(const Items&... items) {
    std::string line = " ";
    (free_line_detail::append(line, items), ...);
    line += '\n';
    return line;
}

}  // namespace shearsim
