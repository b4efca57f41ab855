// A building as a model file describes it: stories from the ground up, each
// with its mass, height, extra gravity load and a list of springs; the
// damping; P-Delta; and the units. The classic deck describes a subset of
// it (masses, damping, at most one bilinear, slip and degrading trilinear
// spring a story), and converts both ways.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/deck.h"
#include "story/story.h"

namespace shearsim {

enum class SpringRule { elastic, bilinear, slip, trilinear, imk };

// The rule's name as a model file writes it.
const char* spring_rule_name(SpringRule rule);

struct SpringModel {
    SpringRule rule = SpringRule::elastic;
    double k = 0;                            // elastic
    double k1 = 0, k2 = 0, k3 = 0, dc = 0, dy = 0;  // bilinear, slip (k1, k2, dy) and trilinear
    std::vector<std::pair<std::string, double>> imk;  // an imk spring's parameters, as given
    int line = 0;                            // where the model file gives it; 0 when made here
};

struct StoryModel {
    double mass = 0;          // of the floor above the story
    double height = 0;        // 0 when not given
    double gravity_load = 0;  // extra gravity load on that floor (a leaning system), force units
    std::vector<SpringModel> springs;
    int line = 0;
};

struct BuildingModel {
    std::string title;
    // Units: mass, length and force, with force = mass x length / s^2.
    std::string mass_unit = "t";
    std::string length_unit = "m";
    std::string force_unit = "kN";
    // Damping: a ratio of the first mode with its form, or a matrix.
    bool damping_matrix = false;
    double damping_ratio = 0;
    std::string damping_form = "ratio";  // ratio, initial, tangent or rayleigh:TA,TB
    std::vector<double> damping;         // n x n, row by row, when damping_matrix
    bool p_delta = false;
    std::vector<StoryModel> stories;  // the first story first
};

// Reads a model file's text; every fault ends in RunStopped (status 1)
// naming `name`, the line and the key.
BuildingModel parse_model(const std::string& text, const std::string& name);

// Whether `text` is a model file rather than a classic deck: its first line
// that is neither blank nor a comment is a TOML key or table.
bool looks_like_model(const std::string& text);

// The model file's text of `model`: numbers in the shortest form that reads
// back to the same double, so parse_model gives back every value.
std::string model_text(const BuildingModel& model);

// The model of a classic deck: its masses, damping and the springs whose
// flag is 1. `heights`: one per story, or none.
BuildingModel model_from_deck(const Deck& deck, const Elements& el, const std::string& title,
                              const std::vector<double>& heights);

// Why `model` has no classic deck (a rule other than the classic three, two
// springs of one rule in a story, P-Delta, a gravity load, a damping form
// other than the ratio's), or "" when it has one.
std::string why_not_a_deck(const BuildingModel& model);

// The classic deck of a model that has one (why_not_a_deck empty): deck and
// el as the deck reader would leave them for the same numbers.
void deck_from_model(const BuildingModel& model, Deck& deck, Elements& el);

// The analysis's building from any model, deck and el zeroed by the caller:
// the classic springs in their blocks as deck_from_model puts them, beside
// them each story's elastic springs, its P-Delta stiffness -P/h (P: the
// weight of the floors from the story up, g times their masses, plus their
// gravity loads) and its imk spring at rest. Ends in RunStopped (status 1)
// naming `name` and the line of a story that cannot be built: two springs
// of one rule but elastic, a bad set of imk parameters, P-Delta without the
// story's height.
void building_from_model(const BuildingModel& model, const std::string& name, Deck& deck, Elements& el);

// The story heights the model gives: one per story, or none when a story
// has none.
std::vector<double> model_heights(const BuildingModel& model);

}  // namespace shearsim
