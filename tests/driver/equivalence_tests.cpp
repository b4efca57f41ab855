// The product binary against the plain reference on generated decks: the
// product skips and reuses work, so everything it writes, and its exit
// status, must be exactly what the reference writes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string product = SHEARSIM_BINARY;
const std::string reference = SHEARSIM_PLAIN_BINARY;

struct GeneratedCase {
    std::string deck;
    std::string record;
};

// A flag that switches an element on most of the time, and otherwise off in
// one of the ways a deck may say it.
int random_flag(std::mt19937& rng) {
    const int flags[] = {1, 1, 1, 1, 1, 1, 1, 0, 2, -1};
    return flags[std::uniform_int_distribution<int>(0, 9)(rng)];
}

GeneratedCase random_case(std::mt19937& rng, int n, bool ratio_damping, int steps, double interval,
                          bool first_story_empty = false) {
    auto uniform = [&rng](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

    std::vector<double> masses(n);
    for (double& m : masses) m = uniform(5, 80);

    std::vector<double> damping;
    if (!ratio_damping) {
        // Any full matrix: symmetric with a dominant diagonal, sometimes not.
        damping.assign(n * n, 0.0);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                damping[r * n + c] = r == c ? uniform(5, 60) : (std::abs(r - c) == 1 ? uniform(-10, 0) : uniform(-0.5, 0.5));
            }
        }
    }

    std::vector<StoryElements> stories(n);
    for (StoryElements& s : stories) {
        const double k = uniform(2e3, 4e4);
        s.bilin_flag = random_flag(rng);
        s.bilin_k1 = 0.5 * k, s.bilin_k2 = uniform(-0.02, 0.1) * k, s.bilin_dy = uniform(0.002, 0.02);
        s.slip_flag = random_flag(rng);
        s.slip_k1 = 0.3 * k, s.slip_k2 = uniform(0.0, 0.05) * k, s.slip_dy = uniform(0.0, 0.01);
        s.dtri_flag = random_flag(rng);
        s.dtri_k1 = 0.4 * k, s.dtri_k2 = uniform(0.05, 0.3) * k, s.dtri_k3 = uniform(0.0, 0.05) * k;
        s.dtri_dc = uniform(0.001, 0.004), s.dtri_dy = s.dtri_dc * uniform(1.5, 5);
        // A story without elements has no stiffness, and a damping ratio then
        // meets a zero frequency: keep that to the decks that ask for it.
        if (s.bilin_flag != 1 && s.slip_flag != 1 && s.dtri_flag != 1) s.bilin_flag = 1;
    }

    if (first_story_empty) stories[0] = StoryElements{};

    std::vector<double> values(steps);
    const double amplitude = uniform(50, 800), period = uniform(0.1, 1.5);
    double walk = 0;
    for (int k = 0; k < steps; ++k) {
        walk += uniform(-40, 40);
        values[k] = amplitude * std::sin(6.283185307179586 * (k + 1) * interval / period) + walk;
    }
    return {deck_text(masses, uniform(0.01, 0.1), damping, stories), record_text(interval, values)};
}

void expect_same_behaviour(const GeneratedCase& c, const std::string& label) {
    WorkDir ref_dir, product_dir;
    for (const WorkDir* dir : {&ref_dir, &product_dir}) {
        dir->write("input.txt", c.deck);
        dir->write("wave.txt", c.record);
    }
    const Outcome expected = ref_dir.run(reference);
    const Outcome actual = product_dir.run(product);
    EXPECT_EQ(actual.status, expected.status) << label;
    EXPECT_EQ(actual.out, expected.out) << label;
    EXPECT_EQ(actual.err, expected.err) << label;
    EXPECT_TRUE(actual.csv == expected.csv) << label << ": output.csv differs";
}

TEST(ProductMatchesReference, GeneratedDecks) {
    std::mt19937 rng(20261216);
    const int sizes[] = {1, 2, 3, 4, 5, 7, 10, 13, 17, 30, 30, 24, 1, 2, 8, 30, 12, 3, 6, 30,
                         9, 15, 21, 27, 2, 30, 11, 4, 19, 30};
    int label = 0;
    for (int n : sizes) {
        ++label;
        const bool ratio = label % 3 != 0;
        const GeneratedCase c = random_case(rng, n, ratio, 150 + 10 * (label % 20), label % 2 ? 0.01 : 0.02);
        expect_same_behaviour(c, "deck " + std::to_string(label) + " (" + std::to_string(n) +
                                     " stories, " + (ratio ? "damping ratio" : "damping matrix") + ")");
    }
}

