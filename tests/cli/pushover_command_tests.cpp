// The pushover end to end: the real binary in a temporary folder. Bilinear
// stories against the closed form of their force-drift lines, with and
// without P-Delta (every slope k - P/h); the deteriorating example pushed
// past its peak until it has no strength left; the usage and input errors.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

const std::string program = SHEARSIM_BINARY;
const fs::path source = SHEARSIM_SOURCE;
constexpr double g = 9.80665;

struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<double>> rows;
};

Csv read_csv(const std::string& text) {
    Csv csv;
    std::istringstream in(text);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) fields.push_back(cell);
        if (first) {
            csv.header = fields;
            first = false;
            continue;
        }
        std::vector<double> row;
        for (const std::string& f : fields) row.push_back(std::stod(f));
        csv.rows.push_back(row);
    }
    return csv;
}

// A story of one bilinear spring, as a model file writes it.
struct BilinearStory {
    double mass, height, k1, k2, dy;
};

std::string model_of(const std::vector<BilinearStory>& stories, bool p_delta) {
    std::string text = std::string("damping = { ratio = 0.05, form = \"initial\" }\np_delta = ") +
                       (p_delta ? "true" : "false") + "\n";
    for (const BilinearStory& s : stories)
        text += "[[story]]\nmass = " + number(s.mass) + "\nheight = " + number(s.height) +
                "\nsprings = [ { rule = \"bilinear\", k1 = " + number(s.k1) + ", k2 = " + number(s.k2) +
                ", dy = " + number(s.dy) + " } ]\n";
    return text;
}

// The shear of a bilinear story at drift d on first loading, with the
// P-Delta stiffness -p (p = P / h) beside it.
double story_shear(const BilinearStory& s, double p, double d) {
    const double spring = d <= s.dy ? s.k1 * d : s.k1 * s.dy + s.k2 * (d - s.dy);
    return spring - p * d;
}

// The drift at which such a story carries shear v (its slopes positive).
double story_drift(const BilinearStory& s, double p, double v) {
    const double at_yield = (s.k1 - p) * s.dy;
    return v <= at_yield ? v / (s.k1 - p) : s.dy + (v - at_yield) / (s.k2 - p);
}

nlohmann::json summary_of(const WorkDir& dir, const std::string& out) {
    return nlohmann::json::parse(dir.read(out + "/summary.json"));
}

