// The ground-motion record: its points, increments and time steps, its
// capacity and its messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/record.h"
#include "tests/driver/readers_files.h"

namespace shearsim {
namespace {

// Checks read_record and derive_increments by sending small texts through the real file reader and
// comparing the Record that results. The fixture's read() writes the text to the test's directory,
// opens it and parses it; stop() does the same on a new Record and returns the message of the
// refusal. Good texts are followed by exact comparisons of the stored points and of the increments
// that ground_increment works out from them. Refusals are compared as whole messages, with path_
// as their common start.
class RecordTest : public ReaderFilesTest {
protected:
    // Writes `contents` as wave.txt and reads it into `record`.
    void read(std::string_view contents, Record& record) {
        write_file("wave.txt", contents);
        TextInput in;
        open_text_input(in, path_.c_str());
        read_record(in, record);
    }

    std::string stop(std::string_view contents) {
        auto record = std::make_unique<Record>();
        return stop_message([&] { read(contents, *record); });
    }

    const std::string path_ = path_of("wave.txt");
};

struct RecordCase {
    const char* name;
    const char* text;
    double dt;
    std::vector<double> acc;  // points from 2 on; point 1 is always 0
    // Expected increments, (point - previous point) / 100: for 5.0, -3.5, 2.25 they are 5.0 / 100
    // = 0.05, -8.5 / 100 = -0.085 and 5.75 / 100 = 0.0575.
    std::vector<double> zz;
};

TEST_F(RecordTest, ReadsPointsIncrementsAndSteps) {
    // One value counts per line: the 35.0 after 120.0 is passed over like a comment, and lines of
    // blanks add no point.
    const RecordCase cases[] = {
        {"only the interval", "0.01\n", 0.01, {}, {}},
        {"interval with a comment", "0.005 s, 4000 points\n5.0\n", 0.005, {5.0}, {0.05}},
        {"several values on a line", "0.02\n120.0 35.0\n", 0.02, {120.0}, {1.2}},
        {"comments after values", "0.02\n5.0 cm/s2\n-3.5,7\n2.25 x\n", 0.02, {5.0, -3.5, 2.25},
         {0.05, -0.085, 0.0575}},
        {"blank lines between and at the end", "0.02\n\n5.0\n\n  \n-3.5\n\t\n2.25\n\n\n", 0.02,
         {5.0, -3.5, 2.25}, {0.05, -0.085, 0.0575}},
        {"CR LF, no final line end", "0.02\r\n5.0\r\n-3.5\r\n2.25", 0.02, {5.0, -3.5, 2.25},
         {0.05, -0.085, 0.0575}},
        {"CR only", "0.02\r5.0\r-3.5\r2.25\r", 0.02, {5.0, -3.5, 2.25}, {0.05, -0.085, 0.0575}},
        {"CR CR LF", "0.02\r\r\n5.0\r\r\n-3.5\r\r\n2.25\r\r\n", 0.02, {5.0, -3.5, 2.25},
         {0.05, -0.085, 0.0575}},
        {"CR only, blank lines", "0.02\r\r5.0\r\r\r-3.5\r2.25", 0.02, {5.0, -3.5, 2.25},
         {0.05, -0.085, 0.0575}},
        {"exponents", "2.0D-2\n5.0E0\n-3.5d0\n+2.25e+00\n", 0.02, {5.0, -3.5, 2.25},
         {0.05, -0.085, 0.0575}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = std::make_unique<Record>();
        read(c.text, *record);
        // The zero at point 1 is not in the file, so n values make n + 1 points. A read alone,
        // without derive_increments, leaves one step per interval, so dtau equals dt.
        const int values = static_cast<int>(c.acc.size());
        EXPECT_EQ(record->npt, values + 1);
        EXPECT_EQ(record->nstep, values + 1);
        EXPECT_EQ(record->dt, c.dt);
        EXPECT_EQ(record->dtau, c.dt);
        EXPECT_EQ(record->acc[0], 0.0);
        for (int k = 0; k < values; ++k) {
            EXPECT_EQ(record->acc[k + 1], c.acc[k]);
            // Increments count from 1 and the array from 0: increment k + 1 leads from acc[k] to
            // acc[k + 1].
            EXPECT_EQ(ground_increment(*record, k + 1), c.zz[k]);
        }
    }
}

// Sub-steps and points of rest: each increment is its record interval's
// difference / div / 100, the rest adding points of zero ground motion.
TEST_F(RecordTest, FormsTheIncrementsOfSubstepsAndRestWithoutStoringThem) {
    struct Case {
        int div;
        int rest;
    };
    // With 4 sub-steps and 2 points of rest, npt is 5, nstep is (2 + 2) * 4 + 1 = 17 and dt is
    // 0.005.
    for (const Case c : {Case{1, 0}, Case{3, 0}, Case{4, 2}, Case{1000000, 1}}) {
        SCOPED_TRACE(std::to_string(c.div) + " sub-steps, " + std::to_string(c.rest) + " points of rest");
        auto record = std::make_unique<Record>();
        read("0.02\n5.0\n-3.5\n", *record);
        derive_increments(*record, c.div, c.rest);
        EXPECT_EQ(record->npt, 3 + c.rest);
        EXPECT_EQ(record->nstep, (2 + c.rest) * c.div + 1);
        EXPECT_EQ(record->dt, 0.02 / c.div);
        EXPECT_EQ(record->acc.size(), 3u);
        const double points[] = {0.0, 5.0, -3.5, 0.0, 0.0};
        for (int k = 1; k <= 2 + c.rest; ++k) {
            // The comparison is exact, so the order of the divisions matters. With 4 sub-steps,
            // interval 2 gives -8.5 / 4 / 100 = -0.02125 for its first increment, number 5, and
            // its last, number 8.
            const double expected = (points[k] - points[k - 1]) / c.div / 100;
            EXPECT_EQ(ground_increment(*record, (k - 1) * c.div + 1), expected) << "interval " << k;
            EXPECT_EQ(ground_increment(*record, k * c.div), expected) << "interval " << k;
        }
    }
}

TEST_F(RecordTest, TurnsOneValueIntoOneHundredthOfItself) {
    for (double v : {123.4, -0.7, 981.3}) {
        auto record = std::make_unique<Record>();
        read("0.01\n" + std::to_string(v) + "\n", *record);
        EXPECT_EQ(record->npt, 2);
        EXPECT_EQ(record->nstep, 2);
        EXPECT_EQ(record->acc[1], v);
        EXPECT_EQ(ground_increment(*record, 1), v / 100);
    }
}

// 0.5, 1.5, ..., 99.5, -100.5, ... : every difference is exact.
double record_value(int k) { return (k % 200) - 100 + 0.5; }

std::string long_record(int values) {
    std::string text = "0.01\n";
    for (int k = 1; k <= values; ++k) text += std::to_string(record_value(k)) + "\n";
    return text;
}

TEST_F(RecordTest, FillsTheRecordExactlyWithTheLargestRecord) {
    auto record = std::make_unique<Record>();
    // The zero at point 1 takes one of the lmax places, so lmax - 1 values fill the record.
    read(long_record(lmax - 1), *record);
    EXPECT_EQ(record->npt, lmax);
    EXPECT_EQ(record->nstep, lmax);
    EXPECT_EQ(record->acc[1], record_value(1));
    EXPECT_EQ(record->acc[lmax - 1], record_value(lmax - 1));
    EXPECT_EQ(ground_increment(*record, lmax - 1), (record_value(lmax - 1) - record_value(lmax - 2)) / 100);
}

TEST_F(RecordTest, RefusesOneValueMoreWithoutWritingBeyondTheRecord) {
    auto record = std::make_unique<Record>();
    record->npt = -7;  // lies just after acc: a store past its end would show here
    EXPECT_EQ(stop_message([&] { read(long_record(lmax), *record); }),
              path_ + ":100001: more than 99999 record values (the capacity of a run)");
    // Also shows that a refused read sets no point count, although the values that fitted are
    // already stored.
    EXPECT_EQ(record->npt, -7);
    EXPECT_EQ(record->acc[lmax - 1], record_value(lmax - 1));
}

TEST_F(RecordTest, RefusesAnIntervalThatIsNotPositiveAtItsLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"0\n1.0\n", ":1: the record interval must be positive, found \"0\""},
        {"-0.01\n1.0\n", ":1: the record interval must be positive, found \"-0.01\""},
        {"-0 s\n", ":1: the record interval must be positive, found \"-0\""},
        {"0.0D+00\n", ":1: the record interval must be positive, found \"0.0D+00\""},
        {"1e-400\n", ":1: the record interval must be positive, found \"1e-400\""},
        {"\n\n-2.5E-3, 4000\r\n", ":3: the record interval must be positive, found \"-2.5E-3\""},
    };
    for (auto [text, message] : cases) EXPECT_EQ(stop(text), path_ + message);

    // The smallest positive interval is taken as it stands.
    auto record = std::make_unique<Record>();
    read("4.9406564584124654e-324\n", *record);
    EXPECT_EQ(record->dt, 4.9406564584124654e-324);
}

TEST_F(RecordTest, StopsOnAnEmptyFileOrAValueThatIsNotANumber) {
    EXPECT_EQ(stop(""), path_ + ": the file is empty");
    EXPECT_EQ(stop("\n  \n"), path_ + ": ended at line 2 while reading record interval");
    EXPECT_EQ(stop("dt\n"), path_ + ":1: expected a number (record interval), found \"dt\"");
    // The blank line counts for the line number but not for the value number. 2.0.0 is refused
    // whole, not taken as 2.0 with a comment, because no blank or comma ends the number.
    EXPECT_EQ(stop("0.01\n1.0\n\n2.0.0\n"), path_ + ":4: expected a number (record value 2), found \"2.0.0\"");
}

}  // namespace
}  // namespace shearsim
