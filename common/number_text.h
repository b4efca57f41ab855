// A number as the program's messages show it: six significant digits, so
// that 1e300 reads as "1e+300" and not as its 301 digits.
#pragma once

#include <cstdio>
#include <string>

namespace shearsim {

inline std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

}  // namespace shearsim
