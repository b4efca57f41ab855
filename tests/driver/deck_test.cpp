// The structure deck: the same state from every way of writing it, the
// damping branch, the element blocks and the messages.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/deck.h"
#include "story/story.h"
#include "tests/driver/readers_files.h"

namespace shearsim {
namespace {

// Both indices count from 1. The dimension passed is nmax whatever n the deck has, so entries
// beyond the deck's own stories can be looked at too.
double at(const double* matrix, int i, int j) { return matrix[idx(i, j, nmax)]; }

// The element blocks of the deck last read.
Elements el;

class DeckTest : public ReaderFilesTest {
protected:
    // Writes `contents` as input.txt and reads it into a zeroed deck and
    // cleared element blocks.
    std::unique_ptr<Deck> read(std::string_view contents) {
        write_file("input.txt", contents);
        // The blocks are shared by all tests here, so without this reset a story left by an
        // earlier deck would pass for one just read, and the checks on stories beyond n would
        // fail.
        el = Elements{};
        auto deck = std::make_unique<Deck>();
        TextInput in;
        open_text_input(in, path_.c_str());
        read_deck(in, *deck, el);
        return deck;
    }

    std::string stop(std::string_view contents) {
        return stop_message([&] { read(contents); });
    }

    // The messages begin with the path of the file, so the expected texts are built from this same
    // string.
    const std::string path_ = path_of("input.txt");
};

// A deck line: a heading (any text, skipped) or the line of a value.
struct DeckLine {
    std::string text;
    // The variants choose the lines to alter by this flag: comments and tabs go on value lines,
    // blank text on headings.
    bool heading;
};

// Two stories with a distinct value in every field: story 1 has all three
// elements, story 2 a bilinear element switched off, a slip element with dy 0
// and a trilinear element.
std::vector<DeckLine> reference_lines() {
    // The variants address these lines by position, counted from 0: 1 is n, 3 the masses, 6 the
    // ratio, 9 the first stiffness and 38 the last k3. A line added or removed here shifts those
    // positions.
    return {
        {"frame of two stories", true}, {"2", false},
        {"masses", true},               {"50.0 40.0", false},
        {"damping", true},              {"0", false},
        {"0.05", false},
        {"story 1 bilinear", true},     {"1", false},
        {"30000.0", false},             {"3000.0", false},
        {"0.01", false},
        {"story 1 slip", true},         {"1", false},
        {"20000.0", false},             {"100.0", false},
        {"0.004", false},
        {"story 1 trilinear", true},    {"1", false},
        {"25000.0", false},             {"5000.0", false},
        {"500.0", false},               {"0.002", false},
        {"0.02", false},
        {"story 2 bilinear", true},     {"0", false},
        {"24000.0", false},             {"2400.0", false},
        {"0.0125", false},
        {"story 2 slip", true},         {"0", false},
        {"0.0", false},                 {"0.0", false},
        {"0.0", false},
        {"story 2 trilinear", true},    {"1", false},
        {"18000.0", false},             {"3600.0", false},
        {"360.0", false},               {"0.0025", false},
        {"0.015", false},
    };
}

std::string join(const std::vector<DeckLine>& lines, const std::string& line_end = "\n",
                 bool final_line_end = true) {
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        text += lines[k].text;
        // Without the final line end only the last line goes bare; the ends between lines stay.
        if (k + 1 < lines.size() || final_line_end) text += line_end;
    }
    return text;
}

// The reference deck with line k (counted from 0) replaced by `texts`.
std::vector<DeckLine> replace_line(std::vector<DeckLine> lines, std::size_t k,
                                   const std::vector<std::string>& texts) {
    // The flag is read before the erase removes its line, and the new lines inherit it, so they
    // still count as value lines or headings.
    bool heading = lines[k].heading;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(k));
    // Inserting from the last text to the first at one fixed position keeps their order: for 50.0
    // and 40.0, 40.0 goes in first and 50.0 then lands in front of it. With no texts the line is
    // just removed.
    for (std::size_t m = texts.size(); m-- > 0;)
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(k), {texts[m], heading});
    return lines;
}

