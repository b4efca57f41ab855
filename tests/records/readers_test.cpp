// The record readers: every header layout and line end, the values in cm/s^2
// bit for bit, the format told from the content, and every message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/shearsim.h"
#include "records/ground_motion.h"

namespace shearsim {
namespace {

// Short names for the case tables. g is the unit of a record and not a number; its factor is in
// in_cm_s2.
constexpr auto g = AccelerationUnit::g;
constexpr auto m_s2 = AccelerationUnit::m_s2;
constexpr auto cm_s2 = AccelerationUnit::cm_s2;

// An argument left out stays an empty optional and asks nothing of the file. A given one fills in
// what the file does not say and stops the read where the file says otherwise, as with cm/s2 asked
// of an AT2 file in g.
RecordOptions with(RecordFormat format, std::optional<AccelerationUnit> units = {}, std::optional<double> dt = {}) {
    return {format, units, dt};
}

// The message of the stop a read ends in; a test failure if it ends in none.
std::string stop_message(const std::string& text, const RecordOptions& options) {
    // Only RunStopped is caught; another exception would pass through and fail the calling test. A
    // wrong status is recorded as a failure, but the message is still returned for comparison.
    try {
        parse_ground_motion("rec", text, options);
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_input_error);
        return stop.message;
    }
    ADD_FAILURE() << "the read did not stop";
    return "";
}

// A USGS SMC file with `samples` (cm/s^2), `rate` samples per second and two
// comment lines, laid out in its fixed fields.
std::string smc_file(const std::vector<std::string>& samples, const std::string& rate = "2.0000000E+02",
                     const char* heading = "2 CORRECTED ACCELEROGRAM") {
    // Lines of the result: the heading is 1, text 2 to 11, integers 12 to 17 (six lines of 8),
    // reals 18 to 27 (ten lines of 5), comments 28 and 29, samples from 30. The messages expected
    // further down name these lines, so a change of layout here moves them.
    std::string text = std::string(heading) + "\n";
    for (int k = 2; k <= 11; ++k) text += k == 7 ? "station = test\n" : "*\n";
    char field[32];
    for (int k = 1; k <= 48; ++k) {
        // Integer 16 is the number of comment lines and must match the two written below; integer
        // 17 is the number of samples. The rest hold -32768.
        int value = k == 16 ? 2 : k == 17 ? static_cast<int>(samples.size()) : -32768;
        // %10d pads each integer to ten columns, so integer 10, the second on its line, fills
        // columns 11-20.
        std::snprintf(field, sizeof field, "%10d", value);
        text += field;
        if (k % 8 == 0) text += "\n";
    }
    for (int k = 1; k <= 50; ++k) {
        // Real 2 is the sampling rate. Each real takes 15 columns, so a rate must be 13 characters
        // long, as the default is: 2.0000000E+02 means 200 samples per second, an interval of
        // 0.005 s.
        text += k == 2 ? "  " + rate : "  1.7000000E+38";
        if (k % 5 == 0) text += "\n";
    }
    text += "| comment one\n| comment two\n";
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // Samples are joined with nothing between them, so each must already be ten characters
        // wide or the columns of those after it shift.
        text += samples[k];
        // Ends the line after each eighth sample and after the last: ten samples take lines of 8
        // and 2, and an empty list adds no line.
        if (k % 8 == 7 || k + 1 == samples.size()) text += "\n";
    }
    return text;
}

struct ReadCase {
    const char* name;
    std::string text;
    RecordOptions options;
    RecordFormat format;
    AccelerationUnit units;
    double interval;
    std::vector<double> file_values;  // as the file writes them
};

// Each value in cm/s^2 is the file's value (correctly rounded) times the
// unit's factor, in one multiplication.
double in_cm_s2(double value, AccelerationUnit units) {
    // The tests compare bit for bit, so the expected value must be made with the same factor: 0.5
    // g becomes 0.5 * 980.665 = 490.3325, and values in cm/s^2 pass unchanged.
    return units == g ? value * 980.665 : units == m_s2 ? value * 100.0 : value;
}

