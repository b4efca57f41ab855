// How a study's tables name its files, end to end with the real binary:
// relative to the plan's folder as the plan writes them, normalised, the
// same from any working folder, on a resumed or collected campaign; and a
// folder of an earlier version, whose digest was made of the names as then
// written, still taken up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "results/sha256.h"
#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;

std::string wave(int points, double period, double amplitude) {
    std::vector<double> values;
    for (int k = 1; k <= points; ++k) {
        const double t = k * 0.01;
        values.push_back(amplitude * std::exp(-0.05 * t) * std::sin(2 * M_PI * t / period));
    }
    return record_text(0.01, values);
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        out.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// The deck and record columns of every row of a table below its header.
std::vector<std::pair<std::string, std::string>> names_in(const std::string& table) {
    std::vector<std::pair<std::string, std::string>> names;
    const std::vector<std::string> rows = lines_of(table);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> f = fields(rows[r]);
        if (names.empty() || names.back() != std::pair{f[0], f[1]}) names.emplace_back(f[0], f[1]);
    }
    return names;
}

// A plan in plans/ naming the deck and the records in every way a person
// may: with "./" and "..", and by absolute paths inside and outside the
// plan's folder.
struct Study {
    std::string plan;
    std::string absolute;  // the work folder
};

Study write_study(const WorkDir& dir, const std::string& analysis) {
    fs::create_directories(dir.path() / "gm");
    fs::create_directories(dir.path() / "plans" / "local");
    dir.write("frame.txt", deck_text({40, 30}, 0.05, {}, {bilinear_story(50000, 2500, 0.01), bilinear_story(35000, 1750, 0.01)}));
    dir.write("gm/a.txt", wave(400, 0.5, 150));
    dir.write("gm/b.txt", wave(400, 0.8, 120));
    dir.write("gm/d.txt", wave(400, 0.3, 100));
    dir.write("plans/local/c.txt", wave(400, 0.6, 130));
    const std::string absolute = dir.path().lexically_normal().string();
    const std::string plan = "deck = './../frame.txt'\nstory_height = 3\nrecords = ['./../gm/a.txt', "
                             "'../gm/../gm/b.txt', '" + absolute + "/plans/./local/c.txt', '" + absolute +
                             "/gm/./d.txt']\n" + analysis;
    dir.write("plans/plan.toml", plan);
    return {plan, absolute};
}

TEST(CampaignNames, FilesAreNamedRelativeToThePlansFolderNormalised) {
    WorkDir dir;
    const Study study = write_study(dir, "[stripes]\nvalues = [0.5, 1]\n");
    const Outcome campaign = dir.run(program, "campaign plans/plan.toml -o out -q");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"../frame.txt", "../gm/a.txt"},
        {"../frame.txt", "../gm/b.txt"},
        {"../frame.txt", "local/c.txt"},  // absolute, inside the plan's folder
        {"../frame.txt", study.absolute + "/gm/d.txt"},  // absolute, outside it
    };
    const std::string results = dir.read("out/results.csv");
    EXPECT_EQ(names_in(results), expected) << results;
    EXPECT_EQ(lines_of(results).size(), 9u);

    // From the plan's own folder the names are the same, and the campaign
    // resumes with nothing left to run; collecting writes the same table.
    const std::string log = dir.read("out/parts/1-of-1.csv");
    const Outcome again = dir.run(program, "campaign plans/plan.toml -o out -q");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(dir.read("out/parts/1-of-1.csv"), log) << "no analysis run again";
    EXPECT_EQ(dir.read("out/results.csv"), results);
    const std::string inside = "cd plans && '" + program + "' campaign plan.toml -o ../inside -q >/dev/null 2>&1";
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && " + inside).c_str()), 0);
    EXPECT_EQ(dir.read("inside/results.csv"), results);
    const Outcome collect = dir.run(program, "campaign plans/plan.toml -o out --collect -q");
    ASSERT_EQ(collect.status, 0) << collect.err;
    EXPECT_EQ(dir.read("out/results.csv"), results);
}

TEST(CampaignNames, AnIdaNamesItsFilesTheSameWay) {
    WorkDir dir;
    const Study study = write_study(dir, "[ida]\nmeasure = 'scale'\nstart = 0.5\nstep = 0.5\nprecision = 0.1\nmax_runs = 3\n");
    const Outcome campaign = dir.run(program, "campaign plans/plan.toml -o out -q");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"../frame.txt", "../gm/a.txt"},
        {"../frame.txt", "../gm/b.txt"},
        {"../frame.txt", "local/c.txt"},
        {"../frame.txt", study.absolute + "/gm/d.txt"},
    };
    EXPECT_EQ(names_in(dir.read("out/ida.csv")), expected) << dir.read("out/ida.csv");
    EXPECT_EQ(names_in(dir.read("out/results.csv")), expected) << dir.read("out/results.csv");
}

// The digest of a campaign folder is made of the names as earlier versions
// wrote them (relative to the plan's folder as matched, not normalised; an
// absolute pattern's match as it stands), so that a folder they left is
// still resumed and collected rather than refused as another plan's.
TEST(CampaignNames, AFolderOfAnEarlierVersionStillResumes) {
    WorkDir dir;
    const Study study = write_study(dir, "[stripes]\nvalues = [0.5]\n");
    std::string identity = "plan\n" + study.plan;
    identity += "\ndeck ./../frame.txt " + sha256_hex(dir.read("frame.txt"));
    identity += "\nrecord ./../gm/a.txt " + sha256_hex(dir.read("gm/a.txt"));
    identity += "\nrecord ../gm/../gm/b.txt " + sha256_hex(dir.read("gm/b.txt"));
    identity += "\nrecord " + study.absolute + "/plans/./local/c.txt " + sha256_hex(dir.read("plans/local/c.txt"));
    identity += "\nrecord " + study.absolute + "/gm/./d.txt " + sha256_hex(dir.read("gm/d.txt"));
    const Outcome campaign = dir.run(program, "campaign plans/plan.toml -o out -q");
    ASSERT_EQ(campaign.status, 0) << campaign.err;
    EXPECT_EQ(dir.read("out/campaign.sha256"), sha256_hex(identity) + "\n");
}

}  // namespace
}  // namespace shearsim::testing
