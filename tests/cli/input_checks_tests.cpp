// Bad input and implausible values end to end, with the real binary: decks
// that cannot describe a building are refused at their line, a number the
// deck's reads pass over is said, PEER velocity and displacement files are
// refused as records, and values implausible in the program's units are
// warned about on standard error, in summary.json and in the report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;

nlohmann::json summary_of(const WorkDir& dir, const std::string& out) {
    return nlohmann::json::parse(dir.read(out + "/summary.json"));
}

// The text with line `number` (from 1) replaced by `line`, which may hold
// several lines.
std::string with_line(const std::string& text, int number, const std::string& line) {
    std::vector<std::string> lines = lines_of(text);
    lines.at(static_cast<std::size_t>(number - 1)) = line;
    std::string joined;
    for (const std::string& l : lines) joined += l + "\n";
    return joined;
}

// Two stories, each a bilinear element with the slip and trilinear elements
// off. Its lines: 4 the masses, 7 the damping ratio h; story 1's bilinear
// flag and k1 on 9 and 10, its slip flag 14, its trilinear flag 19 and k1
// 20; story 2's block 17 lines further down.
std::string two_story_deck() {
    return deck_text({60, 50}, 0.05, {}, {bilinear_story(90000, 9000, 0.012), bilinear_story(80000, 8000, 0.012)});
}

std::string shaking() {
    std::vector<double> values;
    for (int k = 1; k <= 300; ++k) values.push_back(250 * std::sin(0.07 * k) * std::exp(-0.004 * k));
    return record_text(0.01, values);
}

// Each case changes one line of the deck; a refused deck names its line and
// value and leaves no results folder, an accepted one runs.
TEST(BadDecks, AreRefusedAtTheirLineOrWarnedAbout) {
    struct Case {
        const char* name;
        int line;
        const char* content;
        int status;
        std::vector<std::string> said;  // parts of standard error
    };
    const Case cases[] = {
        {"decimal comma in the damping ratio", 7, "0,05", 0,
         {"input.txt:7: the damping ratio h is read as \"0\" and the rest of the line, \",05\", is passed over",
          "decimal comma", "write 0.05"}},
        {"decimal comma in the masses", 4, "60,0 50,0", 1,
         {"input.txt:4: the mass of story 2 must be positive, found 0", "decimal comma"}},
        {"a zero mass", 4, "60.0 0.0", 1, {"input.txt:4: the mass of story 2 must be positive, found 0"}},
        {"a negative mass on a line of its own", 4, "60.0\n-50.0", 1,
         {"input.txt:5: the mass of story 2 must be positive, found -50"}},
        {"bilinear flag 2", 9, "2", 1,
         {"input.txt:9: the bilinear flag of story 1 must be 0 (no element) or 1 (an element), found 2"}},
        {"slip flag -1 of story 2", 31, "-1", 1, {"input.txt:31: the slip flag of story 2 must be 0", "found -1"}},
        {"trilinear flag 3", 19, "3", 1, {"input.txt:19: the trilinear flag of story 1", "found 3"}},
        {"a negative k1", 10, "-90000.0", 1,
         {"input.txt:10: the bilinear k1 of story 1 must not be negative, found \"-90000.0\""}},
        {"a negative k1 of story 2's bilinear element", 27, "-8e4", 1,
         {"input.txt:27: the bilinear k1 of story 2 must not be negative, found \"-8e4\""}},
        {"a second number on a line", 10, "90000.0 85000.0", 0,
         {"input.txt:10: the bilinear k1 of story 1 is read as \"90000.0\" and the rest of the line, \" 85000.0\", is "
          "passed over"}},
        {"a negative k1 of an element switched off", 20, "-5000.0", 0, {}},
        {"a negative k2: a softening branch", 11, "-900.0", 0, {}},
        {"a comment after a value", 7, "0.05   damping ratio, 5 % of critical", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.write("input.txt", with_line(two_story_deck(), c.line, c.content));
        dir.write("wave.txt", shaking());
        const Outcome run = dir.run(program, "run input.txt wave.txt -o out -q");
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& part : c.said) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir.path() / "out"));
            // A campaign and a conversion refuse the deck alike.
            dir.write("plan.toml", "deck = \"input.txt\"\nrecords = [\"wave.txt\"]\n[stripes]\nmeasure = \"scale\"\n"
                                   "values = [1.0]\n");
            const Outcome campaign = dir.run(program, "campaign plan.toml -o study -q --jobs 1");
            EXPECT_EQ(campaign.status, 1);
            EXPECT_NE(campaign.err.find(c.said.front()), std::string::npos) << campaign.err;
            const Outcome convert = dir.run(program, "convert input.txt");
            EXPECT_EQ(convert.status, 1);
            EXPECT_NE(convert.err.find(c.said.front()), std::string::npos) << convert.err;
            continue;
        }
        if (c.said.empty()) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(summary_of(dir, "out")["warnings"], nlohmann::json::array());
        } else {
            const nlohmann::json warnings = summary_of(dir, "out")["warnings"];
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(run.err, "shearsim run: warning: " + warnings[0].get<std::string>() + "\n");
        }
    }
}

