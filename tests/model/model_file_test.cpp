// The model file: what it reads, the faults it names with their line and
// key, its text read back to the same numbers, and the classic deck carried
// through a model and back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "model/deck.h"
#include "model/building_model.h"

namespace shearsim {
namespace {

// Between them the two stories give a spring list over two lines, whole numbers where the model
// keeps doubles (mass = 60, k = 1000) and, in the second, no gravity_load, which must then read as
// 0.
const char* two_stories = R"(title = "two stories"
units = { mass = "t", length = "m", force = "kN" }
damping = { ratio = 0.05, form = "initial" }
p_delta = true

[[story]]
mass = 60
height = 4.0
gravity_load = 120.5
springs = [ { rule = "bilinear", k1 = 90000.0, k2 = 9000.0, dy = 0.015 },
            { rule = "elastic", k = 1000 } ]

[[story]]
mass = 50.0
height = 3.5
springs = [ { rule = "imk", k0 = 80000.0, fy = 1200.0, dp = 0.03, dpc = 0.1, du = 0.2, fc_fy = 1.1 } ]
)";

TEST(ModelFile, ReadsEveryPart) {
    const BuildingModel m = parse_model(two_stories, "two.toml");
    EXPECT_EQ(m.title, "two stories");
    EXPECT_EQ(m.force_unit, "kN");
    EXPECT_FALSE(m.damping_matrix);
    EXPECT_EQ(m.damping_ratio, 0.05);
    EXPECT_EQ(m.damping_form, "initial");
    EXPECT_TRUE(m.p_delta);
    ASSERT_EQ(m.stories.size(), 2u);
    EXPECT_EQ(m.stories[0].mass, 60.0);
    EXPECT_EQ(m.stories[0].height, 4.0);
    EXPECT_EQ(m.stories[0].gravity_load, 120.5);
    ASSERT_EQ(m.stories[0].springs.size(), 2u);
    EXPECT_EQ(m.stories[0].springs[0].rule, SpringRule::bilinear);
    EXPECT_EQ(m.stories[0].springs[0].dy, 0.015);
    EXPECT_EQ(m.stories[0].springs[1].k, 1000.0);
    EXPECT_EQ(m.stories[1].gravity_load, 0.0);
    ASSERT_EQ(m.stories[1].springs.size(), 1u);
    EXPECT_EQ(m.stories[1].springs[0].rule, SpringRule::imk);
    // One entry for each number the imk spring gives besides its rule: k0, fy, dp, dpc, du and
    // fc_fy.
    EXPECT_EQ(m.stories[1].springs[0].imk.size(), 6u);
    // Just one obstacle is named, although the elastic spring in story 1 would also keep this
    // model out of a deck.
    EXPECT_EQ(why_not_a_deck(m), "it has P-Delta");

    // Its own text reads back to the same model.
    const BuildingModel again = parse_model(model_text(m), "again.toml");
    EXPECT_EQ(model_text(again), model_text(m));
}

TEST(ModelFile, FaultsNameTheLineAndKey) {
    const std::string story = "[[story]]\nmass = 60\nsprings = [ { rule = \"elastic\", k = 1000 } ]\n";
    const std::string ratio = "damping = { ratio = 0.05 }\n";
    // Each message need only be the start of the real one. The case with an unclosed header gives
    // just "m.toml:2: " and leaves the rest of the wording open.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {ratio, "m.toml:1: the model has no story"},
        {story, "m.toml:1: the model gives no damping"},
        {"colour = 1\n" + ratio + story, "m.toml:1: unknown key 'colour'"},
        {ratio + "story = 3\n", "m.toml:2: 'story' must be an array of tables"},
        {ratio + "[[story]]\nheight = 3\nsprings = [ { rule = \"elastic\", k = 1 } ]\n", "m.toml:2: story 1 needs its 'mass'"},
        {ratio + "[[story]]\nmass = -1\nsprings = []\n", "m.toml:3: 'mass' must be positive, found -1"},
        {ratio + "[[story]]\nmass = 60\n", "m.toml:2: story 1 needs 'springs'"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { k = 1 } ]\n", "m.toml:4: a spring in story 1 needs its 'rule'"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"steel\" } ]\n", "m.toml:4: 'rule' must be"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"bilinear\", k1 = 1, k2 = 0 } ]\n",
         "m.toml:4: a bilinear spring needs 'dy'"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"slip\", k1 = -5, k2 = 0, dy = 1 } ]\n",
         "m.toml:4: 'k1' must be positive, found -5"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"trilinear\", k1 = 3, k2 = 2, k3 = 1, dc = 2, dy = 1 } ]\n",
         "m.toml:4: a trilinear spring's 'dy' must be beyond its 'dc'"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"elastic\", k = 1, k2 = 3 } ]\n",
         "m.toml:4: unknown key 'k2' of an elastic spring"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"imk\", k0 = 1, fy = 1, dp = 1, dpc = 1, du = 1, gamma = 2 } ]\n",
         "m.toml:4: unknown key 'gamma' of an imk spring"},
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"imk\", k0 = 1, fy = 1 } ]\n",
         "m.toml:4: a imk spring needs 'dp'"},
        {"damping = { ratio = 0.05, form = \"rayleigh\" }\n" + story, "m.toml:1: 'form' must be"},
        {"damping = { ratio = 0.05, matrix = [[1.0]] }\n" + story, "m.toml:1: 'damping' gives either 'ratio' or 'matrix'"},
        {"damping = { matrix = [[1.0, 0.0]] }\n" + story, "m.toml:1: each row of 'matrix' must hold 1 numbers"},
        {"damping = { matrix = [[1.0], [2.0]] }\n" + story, "m.toml:1: 'matrix' must be 1 rows of 1 numbers"},
        {"damping = { ratio = nan }\n" + story, "m.toml:1: 'ratio' must be a finite number"},
        {"units = { mass = \"t\", length = \"mm\", force = \"N\" }\n" + ratio + story, "m.toml:1: units: length must be \"m\""},
        {"units = { mass = \"kg\", force = \"kN\" }\n" + ratio + story,
         "m.toml:1: units: force must be mass x length / s^2, so \"N\" with \"kg\" and \"m\", found \"kN\""},
        {"p_delta = 1\n" + ratio + story, "m.toml:1: 'p_delta' must be true or false"},
        {ratio + "[[story]\n", "m.toml:2: "},
        {ratio + "title = \"a\x01\"\n" + story, "m.toml:2: control character 0x01 (a model file is text)"},
        // Text of the file quoted in a message: printable ASCII, cut short.
        {ratio + "[[story]]\nmass = 60\nsprings = [ { rule = \"ela\xef\xbb\xbf" "c\", k = 1 } ]\n",
         "m.toml:4: 'rule' must be \"elastic\", \"bilinear\", \"slip\", \"trilinear\" or \"imk\", found "
         "\"ela\\xEF\\xBB\\xBFc\""},
        {"\"caf\xc3\xa9\" = 1\n" + ratio + story, "m.toml:1: unknown key 'caf\\xC3\\xA9'"},
        {"\"a\\u0007b\" = 1\n" + ratio + story, "m.toml:1: unknown key 'a\\x07b'"},
        {std::string(60, 'k') + " = 1\n" + ratio + story,
         "m.toml:1: unknown key '" + std::string(40, 'k') + "...'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_model(c.text, "m.toml");
            ADD_FAILURE() << "read without a fault";
        } catch (const RunStopped& stop) {
            EXPECT_EQ(stop.status, status_input_error);
            // rfind from position 0 can match only at the very start, so this is a prefix test: 0
            // if stop.message begins with c.message, npos otherwise.
            EXPECT_EQ(stop.message.rfind(c.message, 0), 0u) << stop.message;
        }
    }
}

