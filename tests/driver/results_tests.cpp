// The results file: its 15-character fields, its lines and its write errors.
#include "driver/results.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/shearsim.h"

namespace shearsim {
namespace {

std::string field_of(double value) {
    char field[field_width];
    format_field(value, field);
    return std::string(field, field_width);
}

std::string reference_of(double value) {
    char field[field_width];
    format_field_reference(value, field);
    return std::string(field, field_width);
}

struct FieldCase {
    double value;
    const char* field;
};

TEST(FormatField, WritesSevenDigitsAndTheExponent) {
    const double inf = std::numeric_limits<double>::infinity();
    const FieldCase cases[] = {
        {0.01, "  0.1000000E-01"},
        {1.5, "  0.1500000E+01"},
        {-1234.5, " -0.1234500E+04"},
        {0.0, "  0.0000000E+00"},
        {-0.0, " -0.0000000E+00"},
        {1.0, "  0.1000000E+01"},
        {0.1, "  0.1000000E+00"},
        {0.5, "  0.5000000E+00"},
        {123456789.0, "  0.1234568E+09"},
        {-0.000123456789, " -0.1234568E-03"},
        // Rounding up carries into the exponent.
        {9.9999996, "  0.1000000E+02"},
        // 9.9999995 is 9.99999949999... in binary: no carry.
        {9.9999995, "  0.9999999E+01"},
        // Exact binary ties go to the even digit.
        {12345675.0, "  0.1234568E+08"},
        {12345665.0, "  0.1234566E+08"},
        {99999995.0, "  0.1000000E+09"},
        {99999985.0, "  0.9999998E+08"},
        // Around 1E+99, where the exponent of 0.ddddddd reaches 100.
        {9.9999994e98, "  0.9999999E+99"},
        {9.99999949e98, "  0.9999999E+99"},
        {9.9999995e98, "  0.9999999E+99"},  // 9.99999949999...e98 in binary
        {9.99999951e98, "  0.1000000+100"},
        {std::nextafter(1e99, 0.0), "  0.1000000+100"},
        {1e99, "  0.1000000+100"},
        {std::nextafter(1e99, inf), "  0.1000000+100"},
        {-1e99, " -0.1000000+100"},
        {1.2345678e100, "  0.1234568+101"},
        // Around 1E-100, where the exponent reaches -100.
        {1e-100, "  0.1000000E-99"},
        {std::nextafter(1e-100, inf), "  0.1000000E-99"},
        {std::nextafter(1e-100, 0.0), "  0.1000000E-99"},
        {9.99999951e-101, "  0.1000000E-99"},
        {9.9999995e-101, "  0.1000000E-99"},  // 9.99999950000...e-101 in binary
        {9.99999949e-101, "  0.9999999-100"},
        {9.9999994e-101, "  0.9999999-100"},
        {-9.9999994e-101, " -0.9999999-100"},
        // The ends of the double range.
        {1.7976931348623157e308, "  0.1797693+309"},
        {-1.7976931348623157e308, " -0.1797693+309"},
        {2.2250738585072014e-308, "  0.2225074-307"},
        {4.9406564584124654e-324, "  0.4940656-323"},
        {-4.9406564584124654e-324, " -0.4940656-323"},
        // Not numbers and infinities.
        {std::numeric_limits<double>::quiet_NaN(), "            NaN"},
        {-std::numeric_limits<double>::quiet_NaN(), "            NaN"},
        {inf, "       Infinity"},
        {-inf, "      -Infinity"},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(field_of(c.value), c.field) << "value " << c.value;
        EXPECT_EQ(reference_of(c.value), c.field) << "value " << c.value;
    }
}

// Reads a field back as a number; a field without E gets it back first.
double read_field(const std::string& field) {
    std::string text = field;
    if (text.find('E') == std::string::npos) text.insert(text.size() - 4, "E");
    return std::strtod(text.c_str(), nullptr);
}

// Every finite double, whatever its bit pattern: the field has the layout
// [blanks][-]0.ddddddd and holds the same seven-digit decimal as printf's
// correctly rounded %.6e.
TEST(FormatField, AgreesWithPrintfOverTheWholeRange) {
    std::mt19937_64 bits(20240601);
    int checked = 0;
    while (checked < 200000) {
        const double value = std::bit_cast<double>(bits());
        if (!std::isfinite(value)) continue;
        ++checked;
        const std::string field = field_of(value);
        char reference[32];
        std::snprintf(reference, sizeof reference, "%.6e", value);

        ASSERT_EQ(field.size(), 15u);
        ASSERT_EQ(field[0], ' ') << field;
        ASSERT_EQ(field[1], std::signbit(value) ? '-' : ' ') << field;
        ASSERT_EQ(field.substr(2, 2), "0.") << field;
        ASSERT_TRUE(field[4] != '0' || value == 0) << field;
        ASSERT_EQ(read_field(field), std::strtod(reference, nullptr))
            << "value " << reference << " field " << field;
    }
}

// format_field against format_field_reference, byte for byte, for `count`
// values drawn from `next`; reports the first few values that differ.
template <class Next>
void expect_same_as_reference(long count, Next next) {
    int differences = 0;
    for (long i = 0; i < count && differences < 5; ++i) {
        const double value = next();
        char fast[field_width], reference[field_width];
        format_field(value, fast);
        format_field_reference(value, reference);
        if (std::memcmp(fast, reference, field_width) != 0) {
            ++differences;
            ADD_FAILURE() << "value " << std::setprecision(17) << value << " (" << std::hexfloat
                          << value << "): \"" << std::string(fast, field_width) << "\" instead of \""
                          << std::string(reference, field_width) << "\"";
        }
    }
}

// 10^0 .. 10^22, exact: every product on the way is exact.
std::vector<double> exact_powers_of_ten() {
    std::vector<double> powers{1.0};
    while (powers.size() <= 22) powers.push_back(powers.back() * 10);
    return powers;
}

TEST(FormatFieldFastPath, RandomBitPatterns) {
    std::mt19937_64 bits(7);
    expect_same_as_reference(1000000, [&] { return std::bit_cast<double>(bits()); });
}

// Uniform bit patterns within a band of binary exponents, both signs: the
// band of the program's values, 1e-12 .. 1e7, and one reaching past both
// ends of the exponents the fast path takes.
TEST(FormatFieldFastPath, RandomValuesInBands) {
    const int bands[][2] = {{-40, 23}, {-60, 100}};
    std::mt19937_64 bits(11);
    for (const auto& band : bands) {
        SCOPED_TRACE(testing::Message() << "2^" << band[0] << " .. 2^" << band[1] + 1);
        std::uniform_int_distribution<std::uint64_t> exponent(1023 + band[0], 1023 + band[1]);
        expect_same_as_reference(2000000, [&] {
            const std::uint64_t random = bits();
            return std::bit_cast<double>((random & 0x800fffffffffffffu) | exponent(bits) << 52);
        });
    }
}

// (m + 0.5) * 10^e for seven-digit m and |e| <= 22, rounded once: exact ties
// where the tie is a double, otherwise the double next to it. Then the
// doubles on either side, and values up to 4e-6 (in units of the last
// digit) away from the tie, where the fast path starts to decide on its own.
TEST(FormatFieldFastPath, HalfWayPoints) {
    const std::vector<double> power = exact_powers_of_ten();
    std::mt19937_64 random(13);
    std::uniform_int_distribution<int> mantissa(1000000, 9999999), exponent(-22, 22);
    std::uniform_real_distribution<double> offset(-4e-6, 4e-6);
    const auto scaled = [&](double m, int e) { return e >= 0 ? m * power[e] : m / power[-e]; };
    int kind = 0, e = 0;
    double m = 0, tie = 0;
    expect_same_as_reference(5000000, [&] {
        kind = (kind + 1) % 5;
        if (kind == 1) {
            m = (random() & 1 ? 1 : -1) * (mantissa(random) + 0.5);
            e = exponent(random);
            tie = scaled(m, e);
            return tie;
        }
        if (kind == 2) return std::nextafter(tie, 0.0);
        if (kind == 3) return std::nextafter(tie, 2 * tie);
        return scaled(m + offset(random), e);
    });
}

// Around the powers of ten and the half-way points just below them, where
// the digits round up into the next exponent: every double within 32 steps,
// then random ones within 8192 steps, from 1e-30 to 1e40.
TEST(FormatFieldFastPath, NearPowersOfTen) {
    std::mt19937_64 random(17);
    std::uniform_int_distribution<std::int64_t> far(-8192, 8192);
    for (int p = -30; p <= 40; ++p) {
        for (const char* form : {"1e%d", "9.9999995e%d"}) {
            char text[32];
            std::snprintf(text, sizeof text, form, p);
            const double base = std::strtod(text, nullptr);
            SCOPED_TRACE(text);
            for (const double sign : {1.0, -1.0}) {
                const std::uint64_t bits = std::bit_cast<std::uint64_t>(sign * base);
                std::int64_t step = -33;
                expect_same_as_reference(65 + 256, [&] {
                    ++step;
                    return std::bit_cast<double>(bits + (step <= 32 ? step : far(random)));
                });
            }
        }
    }
}

// A results file in the test's own temporary directory.
class ResultsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("results_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir);
        path = (dir / "output.csv").string();
    }
    void TearDown() override {
        close_results(out);
        std::filesystem::remove_all(dir);
    }
    std::string contents() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir;
    std::string path;
    ResultsFile out;
};

TEST_F(ResultsFileTest, OneStoryLine) {
    const double ddx[] = {-0.25}, dx[] = {0.03}, x[] = {-1e-05}, q[] = {1234.5};
    open_results(out, path.c_str());
    write_results_line(out, 0.01, 1, ddx, dx, x, q, 1.0);
    close_results(out);

    // The first story value is the absolute acceleration -0.25 + 1.0.
    EXPECT_EQ(contents(),
              "  0.1000000E-01,  0.7500000E+00,  0.3000000E-01, -0.1000000E-04,  0.1234500E+04,\n");
    EXPECT_EQ(contents().size(), 80u + 1);
}

TEST_F(ResultsFileTest, LinesGrowBy64PerStoryAndFollowStoryOrder) {
    const double ddx[] = {1, 2, 3}, dx[] = {4, 5, 6}, x[] = {7, 8, 9}, q[] = {10, 11, 12};
    open_results(out, path.c_str());
    write_results_line(out, 0.02, 3, ddx, dx, x, q, 0.0);
    write_results_line(out, 0.04, 3, ddx, dx, x, q, -1.0);
    close_results(out);

    std::istringstream lines(contents());
    std::string line;
    std::vector<std::string> read;
    while (std::getline(lines, line)) read.push_back(line);
    ASSERT_EQ(read.size(), 2u);
    for (const std::string& l : read) {
        EXPECT_EQ(l.size(), 80u + 2 * 64);
        EXPECT_EQ(l.back(), ',');
    }
    EXPECT_EQ(read[0].substr(16, 64),
              "  0.1000000E+01,  0.4000000E+01,  0.7000000E+01,  0.1000000E+02,");
    EXPECT_EQ(read[0].substr(16 + 2 * 64),
              "  0.3000000E+01,  0.6000000E+01,  0.9000000E+01,  0.1200000E+02,");
    EXPECT_EQ(read[1].substr(0, 32), "  0.4000000E-01,  0.0000000E+00,");
}

// Far more than one buffer of lines: nothing lost, doubled or reordered at
// the buffer's edges.
TEST_F(ResultsFileTest, ManyLinesSurviveTheBuffer) {
    double ddx[nmax], dx[nmax], x[nmax], q[nmax];
    for (int j = 0; j < nmax; ++j) ddx[j] = dx[j] = x[j] = q[j] = -(j + 1);
    const int lines = 2000;  // about 3.7 buffers
    const std::size_t line_length = 80 + (nmax - 1) * 64 + 1;

    open_results(out, path.c_str());
    for (int i = 1; i <= lines; ++i) write_results_line(out, i, nmax, ddx, dx, x, q, 0.0);
    close_results(out);

    const std::string text = contents();
    ASSERT_EQ(text.size(), lines * line_length);
    for (int i = 1; i <= lines; ++i) {
        const std::size_t start = (i - 1) * line_length;
        ASSERT_EQ(text.substr(start, 15), field_of(i)) << "line " << i;
        ASSERT_EQ(text.substr(start + line_length - 17, 17), " -0.3000000E+02,\n") << "line " << i;
    }
}

TEST_F(ResultsFileTest, OpenEmptiesAnExistingFile) {
    std::ofstream(path) << "old results\n";
    open_results(out, path.c_str());
    close_results(out);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(contents(), "");
}

TEST_F(ResultsFileTest, CloseTwiceIsHarmless) {
    open_results(out, path.c_str());
    close_results(out);
    EXPECT_NO_THROW(close_results(out));
}

TEST_F(ResultsFileTest, OpenFailureIsAnInputError) {
    const std::string missing = (dir / "no_such_dir" / "output.csv").string();
    try {
        open_results(out, missing.c_str());
        FAIL() << "opened " << missing;
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_input_error);
        EXPECT_EQ(stop.message, missing + ": cannot create (No such file or directory)");
    }
}