// Each case is read with its own options. One that names a format, and gives no interval, is read
// again with the format left open, so the table covers the detection too.
TEST(RecordReaders, ReadEveryLayout) {
    const ReadCase cases[] = {
        // PEER .AT2, the three count lines, any line ends.
        {"AT2 NPTS= DT= SEC", "PEER RECORD\nEVENT\nACCELERATION TIME HISTORY IN UNITS OF G. FILTER HP=0.1 Hz\n"
                              "NPTS=  3, DT= .01000 SEC\n   .1193831E-01  -.1242103E-01\n   .1337632E-01\n",
         {}, RecordFormat::at2, g, 0.01, {.1193831E-01, -.1242103E-01, .1337632E-01}},
        {"AT2 NGA-West2, CR LF, blank last line",
         "PEER NGA\r\nLoma\r\nACCELERATION TIME SERIES IN UNITS OF G\r\nNPTS=   4, DT=   .0050 SEC,    \r\n"
         "   .1394908E-02   .1401720E-02   .1408560E-02\r\n   .1415407E-02\r\n        \r\n",
         {}, RecordFormat::at2, g, 0.005, {.1394908E-02, .1401720E-02, .1408560E-02, .1415407E-02}},
        {"AT2 early NGA, CR CR LF, short last line",
         "PEER NGA STRONG MOTION DATABASE RECORD\r\r\nKOBE\r\r\nACCELERATION TIME HISTORY IN UNITS OF G\r\r\n"
         "3    0.0100    NPTS, DT\r\r\n   0.233833E-06   0.299033E-06\r\r\n  -0.377832E-06",
         {}, RecordFormat::at2, g, 0.01, {0.233833E-06, 0.299033E-06, -0.377832E-06}},
        {"AT2 DT before NPTS, units in parentheses, 8F10.5",
         "El Centro\n1559 points at 0.02 sec\nThe units are (g)\nDT= .02 SEC, NPTS= 3\n   0.00630  -0.00364   0.00099",
         {}, RecordFormat::at2, g, 0.02, {0.00630, -0.00364, 0.00099}},
        {"AT2 in cm/s^2", "RECORD\nEVENT\nACCELERATION IN UNITS OF CM/S/S\nNPTS= 2, DT= .01 SEC\n12.5 -3.25\n",
         {}, RecordFormat::at2, cm_s2, 0.01, {12.5, -3.25}},
        {"AT2 in m/s^2", "RECORD\nEVENT\nUNITS: M/S^2\nNPTS= 2, DT= .01 SEC\n1.25 -0.325\n",
         {}, RecordFormat::at2, m_s2, 0.01, {1.25, -0.325}},
        {"AT2 without units, taken in g", "RECORD\nEVENT\nACCELERATION\nNPTS= 1, DT= .01 SEC\n0.5\n",
         {}, RecordFormat::at2, g, 0.01, {0.5}},
        {"AT2 without units, units given", "RECORD\nEVENT\nACCELERATION\nNPTS= 1, DT= .01 SEC\n0.5\n",
         with(RecordFormat::at2, m_s2), RecordFormat::at2, m_s2, 0.01, {0.5}},
        // USGS SMC, fields that run together, a short last line.
        {"SMC", smc_file({" 2.3489E-2", "-1.6646E-2", " 7.7538E-3", " 4.5976E-2", "-2.0830E-2", " 4.9540E-3",
                          " 3.5287E-2", "-4.6692E-2", "-4.3649E-2", " 1.2602E-2"}),
         {}, RecordFormat::smc, cm_s2, 0.005,
         {2.3489E-2, -1.6646E-2, 7.7538E-3, 4.5976E-2, -2.0830E-2, 4.9540E-3, 3.5287E-2, -4.6692E-2, -4.3649E-2,
          1.2602E-2}},
        {"SMC with CR LF", [] {
             // The file is built with LF ends and then rewritten, so the fixed fields keep their
             // columns and only the line ends change. A rate of 100 gives the interval 0.01 s.
             std::string text = smc_file({"     1.5", "    -2.5"}, "1.0000000E+02"), crlf;
             for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf;
         }(),
         {}, RecordFormat::smc, cm_s2, 0.01, {1.5, -2.5}},
        // Tables.
        {"table, one column", "0.1\n-0.2\n\n0.3\n", with(RecordFormat::table, g, 0.02), RecordFormat::table, g, 0.02,
         {0.1, -0.2, 0.3}},
        {"table, two columns with blanks", "0.01 0.1\n ,\n0.02 -0.2\n0.03 0.3\n", with(RecordFormat::table, m_s2),
         RecordFormat::table, m_s2, 0.01, {0.1, -0.2, 0.3}},
        {"table, CSV with names and comments", "# station X\ntime_s,acc_g\n0.0,0.1\r\n0.005,-0.2\r\n0.010,0.3\n",
         with(RecordFormat::table, g), RecordFormat::table, g, 0.005, {0.1, -0.2, 0.3}},
        {"table, times rounded to 4 decimals", "0.0033 1\n0.0067 2\n0.0100 3\n0.0133 4\n",
         with(RecordFormat::table, cm_s2), RecordFormat::table, cm_s2, (0.0133 - 0.0033) / 3, {1, 2, 3, 4}},
        // The classic record: the first number of each line, no capacity.
        {"wave", "0.01 s\n5.0\n-3.5 7\n\n2.25 x\n", with(RecordFormat::wave), RecordFormat::wave, cm_s2, 0.01,
         {5.0, -3.5, 2.25}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        GroundMotion record = parse_ground_motion("rec", c.text, c.options);
        EXPECT_EQ(record.path, "rec");
        EXPECT_EQ(record.format, c.format);
        EXPECT_EQ(record.units, c.units);
        // An interval can be a quotient, such as 1 / 200 for SMC or (0.0133 - 0.0033) / 3 for the
        // rounded times, so a few units in the last place are allowed. The values below get no
        // such room.
        EXPECT_DOUBLE_EQ(record.interval, c.interval);
        // Stops the test on a mismatch, since the loop indexes both lists with one count.
        ASSERT_EQ(record.values.size(), c.file_values.size());
        for (std::size_t k = 0; k < c.file_values.size(); ++k)
            EXPECT_EQ(record.values[k], in_cm_s2(c.file_values[k], c.units)) << "value " << k;

        // The format told from the content reads the same record.
        if (c.options.format != RecordFormat::automatic) {
            // Only the format is reset. The units stay, since a table does not state its own and
            // would stop without them.
            RecordOptions automatic = c.options;
            automatic.format = RecordFormat::automatic;
            if (c.options.dt) continue;  // one column and an interval: either a table or a classic record
            EXPECT_EQ(parse_ground_motion("rec", c.text, automatic).values, record.values);
        }
    }
}

TEST(RecordReaders, ClassicRecordHasNoCapacity) {
    std::string text = "0.005\n";
    // The values cycle from 0.5 to 6.5, which doubles hold exactly. The last has k = 119999, and
    // 119999 % 7 is 5, so it must read 5.5.
    for (int k = 0; k < 120000; ++k) text += std::to_string(k % 7) + ".5\n";
    // With empty options, a bare column of numbers is told as a classic record whose first line is
    // the interval.
    GroundMotion record = parse_ground_motion("long.txt", text, {});
    EXPECT_EQ(record.format, RecordFormat::wave);
    ASSERT_EQ(record.values.size(), 120000u);
    EXPECT_EQ(record.values.back(), (119999 % 7) + 0.5);
}

struct DetectCase {
    const char* name;
    std::string text;
    RecordOptions options;
    std::optional<RecordFormat> format;  // none: cannot be told
};

// The path is "rec" in each case, with no extension, so the text and the options are all there is
// to go on. The table cases give g, and 0.01 where there is one column, because a table stops
// without them and its format could not be compared.
TEST(RecordReaders, TellTheFormatFromTheContent) {
    const DetectCase cases[] = {
        {"AT2 whatever the name says", "PEER\nE\nUNITS OF G\nNPTS= 1, DT= .01 SEC\n0.5\n", {}, RecordFormat::at2},
        {"SMC", smc_file({"       1.0"}), {}, RecordFormat::smc},
        {"classic record", "\n0.02\n1.0\n2.0\n", {}, RecordFormat::wave},
        {"two columns", "0.0 1.0\n0.1 2.0\n", with(RecordFormat::automatic, g), RecordFormat::table},
        {"column names", "acc\n1.0\n2.0\n", with(RecordFormat::automatic, g, 0.01), RecordFormat::table},
        {"comment line", "# in g\n1.0\n", with(RecordFormat::automatic, g, 0.01), RecordFormat::table},
        {"one column with an interval given", "0.02\n1.0\n2.0\n", with(RecordFormat::automatic, g, 0.01),
         std::nullopt},
        {"three columns", "0.0 1.0 2.0\n", {}, std::nullopt},
        {"prose", "hello there\nworld\n", {}, std::nullopt},
        {"empty", "", {}, std::nullopt},
        {"commas only", ",\n,,\n", {}, std::nullopt},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.format) {
            EXPECT_EQ(parse_ground_motion("rec", c.text, c.options).format, *c.format);
        } else {
            // A given interval makes one bare column ambiguous: the 0.02 on its first line could
            // be the interval of a classic record or the first value of a table. The read then
            // stops instead of choosing.
            EXPECT_EQ(stop_message(c.text, c.options), "rec: cannot tell the record format; name it with --format");
        }
    }
}