// The cases expect blank and comment lines to be passed over, and a key with an equals sign or a
// table header after them to mean a model. "a frame, k = 5" has an equals sign too, but the text
// before it is no single key.
TEST(ModelFile, ToldApartFromAClassicDeckByItsFirstLine) {
    const struct {
        const char* text;
        bool model;
    } cases[] = {
        {"five-story frame\n5\n", false},
        {"# a comment\n\n  title = \"x\"\n", true},
        {"\n[[story]]\n", true},
        {"frame = 5 stories\n", true},  // a title that reads as a key: told as a model, whose reader names the fault
        {"a frame, k = 5\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_model(c.text), c.model) << c.text;
}

// The deck of a model holds the same numbers as the deck read from text.
// Numbers whose shortest text TOML would read otherwise: a negative zero
// and an integral value past 64 bits (both read as integers), a subnormal.
TEST(ModelFile, AwkwardNumbersReadBackToTheirBits) {
    // The last matrix entry is 2^70, which a double holds exactly but a 64-bit integer cannot.
    // 5e-324 reads as the smallest positive double. Both have to survive being written by
    // model_text and read again.
    const char* awkward = R"(damping = { matrix = [[20.0, -0.0], [-0.0, 1180591620717411303424.0]] }
[[story]]
mass = 1e300
springs = [ { rule = "elastic", k = 5e-324 } ]
[[story]]
mass = 40
springs = [ { rule = "elastic", k = 20000 } ]
)";
    const BuildingModel m = parse_model(awkward, "awkward.toml");
    const std::string text = model_text(m);
    const BuildingModel again = parse_model(text, "again.toml");
    // Equal texts alone would not show a value lost in the first writing, so three numbers are
    // checked directly as well.
    EXPECT_EQ(model_text(again), text);
    // -0.0 == 0.0 holds, so an equality check would miss a lost sign. The 2 by 2 matrix lies in
    // one run, where index 1 is off the diagonal and index 3 is the last entry.
    EXPECT_TRUE(std::signbit(again.damping[1]));
    EXPECT_EQ(again.damping[3], 1180591620717411303424.0);
    EXPECT_EQ(again.stories[0].springs[0].k, 5e-324);
}

TEST(ModelFile, ClassicDeckThroughAModelAndBack) {
    // Each story gives its bilinear, slip and trilinear springs in that order, with 1 or 0 telling
    // whether one is present; an absent one still takes its zeros. The stories hold three
    // different pairs: bilinear and slip, bilinear and trilinear, slip and trilinear. The mass
    // 40.000000000000007 reads as the next double above 40, 2^-47 away, so a text with too few
    // digits would bring back 40.
    const char* deck_text = R"(frame
3
masses
60.1 50 40.000000000000007
damping
1
1.5 -0.25 0
-0.25 1.1 -0.3
0 -0.3 0.9
story 1
1
90000.3
9000
0.015
slip
1
30000
300
0.004
trilinear
0
0
0
0
0
0
story 2
1
80000
8000
0.012
slip
0
0
0
0
trilinear
1
40000
20000
4000
0.002
0.01
story 3
0
0
0
0
slip
1
20000
2000
0.003
trilinear
1
30000
15000
3000
0.0015
0.0123456789
)";
    TextInput in;
    load_text_input(in, "deck.txt", deck_text);
    // Both pairs of objects start from the same cleared state, so entries the deck leaves alone
    // compare equal at the end.
    auto deck = std::make_unique<Deck>();
    auto el = std::make_unique<Elements>();
    *deck = Deck{};
    *el = Elements{};
    read_deck(in, *deck, *el);

    // The trip goes through text as well: deck, model, model text, model, deck. The heights are a
    // separate argument, as the deck text has none, and having them does not keep a model from
    // becoming a deck.
    const BuildingModel model = parse_model(model_text(model_from_deck(*deck, *el, "frame", {3.5, 3.5, 3.2})), "m.toml");
    EXPECT_EQ(why_not_a_deck(model), "");
    EXPECT_EQ(model.stories[2].height, 3.2);
    auto back = std::make_unique<Deck>();
    auto back_el = std::make_unique<Elements>();
    *back = Deck{};
    *back_el = Elements{};
    deck_from_model(model, *back, *back_el);
    // Comparing bytes also tells -0.0 from 0.0 and catches a change in the last bit of a number.
    EXPECT_EQ(std::memcmp(deck.get(), back.get(), sizeof(Deck)), 0);
    EXPECT_EQ(std::memcmp(el.get(), back_el.get(), sizeof(Elements)), 0);
}