struct DeckVariant {
    // This becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup and then shows the name in its reports, not a
// dump of the whole parameter.
void PrintTo(const DeckVariant& variant, std::ostream* out) { *out << variant.name; }

std::vector<DeckVariant> deck_variants() {
    const std::vector<DeckLine> reference = reference_lines();
    std::vector<DeckVariant> variants;
    variants.push_back({"OneValuePerLine", join(reference)});
    variants.push_back({"MassesOverTwoLines", join(replace_line(reference, 3, {"50.0", "40.0"}))});
    variants.push_back({"MassesSplitByBlankLine", join(replace_line(reference, 3, {"50.0", "", "  40.0"}))});

    std::vector<DeckLine> lines = reference;
    // The comment holds numbers and a comma on purpose: the state stays the same only if reading
    // stops at the exclamation mark or once it has its values.
    for (DeckLine& line : lines)
        if (!line.heading) line.text += "   ! comment 99.5, 7";
    variants.push_back({"CommentsAfterValues", join(lines)});

    lines.clear();
    for (const DeckLine& line : reference) {
        // Blank lines go in front of values only. A heading may be any line, so a blank one before
        // it would be taken as the heading, and the real heading would then be read as a value.
        if (!line.heading) {
            lines.push_back({"", true});
            lines.push_back({"   ", true});
        }
        lines.push_back(line);
    }
    variants.push_back({"BlankLinesWhereValuesAreExpected", join(lines)});

    lines = reference;
    // A blank heading still uses up its line. A reader that skipped blank lines here too would
    // take the following value as the heading.
    for (DeckLine& line : lines)
        if (line.heading) line.text = "";
    lines[2].text = " \t ";
    variants.push_back({"BlankHeadings", join(lines)});

    variants.push_back({"CrLf", join(reference, "\r\n")});
    variants.push_back({"NoFinalLineEnd", join(reference, "\n", false)});
    variants.push_back({"CrLfNoFinalLineEnd", join(reference, "\r\n", false)});
    variants.push_back({"Cr", join(reference, "\r")});
    variants.push_back({"CrNoFinalLineEnd", join(reference, "\r", false)});
    // The two carriage returns and the line feed must count as one line end. Counted as two, they
    // would leave a blank line before each heading, which would be taken for the heading and put
    // the rest out of step.
    variants.push_back({"CrCrLf", join(reference, "\r\r\n")});
    variants.push_back({"CrCrLfNoFinalLineEnd", join(reference, "\r\r\n", false)});

    lines = reference;
    // Each line carries its own end, in turn CR LF, CR and CR CR LF, so the join below adds
    // nothing between them.
    for (std::size_t k = 0; k < lines.size(); ++k) lines[k].text += k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\r" : "\r\r\n";
    variants.push_back({"MixedLineEnds", join(lines, "")});

    lines = reference;
    for (DeckLine& line : lines)
        if (!line.heading) line.text = "\t" + line.text + "\t";
    lines[3].text = "\t50.0\t\t40.0";
    variants.push_back({"Tabs", join(lines)});

    lines = reference;
    lines[1].text = "+2";
    // The exponent letter may be D or d as well as E, and a plus sign may lead: these are still 50
    // and 40.
    lines[3].text = "+5.0D+01 4.0d1";
    // The state is compared exactly, so this must give the very same double as 0.05.
    lines[6].text = "5.0E-2";
    lines[9].text = "3.0D+04";
    lines[10].text = "3d3";
    lines[11].text = "1.0e-2";
    lines[14].text = "2.0D4";
    lines[26].text = "24.0E3";
    lines[38].text = "0.36D3";
    variants.push_back({"ExponentsAndSigns", join(lines)});

    lines = reference;
    lines[9].text = "30000.0,";
    // One value is wanted from this line, so the 5.0 after the comma must be ignored.
    lines[10].text = "3000.0 , 5.0";
    variants.push_back({"Commas", join(replace_line(lines, 3, {"50.0 ,", "40.0,"}))});
    lines[3].text = "50.0,40.0";
    variants.push_back({"CommaBetweenMasses", join(lines)});
    return variants;
}

// Checks the deck passed in together with the shared element blocks, so it must run before another
// deck is read.
void expect_reference_state(const Deck& deck) {
    EXPECT_EQ(deck.n, 2);
    for (int i = 1; i <= nmax; ++i)
        for (int j = 1; j <= nmax; ++j) {
            // The full nmax by nmax matrix is compared, so a mass written off the diagonal or
            // beyond story 2 is noticed.
            double mass = i != j ? 0.0 : i == 1 ? 50.0 : i == 2 ? 40.0 : 0.0;
            EXPECT_EQ(at(deck.xm, i, j), mass) << i << "," << j;
            // With a damping ratio the matrix stays zero after the read; the ratio is found in h
            // alone.
            EXPECT_EQ(at(deck.xc, i, j), 0.0) << i << "," << j;
        }
    EXPECT_EQ(deck.idamp, 0);
    EXPECT_EQ(deck.h, 0.05);

    // The element arrays count stories from 0, unlike the matrices: entry 0 is story 1.
    EXPECT_EQ(el.cbilin.flag[0], 1);
    EXPECT_EQ(el.cbilin.k1[0], 30000.0);
    EXPECT_EQ(el.cbilin.k2[0], 3000.0);
    EXPECT_EQ(el.cbilin.dy[0], 0.01);
    EXPECT_EQ(el.cslip.flag[0], 1);
    EXPECT_EQ(el.cslip.k1[0], 20000.0);
    EXPECT_EQ(el.cslip.k2[0], 100.0);
    EXPECT_EQ(el.cslip.dy[0], 0.004);
    // The extremes start at plus and minus dy, here 0.004.
    EXPECT_EQ(el.cslip.dmax[0], 0.004);
    EXPECT_EQ(el.cslip.dmin[0], -0.004);
    EXPECT_EQ(el.cdtri.flag[0], 1);
    EXPECT_EQ(el.cdtri.k1[0], 25000.0);
    EXPECT_EQ(el.cdtri.k2[0], 5000.0);
    EXPECT_EQ(el.cdtri.k3[0], 500.0);
    EXPECT_EQ(el.cdtri.dc[0], 0.002);
    EXPECT_EQ(el.cdtri.dy[0], 0.02);
    // For the trilinear element they start from dy, 0.02, and not from dc, 0.002.
    EXPECT_EQ(el.cdtri.dmax[0], 0.02);
    EXPECT_EQ(el.cdtri.dmin[0], -0.02);

    // A flag of 0 does not skip the element's values: they are read and stored all the same.
    EXPECT_EQ(el.cbilin.flag[1], 0);
    EXPECT_EQ(el.cbilin.k1[1], 24000.0);
    EXPECT_EQ(el.cbilin.k2[1], 2400.0);
    EXPECT_EQ(el.cbilin.dy[1], 0.0125);
    EXPECT_EQ(el.cslip.flag[1], 0);
    EXPECT_EQ(el.cslip.k1[1], 0.0);
    EXPECT_EQ(el.cslip.k2[1], 0.0);
    EXPECT_EQ(el.cslip.dy[1], 0.0);
    EXPECT_EQ(el.cslip.dmax[1], 0.0);
    EXPECT_EQ(el.cslip.dmin[1], 0.0);
    EXPECT_EQ(el.cdtri.flag[1], 1);
    EXPECT_EQ(el.cdtri.k1[1], 18000.0);
    EXPECT_EQ(el.cdtri.k2[1], 3600.0);
    EXPECT_EQ(el.cdtri.k3[1], 360.0);
    EXPECT_EQ(el.cdtri.dc[1], 0.0025);
    EXPECT_EQ(el.cdtri.dy[1], 0.015);
    EXPECT_EQ(el.cdtri.dmax[1], 0.015);
    EXPECT_EQ(el.cdtri.dmin[1], -0.015);

    // Stories beyond n keep their cleared entries.
    for (int s = 2; s < nmax; ++s) {
        EXPECT_EQ(el.cbilin.flag[s], 0);
        EXPECT_EQ(el.cbilin.k1[s], 0.0);
        EXPECT_EQ(el.cslip.flag[s], 0);
        EXPECT_EQ(el.cslip.dmax[s], 0.0);
        EXPECT_EQ(el.cdtri.flag[s], 0);
        EXPECT_EQ(el.cdtri.dmin[s], 0.0);
    }
}

class DeckVariantTest : public DeckTest, public ::testing::WithParamInterface<DeckVariant> {};

TEST_P(DeckVariantTest, GivesTheReferenceState) {
    // The deck is a temporary that lives until the end of this statement, long enough for the
    // checks.
    expect_reference_state(*read(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(WaysOfWriting, DeckVariantTest, ::testing::ValuesIn(deck_variants()),
                         [](const auto& info) { return std::string(info.param.name); });

// The two-story frame with a damping ratio; `damping` replaces the ratio line.
std::string worked_example(const std::string& damping = "0.05\n") {
    std::string story =
        "story bilinear\n1\n30000.0\n3000.0\n0.01\n"
        "story slip\n0\n0.0\n0.0\n0.0\n"
        "story trilinear\n0\n0.0\n0.0\n0.0\n0.0\n0.0\n";
    // Only the default text gives a ratio deck. Anything else, even another single ratio, is
    // announced as a matrix.
    std::string idamp = damping == "0.05\n" ? "0\n" : "1\n";
    return "two-story frame\n2\nmasses\n50.0 40.0\ndamping\n" + idamp + damping + story + story;
}

TEST_F(DeckTest, ReadsTheWorkedExample) {
    auto deck = read(worked_example());
    EXPECT_EQ(deck->n, 2);
    EXPECT_EQ(at(deck->xm, 1, 1), 50.0);
    EXPECT_EQ(at(deck->xm, 2, 2), 40.0);
    EXPECT_EQ(at(deck->xm, 1, 2), 0.0);
    EXPECT_EQ(at(deck->xm, 2, 1), 0.0);
    EXPECT_EQ(deck->idamp, 0);
    EXPECT_EQ(deck->h, 0.05);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(el.cbilin.flag[s], 1);
        EXPECT_EQ(el.cbilin.k1[s], 30000.0);
        EXPECT_EQ(el.cbilin.k2[s], 3000.0);
        EXPECT_EQ(el.cbilin.dy[s], 0.01);
        EXPECT_EQ(el.cslip.flag[s], 0);
        EXPECT_EQ(el.cdtri.flag[s], 0);
        // dy 0: the extremes start at 0.
        EXPECT_EQ(el.cslip.dmax[s], 0.0);
        EXPECT_EQ(el.cslip.dmin[s], 0.0);
        EXPECT_EQ(el.cdtri.dmax[s], 0.0);
        EXPECT_EQ(el.cdtri.dmin[s], 0.0);
    }
}

TEST_F(DeckTest, ReadsTheDampingMatrixRowByRow) {
    // Row 1 is (20, -5), row 2 is (-4, 15), however the lines split it.
    for (const char* damping : {"20.0 -5.0\n-4.0 15.0\n", "20.0\n-5.0\n-4.0\n15.0\n", "20.0 -5.0 -4.0 15.0\n"}) {
        auto deck = read(worked_example(damping));
        EXPECT_EQ(deck->idamp, 1);
        EXPECT_EQ(at(deck->xc, 1, 1), 20.0);
        EXPECT_EQ(at(deck->xc, 1, 2), -5.0);
        EXPECT_EQ(at(deck->xc, 2, 1), -4.0);
        EXPECT_EQ(at(deck->xc, 2, 2), 15.0);
        EXPECT_EQ(at(deck->xc, 3, 1), 0.0);
        EXPECT_EQ(at(deck->xc, 1, 3), 0.0);
        EXPECT_EQ(deck->h, 0.0);
        // The second story's stiffness is right only if reading went on at the proper line after
        // the matrix, for each way of splitting it.
        EXPECT_EQ(el.cbilin.k1[1], 30000.0) << damping;
    }
}

TEST_F(DeckTest, TakesARatioLineInFrontOfTheMatrixAsItsFirstValue) {
    // idamp 2 reads the matrix exactly as 1 does; the ratio becomes xc(1,1)
    // and the last matrix line's second value is left unread.
    std::string text = worked_example("0.05\n20.0 -5.0\n-4.0 15.0\n");
    text.replace(text.find("damping\n1\n"), 10, "damping\n2\n");
    auto deck = read(text);
    EXPECT_EQ(deck->idamp, 2);
    EXPECT_EQ(deck->h, 0.0);
    EXPECT_EQ(at(deck->xc, 1, 1), 0.05);
    EXPECT_EQ(at(deck->xc, 1, 2), 20.0);
    EXPECT_EQ(at(deck->xc, 2, 1), -5.0);
    EXPECT_EQ(at(deck->xc, 2, 2), -4.0);
    // The 15.0 left over is dropped with its line; were it taken as the bilinear heading, the flag
    // and k1 would be out of step.
    EXPECT_EQ(el.cbilin.flag[0], 1);
    EXPECT_EQ(el.cbilin.k1[0], 30000.0);
}

TEST_F(DeckTest, FillsThirtyStories) {
    std::string text = "thirty stories\n30\nmasses\n";
    for (int j = 1; j <= nmax; ++j) text += std::to_string(j) + ".5 ";
    text += "\ndamping\n-1\n";
    for (int i = 1; i <= nmax; ++i) {
        // Row and column can both be read off the value: row 2, column 3 holds 203, while a
        // transposed read would give 302.
        for (int j = 1; j <= nmax; ++j) text += std::to_string(100 * i + j) + " ";
        text += "\n";
    }
    for (int j = 1; j <= nmax; ++j) {
        std::string s = std::to_string(j);
        // Each value is the story number with a digit appended, so story 30 has a bilinear dy of
        // 303 and a trilinear dc of 300. The last one appends .25 instead, giving a dy of 30.25.
        text += "b\n1\n" + s + "1\n" + s + "2\n" + s + "3\n";
        text += "s\n1\n" + s + "4\n" + s + "5\n" + s + "6\n";
        text += "t\n1\n" + s + "7\n" + s + "8\n" + s + "9\n" + s + "0\n" + s + ".25\n";
    }
    auto deck = read(text);
    EXPECT_EQ(deck->n, 30);
    EXPECT_EQ(deck->idamp, -1);
    for (int i = 1; i <= nmax; ++i) {
        EXPECT_EQ(at(deck->xm, i, i), i + 0.5);
        for (int j = 1; j <= nmax; ++j) EXPECT_EQ(at(deck->xc, i, j), 100.0 * i + j);
    }
    EXPECT_EQ(el.cbilin.k1[0], 11.0);
    EXPECT_EQ(el.cbilin.dy[29], 303.0);
    EXPECT_EQ(el.cslip.dmax[29], 306.0);
    EXPECT_EQ(el.cslip.dmin[29], -306.0);
    EXPECT_EQ(el.cdtri.dc[29], 300.0);
    EXPECT_EQ(el.cdtri.dmin[29], -30.25);
}

TEST_F(DeckTest, RefusesANumberOfStoriesOutsideTheCapacityAtOnce) {
    // The file ends right after n: the range is what stops the read.
    for (int n : {0, -1, 31}) {
        EXPECT_EQ(stop("title\n" + std::to_string(n) + "\n"),
                  path_ + ":2: number of stories " + std::to_string(n) + " is outside 1 to 30");
    }
}

TEST_F(DeckTest, NamesTheLineAndTheValueOfAFailure) {
    std::string text = worked_example();
    std::string bad_k1 = text;
    // The first match is story 1's k1. Letters O replace zeros, and the message must quote the
    // whole field, not just what follows the 3.
    bad_k1.replace(bad_k1.find("30000.0"), 7, "3OOOO.0");
    EXPECT_EQ(stop(bad_k1), path_ + ":10: expected a number (bilinear k1 of story 1), found \"3OOOO.0\"");

    std::string bad_n = text;
    // The line ends on both sides make the match the line of n alone, not a 2 inside another
    // value.
    bad_n.replace(bad_n.find("\n2\n"), 3, "\n2.0\n");
    EXPECT_EQ(stop(bad_n), path_ + ":2: expected an integer (number of stories n), found \"2.0\"");

    std::string bad_flag = text;
    bad_flag.replace(bad_flag.find("bilinear\n1\n"), 11, "bilinear\n1.0\n");
    EXPECT_EQ(stop(bad_flag), path_ + ":9: expected an integer (bilinear flag of story 1), found \"1.0\"");

    std::string bad_matrix = worked_example("20.0 -5.0\n-4.0 l5.0\n");
    EXPECT_EQ(stop(bad_matrix), path_ + ":8: expected a number (damping matrix xc(2,2)), found \"l5.0\"");
}

TEST_F(DeckTest, NamesWhatWasBeingReadWhenTheFileEnds) {
    // Cut after line `lines` of the worked example (41 lines).
    struct Cut {
        int lines;
        const char* reading;
    };
    const Cut cuts[] = {
        {3, "mass of story 1"},
        {7, "bilinear heading of story 1"},
        {22, "trilinear dc of story 1"},
        {40, "trilinear dy of story 2"},
    };
    const std::string text = worked_example();
    for (const Cut& cut : cuts) {
        std::size_t end = 0;
        // Moves to the start of the next line each time, so the text kept includes the last line's
        // end. A count beyond the text's lines would wrap round to 0, since find then returns
        // npos.
        for (int k = 0; k < cut.lines; ++k) end = text.find('\n', end) + 1;
        EXPECT_EQ(stop(text.substr(0, end)),
                  path_ + ": ended at line " + std::to_string(cut.lines) + " while reading " + cut.reading);
    }
    EXPECT_EQ(stop("title\n2\nmasses\n50.0\n\n"), path_ + ": ended at line 5 while reading mass of story 2");
    EXPECT_EQ(stop(""), path_ + ": the file is empty");
}

}  // namespace
}  // namespace shearsim
