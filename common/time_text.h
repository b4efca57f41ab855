// A time as the program's messages show it: seven significant digits and
// the unit, "2.5 s".
#pragma once

#include <cstdio>
#include <string>

namespace shearsim {

inline std::string seconds_text(double time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g s", time);
    return text;
}

}  // namespace shearsim