// These models parse without a fault: the reasons are limits of the classic deck, not errors in
// the file. Each is a phrase that names the story or the damping, without file or line.
TEST(ModelFile, WhatAClassicDeckCannotHold) {
    const std::string head = "damping = { ratio = 0.05 }\n[[story]]\nmass = 60\n";
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {head + "springs = [ { rule = \"elastic\", k = 1 } ]\n", "story 1 has an elastic spring"},
        {head + "springs = [ { rule = \"slip\", k1 = 1, k2 = 0, dy = 1 }, { rule = \"slip\", k1 = 2, k2 = 0, dy = 1 } ]\n",
         "story 1 has two slip springs"},
        {head + "gravity_load = 5\nsprings = [ { rule = \"slip\", k1 = 1, k2 = 0, dy = 1 } ]\n", "story 1 has a gravity load"},
        {"damping = { ratio = 0.05, form = \"tangent\" }\n[[story]]\nmass = 60\nsprings = [ { rule = \"slip\", k1 = 1, k2 = 0, dy = 1 } ]\n",
         "its damping has the form \"tangent\""},
    };
    for (const auto& c : cases) EXPECT_EQ(why_not_a_deck(parse_model(c.text, "m.toml")), c.why);
}

// A bilinear story with P-Delta pushed one way from rest: its springs'
// shear less P d / h, with P the weight of the floors it carries and their
// gravity loads; the tangent k1 - P/h, then k2 - P/h past the yield drift.
TEST(ModelBuilding, PDeltaLowersTheStoryCurve) {
    const BuildingModel model = parse_model(R"(damping = { ratio = 0.05 }
p_delta = true
[[story]]
mass = 20
height = 4
springs = [ { rule = "bilinear", k1 = 10000, k2 = 1000, dy = 0.02 } ]
[[story]]
mass = 10
height = 3
gravity_load = 50
springs = [ { rule = "elastic", k = 8000 } ]
)", "m.toml");
    auto deck = std::make_unique<Deck>();
    auto el = std::make_unique<Elements>();
    *deck = Deck{};
    *el = Elements{};
    building_from_model(model, "m.toml", *deck, *el);
    const double g = 9.80665;
    // Story 1 carries both floors: 9.80665 * 30 + 50 = 344.1995, which over its height of 4 takes
    // 86.049875 from the stiffness. Story 2 carries the upper floor alone: 148.0665, or 49.3555
    // over its height of 3.
    const double p1 = g * (20 + 10) + 50;
    const double p2 = g * 10 + 50;
    // P-Delta is kept as a linear spring of negative stiffness. Story 1 has no elastic spring of
    // its own, so its entry is -P/h alone; story 2 adds the term to its 8000, which gives
    // 7950.6445.
    EXPECT_DOUBLE_EQ(el->elastic[0], -p1 / 4);
    EXPECT_DOUBLE_EQ(el->elastic[1], 8000 - p2 / 3);

    StoryForces committed = forces_at_rest(*el, 2);
    EXPECT_DOUBLE_EQ(committed.tangent[0], 10000 - p1 / 4);
    // The drifts run from 0.004 to 0.079. Steps 4 and 5 give 0.019 and 0.024, either side of the
    // yield drift 0.02, which 0.005 * k by itself would meet at k = 4.
    for (int k = 1; k <= 16; ++k) {
        const double d = 0.005 * k - 0.001;  // off the knee, whose branch rounding decides
        // story_trial counts stories from 1, while the arrays elastic and tangent start at 0.
        const StoryTrial t = story_trial(*el, committed, 1, d);
        // 200 is the force at yield, 10000 * 0.02. At d = 0.024 the spring gives 204 and P-Delta
        // takes about 2.065, so the shear is about 201.935.
        const double springs = d <= 0.02 ? 10000 * d : 200 + 1000 * (d - 0.02);
        EXPECT_NEAR(t.shear, springs - p1 * d / 4, 1e-9) << d;
        EXPECT_DOUBLE_EQ(t.tangent, (d <= 0.02 ? 10000.0 : 1000.0) - p1 / 4) << d;
        // The next trial starts from the state committed here. As d only grows, no unloading
        // enters the expected curve.
        commit_story(*el, committed, 1, t);
    }
}

