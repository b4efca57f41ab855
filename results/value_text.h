// Numbers as text for the files a run writes.
#pragma once

#include <string>

namespace shearsim {

// Longest text put_seven_digits writes.
constexpr int seven_digits_max = 16;

// Writes `value` at p with the seven significant digits of the classic
// results field (the same correctly rounded digits), in the shortest plain
// form a spreadsheet reads: as "%.7g" does, 1.5, -0.0001234567, 1.234567e+15.
// Values that are not numbers or infinite give NaN, Infinity, -Infinity.
// Returns the position after the text.
char* put_seven_digits(double value, char* p);

std::string seven_digits(double value);

// The shortest text that reads back to the same double.
std::string shortest(double value);

}  // namespace shearsim