// One story: every point on the closed-form line, a point at the knee, and
// where the post-yield slope k2 - P/h is negative, the peak at the knee, the
// effective yield drift Vmax / (k1 - P/h) = dy (C0 = 1, T = 2 pi sqrt(m /
// (k1 - P/h))) and the ultimate drift where the shear has lost a fifth.
TEST(Pushover, OneBilinearStoryFollowsItsClosedForm) {
    const struct {
        const char* name;
        BilinearStory story;
        bool p_delta;
    } cases[] = {
        {"hardening", {10, 3, 1000, 100, 0.01}, false},
        {"hardening with P-Delta", {10, 3, 1000, 100, 0.01}, true},
        {"softening under P-Delta", {10, 3, 1000, 10, 0.01}, true},
        {"elastic-plastic", {20, 4, 5000, 0, 0.02}, false},
    };
    WorkDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BilinearStory& s = c.story;
        dir.write("one.toml", model_of({s}, c.p_delta));
        const Outcome run = dir.run(program, "pushover one.toml --to 0.05 --steps 7 -q -o out");
        ASSERT_EQ(run.status, 0) << run.err;
        const double p = c.p_delta ? g * s.mass / s.height : 0.0;
        const Csv csv = read_csv(dir.read("out/pushover.csv"));
        ASSERT_EQ(csv.header, (std::vector<std::string>{"roof_drift_ratio", "base_shear", "drift_1", "shear_1"}));
        ASSERT_GE(csv.rows.size(), 9u);  // rest, the knee, 7 increments
        bool knee = false;
        for (const auto& row : csv.rows) {
            const double d = row[0] * s.height;
            EXPECT_NEAR(row[2], d, 1e-12);
            EXPECT_NEAR(row[1], story_shear(s, p, d), 1e-9 * s.k1 * s.dy);
            EXPECT_EQ(row[3], row[1]);
            knee = knee || std::fabs(d - s.dy) < 1e-9 * s.dy;
        }
        EXPECT_TRUE(knee);
        EXPECT_NEAR(csv.rows.back()[0], 0.05, 1e-15);

        const nlohmann::json sum = summary_of(dir, "out")["summary"];
        const double k = s.k1 - p;
        EXPECT_NEAR(sum["first_period_s"].get<double>(), 2 * M_PI * std::sqrt(s.mass / k), 1e-12);
        EXPECT_NEAR(sum["c0"].get<double>(), 1.0, 1e-15);
        EXPECT_NEAR(sum["seismic_weight"].get<double>(), g * s.mass, 1e-12);
        const double slope = s.k2 - p;
        if (slope > 0) {
            EXPECT_NEAR(sum["peak_base_shear"].get<double>(), story_shear(s, p, 0.05 * s.height), 1e-9 * k * s.dy);
            EXPECT_TRUE(sum["ultimate_roof_drift_m"].is_null());
            EXPECT_TRUE(sum["period_based_ductility"].is_null());
            continue;
        }
        const double peak = k * s.dy;
        EXPECT_NEAR(sum["peak_base_shear"].get<double>(), peak, 1e-9 * peak);
        EXPECT_NEAR(sum["effective_yield_roof_drift_m"].get<double>(), s.dy, 1e-9 * s.dy);
        if (slope == 0) {  // a plateau: its peak anywhere on it
            EXPECT_TRUE(sum["ultimate_roof_drift_m"].is_null());
            continue;
        }
        EXPECT_NEAR(sum["peak_roof_drift_ratio"].get<double>() * s.height, s.dy, 1e-9 * s.dy);
        const double ultimate = s.dy + 0.2 * peak / -slope;
        ASSERT_FALSE(sum["ultimate_roof_drift_m"].is_null());
        EXPECT_NEAR(sum["ultimate_roof_drift_m"].get<double>(), ultimate, 1e-9 * ultimate);
        EXPECT_NEAR(sum["period_based_ductility"].get<double>(), ultimate / s.dy, 1e-8);
    }
}

// Two stories, each point checked story by story: the shears are the
// pattern's forces summed from the roof down, each drift the closed-form
// drift of its shear, and the pattern is what its definition says (the
// first mode from the 2 x 2 eigenproblem of the initial tangents).
TEST(Pushover, TwoBilinearStoriesFollowTheirClosedForms) {
    const std::vector<BilinearStory> stories = {{20, 4, 8000, 800, 0.015}, {10, 3, 5000, 600, 0.012}};
    WorkDir dir;
    for (const bool p_delta : {false, true}) {
        dir.write("two.toml", model_of(stories, p_delta));
        const double p[2] = {p_delta ? g * 30 / 4.0 : 0.0, p_delta ? g * 10 / 3.0 : 0.0};
        // The upper floor's share of the lateral load, per pattern.
        const double k1 = stories[0].k1 - p[0], k2 = stories[1].k1 - p[1];
        const double m1 = 20, m2 = 10;
        const double b = (k1 + k2) / m1 + k2 / m2;
        const double lambda = 0.5 * (b - std::sqrt(b * b - 4 * k1 * k2 / (m1 * m2)));
        const double phi1 = k2 / (k1 + k2 - lambda * m1);  // the roof's is 1
        const struct {
            const char* pattern;
            double top_share;
        } patterns[] = {
            {"uniform", m2 / (m1 + m2)},
            {"triangular", m2 * 7 / (m1 * 4 + m2 * 7)},
            {"first-mode", m2 / (m1 * phi1 + m2)},
        };
        for (const auto& c : patterns) {
            SCOPED_TRACE(std::string(c.pattern) + (p_delta ? " with P-Delta" : ""));
            const Outcome run =
                dir.run(program, std::string("pushover two.toml --to 0.03 --steps 9 -q -o out --pattern ") + c.pattern);
            ASSERT_EQ(run.status, 0) << run.err;
            const nlohmann::json s = summary_of(dir, "out");
            EXPECT_EQ(s["pushover"]["pattern"], c.pattern);
            EXPECT_NEAR(s["pushover"]["pattern_forces"][1].get<double>(), c.top_share, 1e-12);
            if (std::string(c.pattern) == "first-mode") {
                EXPECT_NEAR(s["summary"]["first_period_s"].get<double>(), 2 * M_PI / std::sqrt(lambda), 1e-12);
            }
            const Csv csv = read_csv(dir.read("out/pushover.csv"));
            ASSERT_EQ(csv.header.size(), 6u);
            EXPECT_EQ(csv.header[4], "drift_2");
            EXPECT_EQ(csv.header[5], "shear_2");
            int knees = 0;
            for (const auto& row : csv.rows) {
                const double v = row[1];
                const double tolerance = 1e-9 * 8000 * 0.015;
                EXPECT_NEAR(row[3], v, tolerance);
                EXPECT_NEAR(row[5], c.top_share * v, tolerance);
                const double d1 = story_drift(stories[0], p[0], row[3]);
                const double d2 = story_drift(stories[1], p[1], row[5]);
                EXPECT_NEAR(row[2], d1, 1e-11);
                EXPECT_NEAR(row[4], d2, 1e-11);
                EXPECT_NEAR(row[0] * 7, d1 + d2, 1e-11);
                knees += std::fabs(row[2] - stories[0].dy) < 1e-10 || std::fabs(row[4] - stories[1].dy) < 1e-10;
            }
            EXPECT_EQ(knees, 2);  // both stories yield before the roof reaches 3%
            EXPECT_NEAR(csv.rows.back()[0], 0.03, 1e-15);
        }
    }
}