// message is the whole text, compared for equality, so rewording a message in a reader means
// changing it here too.
struct ErrorCase {
    const char* name;
    std::string text;
    RecordOptions options;
    const char* message;
};

const std::string at2_head = "PEER\nEVENT\nACCELERATION TIME HISTORY IN UNITS OF G\n";

// The drifting times run from 0 to 0.0616 in 6 steps, an average of 0.0102667, and 5% of that is
// 0.000513. Row 2 is off by 0.000267 and passes; row 3 has 0.02 instead of 0.0205333, off by
// 0.000533, and is reported. With a sample missing, the interval named is 0.01, the step between
// the other rows, and not the average of 0.0125.
TEST(RecordReaders, NameTheFileTheLineAndWhatWasExpected) {
    const ErrorCase cases[] = {
        {"AT2 too few values", at2_head + "NPTS=  4, DT= .01 SEC\n0.1 0.2\n0.3\n", {},
         "rec:6: the file ends after 3 values, fewer than NPTS = 4 of the header (line 4)"},
        {"AT2 too many values", at2_head + "NPTS=  2, DT= .01 SEC\n0.1\n0.2 0.3\n0.4\n", {},
         "rec:6: 4 values, more than NPTS = 2 of the header (line 4)"},
        {"AT2 a value that is not a number", at2_head + "NPTS=  2, DT= .01 SEC\n0.1 0.2x\n", {},
         "rec:5: expected a number (value 2 of NPTS = 2), found \"0.2x\""},
        {"AT2 no count line", "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\n", with(RecordFormat::at2),
         "rec:10: expected a line giving NPTS and DT within the first 10 lines"},
        {"AT2 count line without DT", at2_head + "NPTS=  2, SEC\n", {},
         "rec:4: expected the number of points and the interval (\"NPTS= 4000, DT= .01 SEC\" or \"4000 .01 NPTS, "
         "DT\"), found \"NPTS=  2, SEC\""},
        {"AT2 fractional NPTS", at2_head + "NPTS=  2.5, DT= .01 SEC\n", {},
         "rec:4: expected NPTS to be a whole number of points, found \"2.5\""},
        {"AT2 zero interval", at2_head + "NPTS=  2, DT= 0.0 SEC\n", {},
         "rec:4: expected a positive interval DT, found \"0.0\""},
        {"AT2 units it does not know", "PEER\nE\nUNITS OF IN/S/S\nNPTS= 1, DT= .01\n1\n", {},
         "rec:3: cannot tell the units from \"IN/S/S\"; expected g, m/s2 or cm/s2 (name them with --units)"},
        {"AT2 units other than asked", at2_head + "NPTS= 1, DT= .01\n1\n", with(RecordFormat::at2, cm_s2),
         "rec:3: the file's values are in g, not cm/s2 as asked"},
        {"AT2 interval other than asked", at2_head + "NPTS= 1, DT= .01\n1\n", with(RecordFormat::at2, {}, 0.02),
         "rec:4: the file gives the interval 0.01 s, not 0.02 s as asked"},
        {"SMC heading", smc_file({"       1.0"}, "2.0000000E+02", "3 VELOCITY"), with(RecordFormat::smc),
         "rec:1: expected the heading of a corrected accelerogram (\"2 CORRECTED ACCELEROGRAM\"), found \"3 "
         "VELOCITY\""},
        {"SMC uncorrected", smc_file({"       1.0"}, "2.0000000E+02", "1 UNCORRECTED ACCELEROGRAM"),
         with(RecordFormat::smc),
         "rec:1: expected the heading of a corrected accelerogram (\"2 CORRECTED ACCELEROGRAM\"), found \"1 "
         "UNCORRECTED ACCELEROGRAM\""},
        {"SMC no sampling rate", smc_file({"       1.0"}, "1.7000000E+38"), {},
         "rec:18: expected the sampling rate in samples per second (header real 2), found 1.7e+38"},
        {"SMC a sample that is not a number", smc_file({"       1.0", "       abc"}), {},
         "rec:30: expected sample 2 in columns 11-20, found \"       abc\""},
        {"SMC ends early", smc_file({"       1.0", "       2.0"}).substr(0, smc_file({"       1.0", "       2.0"}).size() - 11),
         {}, "rec:30: expected sample 2 in columns 11-20, found \"\""},
        {"SMC ends in the header", smc_file({}).substr(0, 139), {},
         "rec:12: the file ends within the header integers (8 of 48 read)"},
        {"SMC header field", smc_file({}).substr(0, 150), {},
         "rec:13: expected header integer 10 in columns 11-20, found \" \""},
        {"SMC more than it says", smc_file({"       1.0"}) + "       2.0\n", {},
         "rec:31: expected the end of the file after the 1 samples, found \"2.0\""},
        {"table without units", "0.0 1\n0.1 2\n", with(RecordFormat::table),
         "rec: a table does not state its units; name them (g, m/s2 or cm/s2) with --units"},
        {"one column without an interval", "1\n2\n", with(RecordFormat::table, g),
         "rec: a one-column table needs its interval; name it with --dt"},
        {"table, a row of three", "0.0 1\n0.1 2 3\n", with(RecordFormat::table, g),
         "rec:2: expected 2 values as on the first row, found 3"},
        {"table, three columns", "# t a v\n0.0 1 3\n", with(RecordFormat::table, g),
         "rec:2: expected one column (acceleration) or two (time, acceleration), found 3 values"},
        {"table, not a number", "0.0 1\n0.1 two\n", with(RecordFormat::table, g),
         "rec:2: expected a number (acceleration of row 2), found \"two\""},
        {"table, a missing sample", "0.00 1\n0.01 2\n0.02 3\n0.04 4\n0.05 5\n", with(RecordFormat::table, g),
         "rec:4: time 0.04 s breaks the uniform spacing: expected 0.03 s (interval 0.01 s, to 5% of it)"},
        {"table, times that drift", "0 1\n0.01 2\n0.02 3\n0.0304 4\n0.0408 5\n0.0512 6\n0.0616 7\n",
         with(RecordFormat::table, g),
         "rec:3: time 0.02 s drifts from the uniform spacing: expected 0.0205333 s (interval 0.0102667 s, to 5% of it)"},
        {"table, times that fall", "0.2 1\n0.1 2\n", with(RecordFormat::table, g),
         "rec:2: expected times that increase, found 0.2 s on line 1 and 0.1 s on this one"},
        {"classic record, not a number", "0.01\n1.0\nabc\n", with(RecordFormat::wave),
         "rec:3: expected a number (record value 2), found \"abc\""},
        {"classic record, empty", "", with(RecordFormat::wave), "rec: the file is empty"},
        {"AT2 with no values", "R\nE\nUNITS OF G\nNPTS= 0, DT= .01 SEC\n", {}, "rec: the record holds no values"},
        {"classic record, its interval only", "0.01\n", with(RecordFormat::wave), "rec: the record holds no values"},
        {"table of comments", "# t a\n\n# none\n", with(RecordFormat::table, g, 0.01), "rec: the record holds no values"},
        {"table of a name row only", "\x7f" "ELF\x02\x01\x01", with(RecordFormat::table, g, 0.01),
         "rec: the record holds no values"},
        {"SMC of no samples", smc_file({}), with(RecordFormat::smc), "rec: the record holds no values"},
        {"interval below a microsecond", "1e-320\n1.0\n", with(RecordFormat::wave),
         "rec: the record interval must be from 1e-06 to 1000 s, found 9.99989e-321"},
        {"interval above 1000 s", at2_head + "NPTS= 1, DT= 1e300\n1\n", {},
         "rec: the record interval must be from 1e-06 to 1000 s, found 1e+300"},
        {"one-column table with a denormal interval", "1\n2\n", with(RecordFormat::table, g, 5e-324),
         "rec: the record interval must be from 1e-06 to 1000 s, found 4.94066e-324"},
        {"classic record in other units", "0.01\n1.0\n", with(RecordFormat::wave, g),
         "rec: the file's values are in cm/s2, not g as asked"},
    };
    // One message shows 9.99989e-321 for a text of 1e-320: so far below the normal range a double
    // keeps only about 11 bits, and this is the nearest it can hold.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stop_message(c.text, c.options), c.message);
    }
}

