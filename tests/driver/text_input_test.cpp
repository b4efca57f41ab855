// The free-format reads: number forms, the line rules and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/text_input.h"
#include "tests/driver/readers_files.h"

namespace shearsim {
namespace {

// Each test writes a short text to one file, opens it as a TextInput and checks the values read,
// the line counter or the exact wording of a failure. The input carries its own position, so the
// reads in a test depend on each other: each starts where the one before it left off, and their
// order is part of what is checked. Failing reads run inside a lambda handed to stop_message, and
// what it returns is compared in full, so a changed word in a message breaks these tests.
class TextInputTest : public ReaderFilesTest {
protected:
    // Opens a file "input.txt" holding `contents`.
    TextInput open(std::string_view contents) {
        write_file("input.txt", contents);
        TextInput in;
        open_text_input(in, path_.c_str());
        return in;
    }

    // The base class is constructed before this member, so path_of can be called here. The
    // expected messages are built from the same path that open() passes to the reader.
    const std::string path_ = path_of("input.txt");
};

// The value is compared with ==, without a tolerance, so it must be the double nearest to the
// text.
struct NumberCase {
    const char* text;
    double value;
};

// Since == holds -0.0 and 0.0 equal, these cases do not tell the sign of a zero. The underflow
// test looks at it with std::signbit.
TEST_F(TextInputTest, ReadsEveryNumberFormCorrectlyRounded) {
    const NumberCase cases[] = {
        {"1.0D+03", 1000.0},
        {"1.0d3", 1000.0},
        {"2.5E-1", 0.25},
        {"2.5e-1", 0.25},
        {"3.0D04", 30000.0},
        {"+0.5", 0.5},
        {"-.5", -0.5},
        {"5.", 5.0},
        {"7", 7.0},
        {"-0.0", -0.0},
        {"0.1", 0.1},
        {"1e-2", 0.01},
        // Halfway between 2^53 and its successor: ties to even.
        {"9007199254740993", 9007199254740992.0},
        // Exactly halfway between 1 and the next double, then just above it.
        {"1.00000000000000011102230246251565404236316680908203125", 1.0},
        {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
    };
    for (const NumberCase& c : cases) {
        TextInput in = open(std::string(c.text) + "\n");
        EXPECT_EQ(read_double(in, {"x"}), c.value) << c.text;
    }
}

TEST_F(TextInputTest, ReadsNumbersOfAnyLengthCorrectlyRounded) {
    // 1 + 2^-53, halfway between 1 and the next double, written exactly.
    const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
    // Digits and exponent have to be judged together. A 1 with 999 zeros is beyond the range of a
    // double and e-999 is below it, yet the two make exactly 1.0. Likewise 319 zeros and a 1 after
    // the point give 1e-320, which D+320 brings back to 1.0.
    const struct {
        std::string text;
        double value;
    } cases[] = {
        // 1000 digits: the halfway value padded with zeros ties to even; a
        // last digit 1 puts it above halfway.
        {halfway + std::string(1001 - halfway.size(), '0'), 1.0},
        {halfway + std::string(1000 - halfway.size(), '0') + "1", 1.0000000000000002},
        {"1" + std::string(999, '0') + "e-999", 1.0},
        {"-" + std::string(999, '0') + "7", -7.0},
        // 320 decimals.
        {"0." + std::string(319, '0') + "1", 1e-320},
        {"-12.5" + std::string(319, '0'), -12.5},
        {"0." + std::string(319, '0') + "1D+320", 1.0},
    };
    for (const auto& c : cases) {
        TextInput in = open(c.text + "\n");
        EXPECT_EQ(read_double(in, {"x"}), c.value) << c.text.substr(0, 60);
    }
}

// The flag in each case tells whether the zero must carry a minus sign.
TEST_F(TextInputTest, RoundsAnUnderflowToZeroWithItsSign) {
    const std::pair<std::string, bool> cases[] = {
        {"1e-400", false},
        {"-1e-400", true},
        {"+1D-400", false},
        {"-0." + std::string(400, '0') + "1", true},
        {"1e-99999999999999999999999", false},
        // Below half the smallest subnormal; half of it would tie to zero too.
        {"2.4703282292062327e-324", false},
        {"-2.4703282292062327e-324", true},
    };
    for (const auto& [text, negative] : cases) {
        TextInput in = open(text + "\n");
        double value = read_double(in, {"x"});
        EXPECT_EQ(value, 0.0) << text;
        // The comparison above passes for either zero, so the sign needs its own check.
        EXPECT_EQ(std::signbit(value), negative) << text;
    }
    // One unit more in the last digit than the case above lies over half the smallest subnormal,
    // so it rounds up to that subnormal instead of to zero.
    TextInput in = open("2.4703282292062328e-324\n");
    EXPECT_EQ(read_double(in, {"x"}), 4.9406564584124654e-324);
}

TEST_F(TextInputTest, RefusesAnOverflow) {
    // The largest double is about 1.798e308, so 1.8e308 is already too big. In the last case the
    // digits alone would underflow, but 1e-401 times 1e800 is 1e399.
    const std::string cases[] = {"1e400", "-1e400", "1.8e308", "1D+99999999999999999999", std::string(400, '9'),
                                 "0." + std::string(400, '0') + "1e800"};
    for (const std::string& text : cases) {
        TextInput in = open(text + "\n");
        // Messages quote at most 40 bytes of the value and then three dots: the 400 nines show as
        // 40, while the 23 characters of the long exponent case appear whole.
        std::string shown = text.size() > 40 ? text.substr(0, 40) + "..." : text;
        EXPECT_EQ(stop_message([&] { read_double(in, {"x"}); }),
                  path_ + ":1: expected a number (x), found \"" + shown + "\" (out of range)");
    }
}

TEST_F(TextInputTest, RefusesWhatIsNotANumber) {
    // The list includes forms that strtod would take, such as inf, nan and 0x10, and numbers with
    // a valid start, such as 12a. The whole value must fit the number form, not just its
    // beginning.
    const char* cases[] = {"3OOOO.0", "1.0Q3", "e3", ".", "-", "1e", "1.0D", "1.0D+", "inf", "nan",
                           "0x10", "--1", "+-1", "1.2.3", "1e3.5", "12a", "D3"};
    for (const char* text : cases) {
        // The blank before and the 5.0 after show that the message quotes the offending value
        // alone, not the rest of the line.
        TextInput in = open(std::string(" ") + text + " 5.0\n");
        EXPECT_EQ(stop_message([&] { read_double(in, {"damping ratio h"}); }),
                  path_ + ":1: expected a number (damping ratio h), found \"" + text + "\"");
    }
}

TEST_F(TextInputTest, ReadsIntegersAsSignAndDigitsOnly) {
    const std::pair<const char*, int> accepted[] = {
        {"2", 2}, {"+3", 3}, {"-2", -2}, {"007", 7}, {"2147483647", 2147483647}};
    for (auto [text, value] : accepted) {
        TextInput in = open(std::string(text) + "\n");
        EXPECT_EQ(read_integer(in, {"x"}), value) << text;
    }

    // A value that is whole but written as a real, such as 2.0 or 2e0, is refused too.
    const char* refused[] = {"2.0", "2.5", "2.", "2e0", "1D0", "+", "12a"};
    for (const char* text : refused) {
        TextInput in = open(std::string(text) + "\n");
        EXPECT_EQ(stop_message([&] { read_integer(in, {"number of stories n"}); }),
                  path_ + ":1: expected an integer (number of stories n), found \"" + text + "\"");
    }
    // This is one more than the largest 32-bit int. It is well formed, so the message adds "out of
    // range", unlike the refusals above.
    TextInput in = open("2147483648\n");
    EXPECT_EQ(stop_message([&] { read_integer(in, {"x"}); }),
              path_ + ":1: expected an integer (x), found \"2147483648\" (out of range)");
}

TEST_F(TextInputTest, ReadsFollowTheLineRules) {
    TextInput in = open(
        "heading 1.0 2.0\n"       // skipped whole, numbers and all
        "\n"                      // passed over: values still needed
        "   1.5, 2.5\t\n"         // blanks, a comma and a tab separate
        "\t3.5\n"
        "4.5 5.5 ignored\n"       // the read ends after 4.5
        "   \n"
        "7,8\n"
        "\n");
    skip_line(in, {"heading"});
    double values[4];
    read_doubles(in, values, 4, "value");
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 2.5);
    EXPECT_EQ(values[2], 3.5);
    EXPECT_EQ(values[3], 4.5);
    EXPECT_EQ(in.line, 5);
    EXPECT_EQ(read_integer(in, {"count"}), 7);
    EXPECT_EQ(in.line, 7);
    // A value that the input does not contain, to show that a read meeting the end leaves the
    // variable untouched.
    double value = -1.0;
    EXPECT_FALSE(read_double_or_end(in, value, {"value"}));
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(in.line, 8);
}

TEST_F(TextInputTest, TakesLineEndsAsRealFilesWriteThem) {
    // CR LF line ends, no line end after the last line, a byte-order mark.
    TextInput in = open("\xEF\xBB\xBF" "12\r\n\r\n-3.5\r\n\r\n2.0 ,\r\n4.0\r\n8.25");
    EXPECT_EQ(read_integer(in, {"n"}), 12);
    EXPECT_EQ(read_double(in, {"x"}), -3.5);
    double pair[2];
    // The comma after 2.0 ends its line. It counts as the separator and not as an empty value, so
    // the second number is taken from the next line.
    read_doubles(in, pair, 2, "pair");
    EXPECT_EQ(pair[0], 2.0);
    EXPECT_EQ(pair[1], 4.0);
    double value = 0.0;
    EXPECT_TRUE(read_double_or_end(in, value, {"last"}));
    EXPECT_EQ(value, 8.25);
    EXPECT_EQ(in.line, 7);
    EXPECT_FALSE(read_double_or_end(in, value, {"last"}));
    // Meeting the end does not move the counter past the last line, so the message still says 7.
    EXPECT_EQ(stop_message([&] { skip_line(in, {"heading"}); }),
              path_ + ": ended at line 7 while reading heading");
}

TEST_F(TextInputTest, EndsLinesAtLineFeedsCarriageReturnsAndTheirRuns) {
    // The same reads find the same values on the same lines, whatever the
    // line ends: a run of CRs before a LF is one line end.
    for (const std::string end : {"\n", "\r", "\r\n", "\r\r\n", "\r\r\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(end));
        TextInput in = open("heading 1.0" + end + "12" + end + end + "-3.5 x" + end + "2.0," + end + "4.0" + end +
                            "8.25" + end + end);
        skip_line(in, {"heading"});
        EXPECT_EQ(read_integer(in, {"n"}), 12);
        EXPECT_EQ(in.line, 2);
        EXPECT_EQ(read_double(in, {"x"}), -3.5);
        EXPECT_EQ(in.line, 4);
        double pair[2];
        read_doubles(in, pair, 2, "pair");
        EXPECT_EQ(pair[0], 2.0);
        EXPECT_EQ(pair[1], 4.0);
        EXPECT_EQ(in.line, 6);
        double value = 0.0;
        EXPECT_TRUE(read_double_or_end(in, value, {"last"}));
        EXPECT_EQ(value, 8.25);
        EXPECT_EQ(in.line, 7);
        EXPECT_FALSE(read_double_or_end(in, value, {"last"}));
        EXPECT_EQ(in.line, 8);
    }

    // A CR that a LF does not follow directly (after its run) ends a line of
    // its own; the second value is on the line given.
    const std::pair<const char*, int> lines[] = {
        {"1\r2", 2},       {"1\r\r\r2", 4},       {"1\r\r\n2", 2},   {"1\r\n\r2", 3},
        {"1\n\r\n2", 3}, {"1\r \r\n2", 3},      {"1\r\r\n\r\r\n2\r\r", 3}};
    for (auto [text, line] : lines) {
        TextInput in = open(text);
        EXPECT_EQ(read_double(in, {"a"}), 1.0) << ::testing::PrintToString(text);
        EXPECT_EQ(read_double(in, {"b"}), 2.0) << ::testing::PrintToString(text);
        EXPECT_EQ(in.line, line) << ::testing::PrintToString(text);
    }
}

TEST_F(TextInputTest, LoadsTextInMemoryAsTheFileIsRead) {
    const std::string text = "\xEF\xBB\xBF" "1.5\r\r\n\r2.5 x\r\n\n";
    TextInput from_file = open(text);
    TextInput in_memory;
    load_text_input(in_memory, "wave.txt", text);
    EXPECT_EQ(in_memory.name, "wave.txt");
    EXPECT_EQ(in_memory.text, "1.5\n\n2.5 x\n\n");
    EXPECT_EQ(in_memory.text, from_file.text);
    EXPECT_EQ(read_double(in_memory, {"a"}), 1.5);
    EXPECT_EQ(stop_message([&] { read_integer(in_memory, {"b"}); }),
              "wave.txt:3: expected an integer (b), found \"2.5\"");
}

TEST_F(TextInputTest, SaysSoWhenTheFileIsEmpty) {
    // A file holding nothing but a byte-order mark counts as empty.
    for (const char* text : {"", "\xEF\xBB\xBF"}) {
        TextInput in = open(text);
        EXPECT_EQ(stop_message([&] { read_integer(in, {"number of stories n"}); }), path_ + ": the file is empty");
        EXPECT_EQ(stop_message([&] { skip_line(in, {"title line"}); }), path_ + ": the file is empty");
    }
    // A lone line end is already one line, so this is not an empty file, and the message gives the
    // line where the text ended.
    TextInput in = open("\n");
    EXPECT_EQ(stop_message([&] { read_double(in, {"x"}); }), path_ + ": ended at line 1 while reading x");
}

TEST_F(TextInputTest, NamesTheLineAndTheValueWhenAReadFails) {
    TextInput in = open("1.0\r\n\r\n 2.0 x\r\n");
    double values[3];
    // With 2 as the last argument the values are named as a matrix two wide, row by row: 1.0 is
    // (1,1), 2.0 is (1,2), and the x stands where (2,1) should be.
    EXPECT_EQ(stop_message([&] { read_doubles(in, values, 3, "damping matrix xc", 2); }),
              path_ + ":3: expected a number (damping matrix xc(2,1)), found \"x\"");

    in = open("1.0\n\n");
    EXPECT_EQ(stop_message([&] { read_doubles(in, values, 2, "mass of story"); }),
              path_ + ": ended at line 2 while reading mass of story 2");

    // Empty values between commas are not taken.
    const std::pair<const char*, const char*> empty_values[] = {
        {"1.0,,2.0\n", ":1"}, {"1.0, ,2.0\n", ":1"}, {"1.0,\n,2.0\n", ":2"}};
    for (auto [text, line] : empty_values) {
        in = open(text);
        EXPECT_EQ(stop_message([&] { read_doubles(in, values, 2, "mass of story"); }),
                  path_ + line + ": expected a number (mass of story 2), found \",\" with no value before it");
    }
    in = open(",1.0\n");
    EXPECT_EQ(stop_message([&] { read_double(in, {"x"}); }),
              path_ + ":1: expected a number (x), found \",\" with no value before it");
}

TEST_F(TextInputTest, ShowsAnUnreadableValueShortAndPrintable) {
    // Bytes that are not printable ASCII as \xNN; at most 40 bytes of the value.
    const std::pair<std::string, std::string> cases[] = {
        {"ab\x01" + std::string(60, 'c'), "ab\\x01" + std::string(37, 'c') + "..."},
        {"9.81m/s\xC2\xB2", "9.81m/s\\xC2\\xB2"},
        {std::string("1\0\x7f\x0b\x0c\xff", 6), "1\\x00\\x7F\\x0B\\x0C\\xFF"},
        {"\x1b[1m5", "\\x1B[1m5"},
        {"C:\\quake", "C:\\quake"},
    };
    // The limit counts bytes of the value, not characters shown: ab, the byte 01 and 37 of the c
    // make 40, though the escape takes four characters. A backslash in the value is printed as it
    // is.
    for (const auto& [text, shown] : cases) {
        TextInput in = open(text + "\n");
        EXPECT_EQ(stop_message([&] { read_double(in, {"x"}); }),
                  path_ + ":1: expected a number (x), found \"" + shown + "\"");
    }
}

TEST_F(TextInputTest, StopsWithTheFileNameWhenItCannotBeOpened) {
    // The fixture's open() would create the file, so this test calls open_text_input itself on a
    // path it has not written.
    std::string missing = path_of("input.txt");
    TextInput in;
    EXPECT_EQ(stop_message([&] { open_text_input(in, missing.c_str()); }),
              missing + ": cannot open for reading (No such file or directory)");
}

TEST_F(TextInputTest, NamesValues) {
    // One index follows the name after a blank, counted from 1 in the messages above; two are put
    // in brackets as row and column.
    EXPECT_EQ(describe({"damping ratio h"}), "damping ratio h");
    EXPECT_EQ(describe({"mass of story", 3}), "mass of story 3");
    EXPECT_EQ(describe({"damping matrix xc", 2, 1}), "damping matrix xc(2,1)");
}

}  // namespace
}  // namespace shearsim