TEST(ModelBuilding, StoriesThatCannotBeBuiltNameTheirLine) {
    const std::string head = "damping = { ratio = 0.05 }\n";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {head + "[[story]]\nmass = 1\nsprings = [ { rule = \"bilinear\", k1 = 1, k2 = 0, dy = 1 },\n"
                "  { rule = \"bilinear\", k1 = 2, k2 = 0, dy = 1 } ]\n",
         "m.toml:5: story 1 has a second bilinear spring"},
        {head + "[[story]]\nmass = 1\nsprings = [ { rule = \"imk\", k0 = 100, fy = 1, dp = 0.1, dpc = 0.5, du = 0.4, "
                "fc_fy = 0.5 } ]\n",
         "m.toml:4: imk spring of story 1: fc_fy"},
        {"p_delta = true\n" + head + "[[story]]\nmass = 1\nsprings = [ { rule = \"elastic\", k = 1 } ]\n",
         "m.toml:3: P-Delta needs the height of every story: story 1 has none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto deck = std::make_unique<Deck>();
        auto el = std::make_unique<Elements>();
        try {
            // Parsing and building share one try, so a fault from either is compared with the
            // expected message.
            building_from_model(parse_model(c.text, "m.toml"), "m.toml", *deck, *el);
            ADD_FAILURE() << "built without a fault";
        } catch (const RunStopped& stop) {
            EXPECT_EQ(stop.message.rfind(c.message, 0), 0u) << stop.message;
        }
    }
}

}  // namespace
}  // namespace shearsim
