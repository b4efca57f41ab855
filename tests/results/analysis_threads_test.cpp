// Two analyses at the same time in two threads give exactly the bytes that
// each gives alone: nothing of one analysis is shared with another.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "results/analysis_run.h"
#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

// Two pairs of deck and record are each run alone for a reference output, then run side by side in
// two threads for three rounds, and each result is compared with its own reference. Every run
// writes its inputs to files, loads them again and returns the text of output.csv. The threads
// share one work directory, so only the run names keep their files apart.
struct Job {
    std::string deck;
    std::string record;
};

std::string run_in(const WorkDir& dir, const std::string& name, const Job& job) {
    dir.write(name + ".deck", job.deck);
    dir.write(name + ".wave", job.record);
    const LoadedDeck deck = load_deck((dir.path() / (name + ".deck")).string());
    const LoadedRecord record = load_record((dir.path() / (name + ".wave")).string(), {});
    RunOptions options;
    options.out_dir = (dir.path() / name).string();
    options.history = HistoryKind::classic;
    run_analysis(deck, record, options);
    return dir.read(name + "/output.csv");
}

TEST(Analyses, TwoAtOnceGiveWhatEachGivesAlone) {
    std::vector<double> a_values, b_values;
    for (int k = 1; k <= 3000; ++k) {
        a_values.push_back(350 * std::sin(0.03 * k));
        b_values.push_back(500 * std::cos(0.011 * k) * std::sin(0.2 * k));
    }
    StoryElements slip = bilinear_story(12000, 1200, 0.003);
    slip.slip_flag = 1, slip.slip_k1 = 6000, slip.slip_k2 = 100, slip.slip_dy = 0.002;
    StoryElements tri;
    tri.dtri_flag = 1, tri.dtri_k1 = 9000, tri.dtri_k2 = 3000, tri.dtri_k3 = 100;
    tri.dtri_dc = 0.002, tri.dtri_dy = 0.006;
    // The jobs differ in story count (3 against 2), elements, interval and motion, so a value
    // carried from one to the other is likely to show.
    const Job a{deck_text({20, 18, 15}, 0.05, {}, {slip, slip, slip}), record_text(0.01, a_values)};
    const Job b{deck_text({12, 10}, 0.03, {}, {tri, tri}), record_text(0.005, b_values)};

    WorkDir dir;
    const std::string a_alone = run_in(dir, "a-alone", a);
    const std::string b_alone = run_in(dir, "b-alone", b);
    // Empty or identical references would let the comparisons below pass without proving anything.
    ASSERT_FALSE(a_alone.empty());
    ASSERT_NE(a_alone, b_alone);

    for (int round = 0; round < 3; ++round) {
        std::string a_together, b_together;
        std::thread first([&] { a_together = run_in(dir, "a" + std::to_string(round), a); });
        std::thread second([&] { b_together = run_in(dir, "b" + std::to_string(round), b); });
        // Both joins come before the comparisons, since the threads write to these strings by
        // reference.
        first.join();
        second.join();
        // Comparing inside EXPECT_TRUE keeps a failure from printing both whole outputs.
        EXPECT_TRUE(a_together == a_alone) << "round " << round;
        EXPECT_TRUE(b_together == b_alone) << "round " << round;
    }
}

}  // namespace
}  // namespace shearsim::testing