// Two stories, the first softening after its yield under P-Delta (k2 < P/h):
// past the peak the first story takes every further drift down its
// descending line while the second unloads along its elastic one, the path
// a prescribed roof displacement follows.
TEST(Pushover, ASofteningStoryTakesTheDriftWhileTheOtherUnloads) {
    const std::vector<BilinearStory> stories = {{20, 4, 8000, 20, 0.015}, {10, 3, 5000, 600, 1.0}};
    WorkDir dir;
    dir.write("two.toml", model_of(stories, true));
    const Outcome run = dir.run(program, "pushover two.toml --pattern uniform --to 0.1 --steps 10 -q -o out");
    ASSERT_EQ(run.status, 0) << run.err;
    const double p1 = g * 30 / 4.0, p2 = g * 10 / 3.0;
    const double peak = (stories[0].k1 - p1) * stories[0].dy;
    const Csv csv = read_csv(dir.read("out/pushover.csv"));
    int descending = 0;
    for (const auto& row : csv.rows) {
        const double v = row[1];
        const double d1 = row[2] <= stories[0].dy * (1 + 1e-9) ? v / (stories[0].k1 - p1)
                                                              : stories[0].dy + (v - peak) / (stories[0].k2 - p1);
        EXPECT_NEAR(row[2], d1, 1e-10);
        EXPECT_NEAR(row[4], v / 3 / (stories[1].k1 - p2), 1e-12);
        EXPECT_NEAR(row[0] * 7, row[2] + row[4], 1e-12);
        descending += row[2] > stories[0].dy * (1 + 1e-9);
    }
    EXPECT_GE(descending, 5);
    const nlohmann::json sum = summary_of(dir, "out")["summary"];
    EXPECT_NEAR(sum["peak_base_shear"].get<double>(), peak, 1e-9 * peak);
    // 0.8 Vmax: story 1 at dy + 0.2 Vmax / (P/h - k2), story 2 elastic at 0.8 Vmax / 3.
    const double ultimate = stories[0].dy + 0.2 * peak / (p1 - stories[0].k2) + 0.8 * peak / 3 / (stories[1].k1 - p2);
    ASSERT_FALSE(sum["ultimate_roof_drift_m"].is_null());
    EXPECT_NEAR(sum["ultimate_roof_drift_m"].get<double>(), ultimate, 1e-9 * ultimate);
}