TEST(RecordReaders, ReadFromDisk) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "shearsim-records-read-test.AT2";
    {
        // Binary mode keeps the line ends as written on each platform. The block closes the file,
        // so its content is complete before the read.
        std::ofstream file(path, std::ios::binary);
        // The three bytes in front are a UTF-8 byte order mark, which the read has to get past
        // while it also tells the format from the content.
        file << "\xEF\xBB\xBF" << at2_head << "NPTS= 2, DT= .02 SEC\n0.1 -0.2\n";
    }
    GroundMotion record = read_ground_motion(path.string(), {});
    // Removed before the checks, so a failing one leaves no file behind and the second read below
    // finds nothing to open.
    std::filesystem::remove(path);
    EXPECT_EQ(record.path, path.string());
    EXPECT_EQ(record.values, (std::vector<double>{0.1 * 980.665, -0.2 * 980.665}));
    try {
        read_ground_motion(path.string(), {});
        ADD_FAILURE() << "a missing file was read";
    } catch (const RunStopped& stop) {
        // The words in parentheses are the system's own for a missing file.
        EXPECT_EQ(stop.message, path.string() + ": cannot open for reading (No such file or directory)");
    }
}

// Each printed name must parse back to the value it came from. Parsing also takes the spellings
// with a caret, m/s^2 and cm/s^2. gal is refused although it equals 1 cm/s^2, and so is AT2 in
// capitals.
TEST(RecordReaders, NamesOfFormatsAndUnits) {
    for (RecordFormat format : {RecordFormat::automatic, RecordFormat::wave, RecordFormat::at2, RecordFormat::smc,
                                RecordFormat::table})
        EXPECT_EQ(parse_record_format(format_name(format)), format);
    for (AccelerationUnit units : {g, m_s2, cm_s2}) EXPECT_EQ(parse_unit(unit_name(units)), units);
    EXPECT_EQ(parse_unit("m/s^2"), m_s2);
    EXPECT_EQ(parse_unit("cm/s^2"), cm_s2);
    EXPECT_EQ(parse_unit("gal"), std::nullopt);
    EXPECT_EQ(parse_record_format("AT2"), std::nullopt);
}

}  // namespace
}  // namespace shearsim