// The classic program reads every such deck as it always has: its
// output.csv is that of the deck holding the values it reads, written out
// plainly (0,05 is a ratio of 0; a flag of 2 is no element), and it stays
// silent.
TEST(BadDecks, TheClassicRunReadsThemAsItAlwaysHas) {
    const std::string deck = two_story_deck();
    struct Case {
        const char* name;
        std::string as_written;
        std::string as_read;
    };
    const Case cases[] = {
        {"decimal comma", with_line(deck, 7, "0,05"), with_line(deck, 7, "0")},
        {"flag 2", with_line(deck, 14, "2"), with_line(deck, 14, "0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.write("wave.txt", shaking());
        dir.write("input.txt", c.as_read);
        const Outcome plain = dir.run(program);
        dir.write("input.txt", c.as_written);
        const Outcome classic = dir.run(program);
        ASSERT_EQ(classic.status, 0) << classic.err;
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(lines_of(classic.csv).size(), 300u);
        EXPECT_TRUE(classic.csv == plain.csv);
        EXPECT_EQ(classic.err, plain.err);
        EXPECT_EQ(classic.err.find("warning"), std::string::npos);
    }
}

// A PEER velocity or displacement file has the layout of an acceleration
// file; only its heading tells it apart, whatever its name and the units given.
TEST(Records, VelocityAndDisplacementFilesAreRefused) {
    auto peer = [](const std::string& kind_line) {
        return "PEER NGA STRONG MOTION DATABASE RECORD\n"
               "Imperial Valley-06, 10/15/1979, El Centro Array #6, 140\n" +
               kind_line + "\nNPTS=    6, DT=   .0100 SEC\n"
               "  .1000000E-01  .2000000E-01 -.1500000E-01  .5000000E-02\n  .0000000E+00 -.1000000E-01\n";
    };
    WorkDir dir;
    dir.write("deck.txt", two_story_deck());
    dir.write("RSN179_IMPVALL.H_H-E06140.VT2", peer("VELOCITY TIME SERIES IN UNITS OF CM/S"));
    dir.write("RSN179_IMPVALL.H_H-E06140.DT2", peer("DISPLACEMENT TIME SERIES IN UNITS OF CM"));
    dir.write("old.at2", peer("VELOCITY TIME HISTORY IN UNITS OF CM/SEC"));
    dir.write("renamed.txt", peer("Displacement time series in units of cm"));
    dir.write("accelerations.at2", peer("ACCELERATION TIME SERIES IN UNITS OF G"));
    struct Case {
        const char* arguments;
        const char* file;
        const char* kind;
    };
    const Case cases[] = {
        {"run deck.txt RSN179_IMPVALL.H_H-E06140.VT2 --units cm/s2", "RSN179_IMPVALL.H_H-E06140.VT2", "velocity"},
        {"run deck.txt RSN179_IMPVALL.H_H-E06140.VT2", "RSN179_IMPVALL.H_H-E06140.VT2", "velocity"},
        {"run deck.txt RSN179_IMPVALL.H_H-E06140.DT2 --units g --format at2", "RSN179_IMPVALL.H_H-E06140.DT2",
         "displacement"},
        {"run deck.txt old.at2 --units m/s2", "old.at2", "velocity"},
        {"run deck.txt renamed.txt --units cm/s2", "renamed.txt", "displacement"},
        {"spectrum RSN179_IMPVALL.H_H-E06140.VT2 --units cm/s2 -o out", "RSN179_IMPVALL.H_H-E06140.VT2", "velocity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string arguments = c.arguments;
        const Outcome outcome = dir.run(program, arguments.starts_with("run") ? arguments + " -o out -q" : arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(std::string(c.file) + ":3: the header says"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(std::string("a ") + c.kind + " record; an analysis needs an acceleration record"),
                  std::string::npos)
            << outcome.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
    const Outcome accelerations = dir.run(program, "run deck.txt accelerations.at2 -o out -q");
    EXPECT_EQ(accelerations.status, 0) << accelerations.err;
}

// Values implausible in the units the program reads them in run, and are
// said on standard error, in summary.json and in the report.
TEST(Plausibility, ImplausibleValuesAreWarnedAbout) {
    struct Case {
        const char* name;
        std::string deck;
        const char* options;
        std::vector<std::string> said;  // parts of the warnings, in order
    };
    // One story of 30 t and 30000 kN/m: T1 = 2 pi sqrt(30 / 30000) = 0.199 s;
    // with the mass in kg, 2 pi sqrt(30000 / 30000) = 6.28 s.
    const std::string one_story = deck_text({30}, 0.05, {}, {bilinear_story(30000, 3000, 0.01)});
    const std::string in_kg = deck_text({30000}, 0.05, {}, {bilinear_story(30000, 3000, 0.01)});
    const Case cases[] = {
        {"plausible values", two_story_deck(), "--pga 0.4 --story-heights 3.5,3.2", {}},
        {"a PGA in cm/s2", two_story_deck(), "--pga 300",
         {"the target PGA 300 g is above 5 g: targets are read in g (300 cm/s2 is 0.306 g"}},
        {"an Sa(T1) in m/s2", two_story_deck(), "--sa T1:9.81",
         {"the target Sa(T1) 9.81 g is above 5 g", "9.81 m/s2 is 1 g"}},
        {"a period too short", two_story_deck(), "--sa 0.001:0.3",
         {"the period of the target Sa 0.001 s is outside 0.01 to 20 s: periods are read in s"}},
        {"heights in cm", two_story_deck(), "--story-height 350",
         {"the height of story 1, 350 m, is outside 1.5 to 20 m: story heights are read in m (350 cm is 3.5 m",
          "2 stories' heights are outside"}},
        {"one height in mm", two_story_deck(), "--story-heights 3.5,3200",
         {"the height of story 2, 3200 m, is outside", "3200 mm is 3.2 m"}},
        {"masses in kg", in_kg, "",
         {"the first period of the building, T1 = 6.28 s, is long for 1 story", "masses in kg"}},
        {"masses in t", one_story, "", {}},
        {"a drift larger than the story", one_story, "--story-height 0.001 --pga 0.5",
         {"the height of story 1, 0.001 m, is outside", "the peak drift ratio of story 1 is "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        dir.write("input.txt", c.deck);
        dir.write("wave.txt", shaking());
        const Outcome run = dir.run(program, std::string("run input.txt wave.txt -o out -q --report ") + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json summary = summary_of(dir, "out");
        const nlohmann::json warnings = summary["warnings"];
        std::string all, err;
        for (const auto& warning : warnings) {
            all += warning.get<std::string>() + "\n";
            err += "shearsim run: warning: " + warning.get<std::string>() + "\n";
        }
        EXPECT_EQ(run.err, err);
        std::size_t at = 0;
        for (const std::string& part : c.said) {
            at = all.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\n" << all;
        }
        if (c.said.empty()) {
            EXPECT_EQ(warnings, nlohmann::json::array());
        }
        const std::string report = dir.read("out/report.html");
        for (const auto& warning : warnings)
            EXPECT_NE(report.find(warning.get<std::string>()), std::string::npos);

        // The drift ratio named is the run's own.
        if (all.find("peak drift ratio") != std::string::npos) {
            const double ratio = summary["demands"]["max_drift_ratio"];
            char text[32];
            std::snprintf(text, sizeof text, "%.3g", ratio);
            EXPECT_GT(ratio, 1);
            EXPECT_NE(all.find("peak drift ratio of story 1 is " + std::string(text)), std::string::npos) << all;
        }
    }
}

TEST(Plausibility, SpectrumAndCampaignWarnToo) {
    WorkDir dir;
    dir.write("wave.txt", shaking());
    const Outcome spectrum = dir.run(program, "spectrum wave.txt --periods 0.001,0.5,30");
    ASSERT_EQ(spectrum.status, 0) << spectrum.err;
    EXPECT_EQ(spectrum.err,
              "shearsim spectrum: warning: the period 0.001 s is outside 0.01 to 20 s: periods are read in s; 2 periods "
              "are outside\n");
    EXPECT_EQ(lines_of(spectrum.out).size(), 4u);

    dir.write("input.txt", deck_text({30000}, 0.05, {}, {bilinear_story(30000, 3000, 0.01)}));
    dir.write("plan.toml", "deck = \"input.txt\"\nrecords = [\"wave.txt\"]\nstory_height = 350\n[stripes]\n"
                           "measure = \"pga\"\nvalues = [0.5, 300]\n");
    const Outcome campaign = dir.run(program, "campaign plan.toml -o study -q --jobs 1");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    for (const std::string part :
         {"shearsim campaign: warning: plan.toml:4: the largest stripe PGA 300 g is above 5 g",
          "shearsim campaign: warning: input.txt: the height of story 1, 350 m, is outside 1.5 to 20 m",
          "shearsim campaign: warning: input.txt: the first period of the building, T1 = 6.28 s"})
        EXPECT_NE(campaign.err.find(part), std::string::npos) << part << "\n" << campaign.err;
    // Said once, not once per analysis.
    EXPECT_EQ(campaign.err.find("T1 ="), campaign.err.rfind("T1 =")) << campaign.err;
}

}  // namespace
}  // namespace shearsim::testing