void expect_write_failure(const std::function<void()>& action) {
    try {
        action();
        FAIL() << "the lost lines went unreported";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_input_error);
        EXPECT_EQ(stop.message, "/dev/full: write failed (No space left on device)");
    }
}

const double story_values[nmax] = {1.0, 2.0, 3.0};

// A few lines stay in the buffer: the full disk shows at close.
TEST(ResultsFileFailure, FullDiskAtCloseIsReported) {
    ResultsFile out;
    open_results(out, "/dev/full");
    for (int i = 1; i <= 3; ++i) {
        write_results_line(out, i, 3, story_values, story_values, story_values, story_values, 0.0);
    }
    expect_write_failure([&] { close_results(out); });
    EXPECT_NO_THROW(close_results(out));
}

// Enough lines to fill the buffer: the full disk shows at the line that
// spills it, and the close that follows on the run's way out reports nothing new.
TEST(ResultsFileFailure, FullDiskWhileWritingIsReported) {
    ResultsFile out;
    open_results(out, "/dev/full");
    expect_write_failure([&] {
        for (int i = 1; i <= 1000; ++i) {
            write_results_line(out, i, nmax, story_values, story_values, story_values,
                               story_values, 0.0);
        }
    });
    EXPECT_NO_THROW(close_results(out));
    EXPECT_THROW(write_results_line(out, 0.0, 1, story_values, story_values, story_values,
                                    story_values, 0.0),
                 RunStopped);
}

}  // namespace
}  // namespace shearsim