TEST(ProductMatchesReference, RealRecordsOnTheExampleFrame) {
    // The accelerograms kept beside the project, when they are there.
    const fs::path records = fs::path(SHEARSIM_SOURCE) / ".." / "shared" / "records" / "wave";
    if (!fs::is_directory(records)) GTEST_SKIP() << "no records at " << records;
    const std::string deck = read_file(fs::path(SHEARSIM_EXAMPLES) / "frame5" / "input.txt");
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(records)) {
        if (entry.path().extension() != ".txt") continue;
        ++seen;
        expect_same_behaviour({deck, read_file(entry.path())}, entry.path().filename().string());
    }
    EXPECT_GT(seen, 0);
}

TEST(ProductMatchesReference, StoriesWithoutStiffness) {
    // A story with no element: with a damping ratio the first-mode frequency
    // is 0, the damping matrix not a number, and the run stops a step later.
    std::mt19937 rng(11);
    for (int n : {2, 9}) {
        const GeneratedCase c = random_case(rng, n, true, 60, 0.01, true);
        expect_same_behaviour(c, std::to_string(n) + " stories, first story empty");
    }
}

TEST(ProductMatchesReference, DriftsThatAreNotNumbers) {
    // An interval whose square underflows to zero makes the effective
    // stiffness infinite, and the response not-a-number within two steps.
    std::mt19937 rng(7);
    for (int n : {1, 4, 30}) {
        GeneratedCase c = random_case(rng, n, n != 4, 50, 0.01);
        c.record = "1e-200" + c.record.substr(c.record.find('\n'));
        expect_same_behaviour(c, std::to_string(n) + " stories, interval of 1e-200");
    }
}

TEST(ProductMatchesReference, FailingInversions) {
    // The first story's post-yield tangent cancels its mass term in the
    // effective stiffness exactly, and the stories above have no elements:
    // the first row of the effective stiffness vanishes in the step that
    // starts beyond yield.
    for (int n : {1, 3}) {
        const double m = 2, dt = 0.02;
        const double mass_term = (1.0 / 0.16667 / (dt * dt)) * m;
        std::vector<StoryElements> stories(n);
        stories[0] = bilinear_story(3000, -mass_term, 1e-6);
        std::vector<double> masses(n, 5.0);
        masses[0] = m;
        const GeneratedCase c{deck_text(masses, 0, std::vector<double>(n * n, 0.0), stories),
                              record_text(dt, std::vector<double>(20, 150.0))};
        expect_same_behaviour(c, std::to_string(n) + " stories, failing inversion");
    }
}

TEST(ProductMatchesReference, FullDisk) {
    // The lines are written on a second thread in the product: a write that
    // fails must end the run with the same message and status, whether it
    // fails while the loop runs (a long record fills the buffer many times)
    // or when the file is closed (a short one).
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    for (int steps : {60, 9000}) {
        std::vector<double> values(steps);
        for (int k = 0; k < steps; ++k) values[k] = 200 * std::sin(0.05 * k);
        const GeneratedCase c{deck_text(std::vector<double>(12, 20.0), 0.05, {},
                                        std::vector<StoryElements>(12, bilinear_story(30000, 3000, 0.01))),
                              record_text(0.01, values)};
        WorkDir ref_dir, product_dir;
        for (const WorkDir* dir : {&ref_dir, &product_dir}) {
            dir->write("input.txt", c.deck);
            dir->write("wave.txt", c.record);
            fs::create_symlink("/dev/full", dir->path() / "output.csv");
        }
        const Outcome expected = ref_dir.run(reference);
        const Outcome actual = product_dir.run(product);
        EXPECT_EQ(expected.status, 1) << steps;
        EXPECT_EQ(actual.status, expected.status) << steps;
        EXPECT_EQ(actual.out, expected.out) << steps;
        EXPECT_EQ(actual.err, expected.err) << steps;
    }
}

}  // namespace
}  // namespace shearsim::testing