// The deteriorating frame pushed to 10%: the curve rises, peaks, falls past
// 80% of its peak and ends where its first story fails and the base shear
// drops below zero; the summary agrees with the curve.
TEST(Pushover, TheDeterioratingExampleGoesDownItsNegativeBranch) {
    WorkDir dir;
    const std::string model = (source / "examples/frame5-collapse/building.toml").string();
    const Outcome run = dir.run(program, "pushover '" + model + "' --to 0.1 -o out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("peak base shear"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("no lateral strength left"), std::string::npos) << run.err;
    const Csv csv = read_csv(dir.read("out/pushover.csv"));
    std::vector<std::string> header = {"roof_drift_ratio", "base_shear"};
    for (int j = 1; j <= 5; ++j) {
        header.push_back("drift_" + std::to_string(j));
        header.push_back("shear_" + std::to_string(j));
    }
    ASSERT_EQ(csv.header, header);
    std::size_t peak = 0;
    for (std::size_t p = 0; p < csv.rows.size(); ++p) {
        ASSERT_EQ(csv.rows[p].size(), header.size());
        EXPECT_NEAR(csv.rows[p][3], csv.rows[p][1], 1e-9 * 700);  // the first story carries the base shear
        if (p > 0) {
            EXPECT_GT(csv.rows[p][0], csv.rows[p - 1][0]);
        }
        if (csv.rows[p][1] > csv.rows[peak][1]) peak = p;
    }
    ASSERT_GT(peak, 2u);
    ASSERT_LT(peak + 2, csv.rows.size());
    for (std::size_t p = 1; p <= peak; ++p) EXPECT_GT(csv.rows[p][1], csv.rows[p - 1][1]) << p;
    EXPECT_LE(csv.rows.back()[1], 0.0);
    EXPECT_LT(csv.rows.back()[0], 0.1);

    const nlohmann::json s = summary_of(dir, "out");
    EXPECT_EQ(s["run"]["status"], 0);
    EXPECT_EQ(s["run"]["ended"], "strength_lost");
    EXPECT_EQ(s["pushover"]["pattern"], "first-mode");
    EXPECT_EQ(s["pushover"]["points"], csv.rows.size());
    const nlohmann::json sum = s["summary"];
    const double vmax = sum["peak_base_shear"];
    EXPECT_EQ(vmax, csv.rows[peak][1]);
    EXPECT_EQ(sum["peak_roof_drift_ratio"].get<double>(), csv.rows[peak][0]);
    const double t = sum["period_used_s"];
    const double yield = sum["effective_yield_roof_drift_m"];
    EXPECT_NEAR(yield, sum["c0"].get<double>() * vmax / sum["seismic_weight"].get<double>() * g / (4 * M_PI * M_PI) * t * t,
                1e-12 * yield);
    EXPECT_NEAR(sum["seismic_weight"].get<double>(), g * 280, 1e-9);
    ASSERT_FALSE(sum["ultimate_roof_drift_m"].is_null());
    const double ultimate = sum["ultimate_roof_drift_m"];
    EXPECT_GT(ultimate, yield);
    EXPECT_GT(ultimate, sum["peak_roof_drift_ratio"].get<double>() * 17.5);
    EXPECT_NEAR(sum["period_based_ductility"].get<double>(), ultimate / yield, 1e-12 * ultimate / yield);
    EXPECT_NEAR(sum["ultimate_roof_drift_ratio"].get<double>(), ultimate / 17.5, 1e-15);
    // The ultimate point lies on the curve where it crosses 0.8 Vmax.
    for (std::size_t p = peak + 1; p < csv.rows.size(); ++p) {
        if (csv.rows[p][1] > 0.8 * vmax) continue;
        const auto& a = csv.rows[p - 1];
        const auto& b = csv.rows[p];
        EXPECT_GE(ultimate / 17.5, a[0]);
        EXPECT_LE(ultimate / 17.5, b[0]);
        const double v = a[1] + (b[1] - a[1]) * (ultimate / 17.5 - a[0]) / (b[0] - a[0]);
        EXPECT_NEAR(v, 0.8 * vmax, 1e-6 * vmax);
        break;
    }

    // A code period longer than T1 stands in for it.
    const Outcome coded = dir.run(program, "pushover '" + model + "' --code-period 2 -q -o coded");
    ASSERT_EQ(coded.status, 0) << coded.err;
    const nlohmann::json c = summary_of(dir, "coded")["summary"];
    EXPECT_EQ(c["period_used_s"], 2.0);
    EXPECT_NEAR(c["effective_yield_roof_drift_m"].get<double>(), yield * 4 / (t * t), 1e-12 * yield);
}

// A first story that softens more stiffly than the flexible story above it
// unloads: past the peak the roof would have to come back (a snap-back),
// which a prescribed roof displacement cannot follow. The pushover stops,
// status 3, and keeps the points up to the peak.
TEST(Pushover, ASnapBackStopsWithItsPointsKept) {
    const std::vector<BilinearStory> stories = {{20, 4, 8000, 0, 0.015}, {10, 3, 50, 50, 10}};
    WorkDir dir;
    dir.write("two.toml", model_of(stories, true));
    const Outcome run = dir.run(program, "pushover two.toml --pattern uniform --to 1 --steps 20 -q -o out");
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("did not converge"), std::string::npos) << run.err;
    const nlohmann::json s = summary_of(dir, "out");
    EXPECT_EQ(s["run"]["status"], 3);
    EXPECT_EQ(s["run"]["ended"], "convergence");
    const Csv csv = read_csv(dir.read("out/pushover.csv"));
    ASSERT_GE(csv.rows.size(), 3u);
    EXPECT_EQ(s["pushover"]["points"], csv.rows.size());
    const double peak = (stories[0].k1 - g * 30 / 4.0) * stories[0].dy;
    EXPECT_NEAR(csv.rows.back()[1], peak, 1e-9 * peak);
    EXPECT_NEAR(s["summary"]["peak_base_shear"].get<double>(), peak, 1e-9 * peak);
}

