// The real accelerograms beside the project: each original file read by its
// reader gives the values of its classic-record conversion (written with 6
// decimals), with the same interval and count.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "records/ground_motion.h"

namespace shearsim {
namespace {

namespace fs = std::filesystem;

// Each row of the table is read three times: once as its conversion under wave/, which supplies
// the expected values, and twice as the original under raw/, first with the format named and then
// with RecordFormat::automatic. A second test swaps the line ends of one original in memory and
// parses both texts. Both tests are skipped, not failed, when the originals they look for are
// absent.
const fs::path records = fs::path(SHEARSIM_SOURCE) / ".." / "shared" / "records";

struct RealRecord {
    // Names both the directory under raw/ and the .txt file under wave/, so the two must be
    // spelled alike.
    const char* name;
    const char* file;
    RecordFormat format;
    // The unit the reader has to report; it is compared with the result and not passed in.
    AccelerationUnit units;
};

const RealRecord real_records[] = {
    {"capemendocino-cpm", "CPM000.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"chichi-chy034", "CHY034-N.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"chichi-tcu052", "TCU052-N.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"elcentro-ns", "IELC180.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"elcentro-ns-chopra", "elCentro.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"kobe-nishiakashi", "NIS090.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"kobe-takatori", "TAK000.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"lomaprieta-corralitos", "RSN753_LOMAP_CLS000.AT2", RecordFormat::at2, AccelerationUnit::g},
    {"northridge-arleta", "ARL360.at2", RecordFormat::at2, AccelerationUnit::g},
    {"mineral-reston", "2516b_a.smc", RecordFormat::smc, AccelerationUnit::cm_s2},
};

// A value as the conversion writes it: rounded to 6 decimals, read back.
double to_six_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    // Reading the text back gives the double that the conversion's own digits give, so exact
    // comparison works: 0.12345678 becomes "0.123457", then 0.123457.
    return std::stod(text);
}

TEST(RealRecords, ReadAsTheirConversions) {
    if (!fs::is_directory(records / "raw")) GTEST_SKIP() << "no records at " << records;
    for (const RealRecord& real : real_records) {
        SCOPED_TRACE(real.name);
        const std::string raw = (records / "raw" / real.name / real.file).string();
        const GroundMotion conversion = read_ground_motion((records / "wave" / real.name).string() + ".txt", {});
        for (RecordFormat format : {real.format, RecordFormat::automatic}) {
            const GroundMotion record = read_ground_motion(raw, {format, {}, {}});
            EXPECT_EQ(record.format, real.format);
            EXPECT_EQ(record.units, real.units);
            EXPECT_EQ(record.interval, conversion.interval);
            // The loop below indexes both vectors with k, so a difference in length has to end the
            // test here.
            ASSERT_EQ(record.values.size(), conversion.values.size());
            // Counts each mismatch but prints only the first five: with 12 mismatches, five are
            // listed and the check after the loop reports 12.
            int differences = 0;
            for (std::size_t k = 0; k < record.values.size(); ++k)
                if (to_six_decimals(record.values[k]) != conversion.values[k] && ++differences <= 5)
                    ADD_FAILURE() << "value " << k + 1 << ": " << record.values[k] << " against "
                                  << conversion.values[k];
            EXPECT_EQ(differences, 0);
        }
    }
}

// The copy of the Arleta record with CR CR LF line ends gives the same values.
TEST(RealRecords, LineEndsChangeNothing) {
    const fs::path path = records / "raw" / "northridge-arleta" / "ARL360.at2";
    if (!fs::exists(path)) GTEST_SKIP() << "no records at " << records;
    // Binary mode keeps the stored bytes, so no platform translation of line ends happens before
    // the substitution below.
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    std::string lf = contents.str(), crcrlf;
    for (char c : lf) crcrlf += c == '\n' ? std::string("\r\r\n") : std::string(1, c);
    EXPECT_EQ(parse_ground_motion("crcrlf", crcrlf, {}).values, parse_ground_motion("lf", lf, {}).values);
}

}  // namespace
}  // namespace shearsim
