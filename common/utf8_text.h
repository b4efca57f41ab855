// Names in places that must hold UTF-8 (JSON, HTML): a file name is bytes,
// and not every name is valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace shearsim {

// Appends `byte` as the messages show a byte they cannot print: \xNN, two
// upper-case hexadecimal digits.
inline void append_byte_escape(std::string& text, unsigned char byte) {
    constexpr char hex[] = "0123456789ABCDEF";
    text += "\\x";
    text += hex[byte >> 4];
    text += hex[byte & 0xf];
}

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0:
// no overlong forms, no surrogates, nothing beyond U+10FFFF.
inline std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    return length;
}

// `bytes` as valid UTF-8: unchanged when it is; else every byte that does
// not belong to a valid sequence written as \xNN.
inline std::string utf8_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t k = 0; k < bytes.size();) {
        const std::size_t length = utf8_sequence_length(bytes.substr(k));
        if (length == 0) {
            append_byte_escape(text, static_cast<unsigned char>(bytes[k]));
            ++k;
        } else {
            text.append(bytes.substr(k, length));
            k += length;
        }
    }
    return text;
}

}  // namespace shearsim