TEST(Pushover, UsageAndInputErrors) {
    WorkDir dir;
    const std::string deck = (source / "examples/frame5/input.txt").string();
    const std::string model = (source / "examples/frame5-collapse/building.toml").string();
    const struct {
        std::string arguments;
        int status;
        const char* said;
    } cases[] = {
        {"pushover '" + deck + "' -o out", 1, "a pushover needs the story heights"},
        {"pushover '" + deck + "' --story-heights 3,3 -o out", 1, "the deck has 5 stories but 2 story heights"},
        {"pushover '" + model + "' --to 0 -o out", 2, "--to"},
        {"pushover '" + model + "' --to -0.1 -o out", 2, "--to"},
        {"pushover '" + model + "' --to many -o out", 2, "--to"},
        {"pushover '" + model + "' --pattern parabolic -o out", 2, "--pattern"},
        {"pushover '" + model + "' --steps 0 -o out", 2, "--steps"},
        {"pushover '" + model + "' --story-height 3 --story-heights 3,3,3,3,3 -o out", 2, "excludes"},
        {"pushover missing.toml -o out", 1, "missing.toml: cannot open"},
        {"pushover", 2, "MODEL"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = dir.run(program, c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << c.arguments << "\n" << outcome.err;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
    // A deck with its heights given pushes as its model does.
    const Outcome given = dir.run(program, "pushover '" + deck + "' --story-height 3.5 --steps 20 -q -o deck");
    ASSERT_EQ(given.status, 0) << given.err;
    ASSERT_EQ(dir.run(program, "convert '" + deck + "' --story-height 3.5 -o frame5.toml").status, 0);
    ASSERT_EQ(dir.run(program, "pushover frame5.toml --steps 20 -q -o model").status, 0);
    EXPECT_EQ(dir.read("deck/pushover.csv").substr(dir.read("deck/pushover.csv").find('\n')),
              dir.read("model/pushover.csv").substr(dir.read("model/pushover.csv").find('\n')));
}

}  // namespace
}  // namespace shearsim::testing
