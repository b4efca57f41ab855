// Checks of option values that several commands share.
#pragma once

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/number_text.h"

namespace shearsim {

// A validator of a number option: a finite number from `low` to `high`
// (above `low` when `low_open`), the bounds shown in the message as %g.
inline CLI::Validator number_in(double low, double high, bool low_open = false) {
    std::string range;
    if (high == std::numeric_limits<double>::max())
        range = low_open && low == 0 ? "a positive number" : "a number from " + number_text(low);
    else
        range = "a number from " + number_text(low) + (low_open ? " (excluded)" : "") + " to " + number_text(high);
    return CLI::Validator(
        [=](std::string& text) {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            const bool number = !text.empty() && end == text.c_str() + text.size();
            if (number && std::isfinite(value) && errno != ERANGE && (low_open ? value > low : value >= low) &&
                value <= high)
                return std::string();
            return "expected " + range + ", found " + (number && text.size() > 20 ? number_text(value) : text);
        },
        "NUMBER");
}

inline CLI::Validator positive_number() { return number_in(0, std::numeric_limits<double>::max(), true); }

// A name of a file or folder to write: an empty one names nothing.
inline const CLI::Validator not_empty(
    [](std::string& text) { return text.empty() ? std::string("expected a name, found an empty one") : std::string(); },
    "NAME");

}  // namespace shearsim
