// Names as UTF-8: valid sequences kept, every other byte as \xNN, so that the
// result is valid UTF-8 and says which bytes the name held.
#include "common/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace shearsim {
namespace {

TEST(Utf8Text, ValidSequencesAreKeptEveryOtherByteEscaped) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"", ""},
        {"wave.txt", "wave.txt"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},                  // 2 bytes
        {"\xe2\x82\xac", "\xe2\x82\xac"},                // 3 bytes
        {"\xf0\x9f\x8c\x8b", "\xf0\x9f\x8c\x8b"},        // 4 bytes
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},        // U+10FFFF
        {"\xff", "\\xFF"},
        {"a\x80z", "a\\x80z"},                           // a lone continuation byte
        {"\xc3", "\\xC3"},                               // cut short at the end
        {"\xc3(", "\\xC3("},                             // cut short by another byte
        {"\xe2\x82", "\\xE2\\x82"},
        {"\xc0\xaf", "\\xC0\\xAF"},                      // overlong '/'
        {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},             // overlong, three bytes
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},             // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},    // beyond U+10FFFF
        {"\xf5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"x\xff\xc3\xa9y", "x\\xFF\xc3\xa9y"},           // valid after invalid
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_text(c.bytes), c.text);
        // Whatever the input, the output is valid UTF-8: it maps to itself.
        EXPECT_EQ(utf8_text(utf8_text(c.bytes)), utf8_text(c.bytes));
    }
}

// Every single byte: ASCII kept, the rest escaped.
TEST(Utf8Text, EverySingleByte) {
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        if (b < 0x80) {
            EXPECT_EQ(utf8_text(byte), byte);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            EXPECT_EQ(utf8_text(byte), std::string("\\x") + hex[b >> 4] + hex[b & 0xf]);
        }
    }
}

}  // namespace
}  // namespace shearsim
