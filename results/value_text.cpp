/*
 * Writes doubles as text in two precisions. put_seven_digits takes its digits from format_field,
 * so they match the classic results field, and only rearranges them into plain or exponent form;
 * seven_digits wraps it in a string. shortest goes through std::to_chars instead. No terminator is
 * written, so the returned end position is the only mark of the length.
 */
#include "results/value_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "driver/results.h"

namespace shearsim {

char* put_seven_digits(double value, char* p) {
    if (!std::isfinite(value)) {
        const char* word = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
        const std::size_t length = std::strlen(word);
        std::memcpy(p, word, length);
        return p + length;
    }
    // The classic field holds the digits: [ -]0.ddddddd then E±dd or ±ddd.
    char field[field_width];
    format_field(value, field);
    const char* digits = field + 4;
    int exponent = 0;
    // A three-digit exponent takes the place of the E, so its sign stands at 11 instead of 12.
    const bool three_digits = field[11] != 'E';
    const char sign = three_digits ? field[11] : field[12];
    for (int k = three_digits ? 12 : 13; k < field_width; ++k) exponent = exponent * 10 + (field[k] - '0');
    if (sign == '-') exponent = -exponent;

    if (field[1] == '-') *p++ = '-';
    if (digits[0] == '0') {  // zero, of either sign
        *p++ = '0';
        return p;
    }
    // value = d1.d2...d7 * 10^x; trailing zeros of the digits are dropped.
    const int x = exponent - 1;
    // The field has its point before the first digit, hence the exponent less one: 0.1500000E+04
    // gives x = 3 and used = 2.
    int used = 7;
    while (used > 1 && digits[used - 1] == '0') --used;
    if (x >= -4 && x < 7) {
        if (x < 0) {
            *p++ = '0';
            *p++ = '.';
            // For 0.00012, x is -4 and three zeros follow the point.
            for (int k = 0; k < -x - 1; ++k) *p++ = '0';
            for (int k = 0; k < used; ++k) *p++ = digits[k];
        } else {
            // Puts back zeros dropped above that belong to the integer part: 1500 has used = 2 and
            // x = 3.
            for (int k = 0; k <= x; ++k) *p++ = k < used ? digits[k] : '0';
            if (used > x + 1) {
                *p++ = '.';
                for (int k = x + 1; k < used; ++k) *p++ = digits[k];
            }
        }
        return p;
    }
    *p++ = digits[0];
    if (used > 1) {
        *p++ = '.';
        for (int k = 1; k < used; ++k) *p++ = digits[k];
    }
    *p++ = 'e';
    *p++ = x < 0 ? '-' : '+';
    const int magnitude = x < 0 ? -x : x;
    // The exponent has at least two digits, as with "%g".
    if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
    *p++ = static_cast<char>('0' + magnitude / 10 % 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    return p;
}

std::string seven_digits(double value) {
    char text[seven_digits_max];
    return std::string(text, put_seven_digits(value, text));
}

std::string shortest(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace shearsim
