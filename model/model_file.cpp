// The model file reader: TOML, every fault named with its file, line and key.
#include <cctype>
#include <string>

#include "common/toml_reader.h"
#include "model/building_model.h"
#include "model/damping_form.h"

namespace shearsim {

namespace {

// The parameters an imk spring takes; see the README's table.
constexpr std::string_view imk_keys[] = {
    "k0",       "fy",       "dp",       "dpc",       "du",          "fc_fy",    "residual", "lambda_s",
    "lambda_c", "lambda_k", "lambda_a", "c_s",       "c_c",         "c_k",      "c_a",      "fy_neg",
    "dp_neg",   "dpc_neg",  "du_neg",   "fc_fy_neg", "residual_neg"};

// Walks the parsed tables from the root down, filling a BuildingModel as it goes. A missing
// optional key leaves the model's default in place. The code after each null check uses the
// pointer at once, so it relies on `fail` not returning.
class ModelReader : public TomlReader {
public:
    explicit ModelReader(const std::string& name) : TomlReader(name, "a model file") {}

    // The stories are read before the damping, wherever the file puts them, because the size of a
    // damping matrix is checked against the number of stories.
    BuildingModel read(const toml::table& root) const {
        BuildingModel model;
        only_keys(root, {"title", "units", "damping", "p_delta", "story"}, "");
        if (const toml::node* node = root.get("title")) model.title = text(*node, "title");
        if (const toml::node* node = root.get("units")) read_units(*node, model);
        if (const toml::node* node = root.get("p_delta")) model.p_delta = boolean(*node, "p_delta");

        const toml::node* stories = root.get("story");
        const auto* array = stories != nullptr ? stories->as_array() : nullptr;
        if (stories == nullptr) fail(1, "the model has no story: give each as a [[story]] table, the first story first");
        if (array == nullptr || !array->is_array_of_tables())
            fail(line_of(*stories), "'story' must be an array of tables: write each story as [[story]]");
        // The deck and element arrays that the model is later copied into hold nmax stories, so a
        // longer list must stop here.
        if (array->size() > static_cast<std::size_t>(nmax))
            fail(line_of(*stories), "the model has " + std::to_string(array->size()) + " stories; at most " +
                                        std::to_string(nmax) + " are allowed");
        int number = 0;
        // Counts from 1 for the messages, while the vector index counts from 0. The order in the
        // file is the order of the stories, the first at the bottom.
        for (const toml::node& node : *array) model.stories.push_back(read_story(*node.as_table(), ++number));

        const toml::node* damping = root.get("damping");
        if (damping == nullptr)
            fail(1, "the model gives no damping: add damping = { ratio = 0.05 } or damping = { matrix = [[...], ...] }");
        read_damping(*damping, model);
        return model;
    }

private:
    // Units are checked for consistency, and no value is converted. Keys left out keep the model's
    // defaults, and the check runs on the resulting set, so a changed mass unit may also need its
    // force unit given.
    void read_units(const toml::node& node, BuildingModel& model) const {
        const auto* table = node.as_table();
        if (table == nullptr) fail(line_of(node), "'units' must be a table: units = { mass = \"t\", length = \"m\", force = \"kN\" }");
        only_keys(*table, {"mass", "length", "force"}, " in 'units'");
        if (const toml::node* mass = table->get("mass")) model.mass_unit = text(*mass, "mass");
        if (const toml::node* length = table->get("length")) model.length_unit = text(*length, "length");
        if (const toml::node* force = table->get("force")) model.force_unit = text(*force, "force");
        // The record's accelerations are applied in m/s^2, so lengths are in
        // metres; the force unit follows from the mass unit.
        if (model.length_unit != "m")
            fail(line_of(node), "units: length must be \"m\" (the ground motion is applied in m/s2), found \"" +
                                    shown(model.length_unit) + "\"");
        // 1 t x 1 m/s2 is 1000 kg m/s2, or 1 kN; 1 kg x 1 m/s2 is 1 N. An empty result marks a
        // mass unit that is neither.
        const std::string force = model.mass_unit == "t" ? "kN" : model.mass_unit == "kg" ? "N" : "";
        if (force.empty()) fail(line_of(node), "units: mass must be \"t\" or \"kg\", found \"" + shown(model.mass_unit) + "\"");
        if (model.force_unit != force)
            fail(line_of(node), "units: force must be mass x length / s^2, so \"" + force + "\" with \"" +
                                    shown(model.mass_unit) + "\" and \"m\", found \"" + shown(model.force_unit) + "\"");
    }

    // Height and gravity load are optional here. Whether P-Delta lacks a height is found only in
    // building_from_model, which names the line kept in `story.line`.
    StoryModel read_story(const toml::table& table, int number) const {
        const std::string where = " in story " + std::to_string(number);
        only_keys(table, {"mass", "height", "gravity_load", "springs"}, where);
        StoryModel story;
        story.line = line_of(table);
        const toml::node* mass = table.get("mass");
        if (mass == nullptr) fail(story.line, "story " + std::to_string(number) + " needs its 'mass'");
        story.mass = positive(*mass, "mass");
        if (const toml::node* height = table.get("height")) story.height = positive(*height, "height");
        if (const toml::node* load = table.get("gravity_load")) story.gravity_load = not_negative(*load, "gravity_load");
        const toml::node* springs = table.get("springs");
        const auto* list = springs != nullptr ? springs->as_array() : nullptr;
        // A missing key, a value that is no list and an empty list all stop here. The message
        // points at 'springs' where it exists, else at the story.
        if (list == nullptr || list->empty())
            fail(springs != nullptr ? line_of(*springs) : story.line,
                 "story " + std::to_string(number) +
                     " needs 'springs', a list of tables such as { rule = \"bilinear\", k1 = ..., k2 = ..., dy = ... }");
        for (const toml::node& node : *list) {
            const auto* spring = node.as_table();
            if (spring == nullptr) fail(line_of(node), "each spring" + where + " must be a table { rule = ..., ... }");
            story.springs.push_back(read_spring(*spring, where));
        }
        return story;
    }

    // The rule is read first because it decides which other keys are allowed: a k3 in a bilinear
    // spring is refused, not ignored. Two springs of the same rule in a story are not noticed here
    // but in building_from_model.
    SpringModel read_spring(const toml::table& table, const std::string& where) const {
        SpringModel spring;
        spring.line = line_of(table);
        const toml::node* rule = table.get("rule");
        if (rule == nullptr)
            fail(spring.line, "a spring" + where + " needs its 'rule': elastic, bilinear, slip, trilinear or imk");
        const std::string name = text(*rule, "rule");
        // Gives the node of a key that must be there, or stops with the line of the spring, since
        // a missing key has no line of its own.
        auto required = [&](const char* key) -> const toml::node& {
            const toml::node* value = table.get(key);
            if (value == nullptr) fail(spring.line, "a " + name + " spring needs '" + key + "'");
            return *value;
        };
        if (name == "elastic") {
            spring.rule = SpringRule::elastic;
            only_keys(table, {"rule", "k"}, " of an elastic spring");
            spring.k = positive(required("k"), "k");
        } else if (name == "bilinear" || name == "slip") {
            spring.rule = name == "bilinear" ? SpringRule::bilinear : SpringRule::slip;
            only_keys(table, {"rule", "k1", "k2", "dy"}, " of a " + name + " spring");
            spring.k1 = positive(required("k1"), "k1");
            // Only `number`, unlike k1 and dy: the stiffness after yield may be 0 or negative, a
            // falling branch.
            spring.k2 = number(required("k2"), "k2");
            spring.dy = positive(required("dy"), "dy");
        } else if (name == "trilinear") {
            spring.rule = SpringRule::trilinear;
            only_keys(table, {"rule", "k1", "k2", "k3", "dc", "dy"}, " of a trilinear spring");
            spring.k1 = positive(required("k1"), "k1");
            spring.k2 = number(required("k2"), "k2");
            spring.k3 = number(required("k3"), "k3");
            spring.dc = positive(required("dc"), "dc");
            spring.dy = positive(required("dy"), "dy");
            // Equal drifts are refused too: dc 0.01 with dy 0.01 leaves no second branch between
            // cracking and yield.
            if (!(spring.dc < spring.dy))
                fail(line_of(required("dy")), "a trilinear spring's 'dy' must be beyond its 'dc'");
        } else if (name == "imk") {
            spring.rule = SpringRule::imk;
            // The parameters are kept as pairs of key and value, not as fields, so that model_text
            // can write back just those given. Here only names and number types are checked; the
            // values are judged together by imk_check in building_from_model.
            for (auto&& [key, node] : table) {
                if (key.str() == "rule") continue;
                bool known = false;
                for (std::string_view k : imk_keys) known = known || key.str() == k;
                if (!known) {
                    const int line = key.source().begin.line > 0 ? static_cast<int>(key.source().begin.line) : line_of(node);
                    fail(line, "unknown key '" + shown(key.str()) + "' of an imk spring");
                }
                spring.imk.emplace_back(std::string(key.str()), number(node, std::string(key.str())));
            }
            // Called only for the check that each is present; the values are already in the list.
            // Coming after the loop, it lets a misspelt key be named as unknown before the right
            // one is named as missing.
            for (const char* key : {"k0", "fy", "dp", "dpc", "du"}) required(key);
        } else {
            fail(line_of(*rule), "'rule' must be \"elastic\", \"bilinear\", \"slip\", \"trilinear\" or \"imk\", found \"" +
                                     shown(name) + "\"");
        }
        return spring;
    }

    // Needs `model.stories` complete, as the matrix must have one row and one column per story.
    void read_damping(const toml::node& node, BuildingModel& model) const {
        const auto* table = node.as_table();
        if (table == nullptr)
            fail(line_of(node), "'damping' must be a table: { ratio = 0.05 } or { matrix = [[...], ...] }");
        only_keys(*table, {"ratio", "form", "matrix"}, " in 'damping'");
        const toml::node* ratio = table->get("ratio");
        const toml::node* matrix = table->get("matrix");
        // True when both are given and when neither is, so exactly one remains below.
        if ((ratio == nullptr) == (matrix == nullptr))
            fail(line_of(node), "'damping' gives either 'ratio' or 'matrix'");
        if (ratio != nullptr) {
            model.damping_ratio = not_negative(*ratio, "ratio");
            if (const toml::node* form = table->get("form")) {
                model.damping_form = text(*form, "form");
                DampingChoice choice;
                // A model file says "ratio" for what parse_damping_form calls "deck", so the word
                // is swapped for the test and "deck" itself is refused. The parsed choice is
                // dropped: the model keeps the text, such as "rayleigh:T1,0.2", as written.
                if (model.damping_form == "deck" ||
                    !parse_damping_form(model.damping_form == "ratio" ? "deck" : model.damping_form, choice))
                    fail(line_of(*form), "'form' must be \"ratio\", \"initial\", \"tangent\" or \"rayleigh:TA,TB\"");
            }
            return;
        }
        // Stops a form beside a matrix, which would otherwise go unused without a word.
        if (table->get("form") != nullptr)
            fail(line_of(*table->get("form")), "'form' goes with 'ratio'; a damping matrix is used as it is");
        model.damping_matrix = true;
        const std::size_t n = model.stories.size();
        const auto* rows = matrix->as_array();
        if (rows == nullptr || rows->size() != n)
            fail(line_of(*matrix), "'matrix' must be " + std::to_string(n) + " rows of " + std::to_string(n) +
                                       " numbers, one row per story");
        for (const toml::node& row_node : *rows) {
            const auto* row = row_node.as_array();
            if (row == nullptr || row->size() != n)
                fail(line_of(row_node), "each row of 'matrix' must hold " + std::to_string(n) + " numbers");
            // Row by row without gaps, so the value of row i and column j, both from 0, lies at i
            // * n + j: with 3 stories, row 1, column 0 is entry 3.
            for (const toml::node& value : *row) model.damping.push_back(number(value, "matrix"));
        }
    }
};

// What may stand before the '=' of a TOML key: bare, quoted or dotted names and blanks. The cast
// matters because isalnum is undefined for a negative char, as a byte of UTF-8 can be.
bool is_key_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '"' || c == '\'' ||
           c == ' ' || c == '\t';
}

}  // namespace

// These are the words read_spring accepts and spring_text writes, so both must change together for
// a written model to be readable.
const char* spring_rule_name(SpringRule rule) {
    switch (rule) {
        case SpringRule::elastic:
            return "elastic";
        case SpringRule::bilinear:
            return "bilinear";
        case SpringRule::slip:
            return "slip";
        case SpringRule::trilinear:
            return "trilinear";
        case SpringRule::imk:
            return "imk";
    }
    return "elastic";
}

// Parses the whole text first, so a TOML syntax error is reported before a fault in the model's
// content.
BuildingModel parse_model(const std::string& text, const std::string& name) {
    const ModelReader reader(name);
    return reader.read(reader.parse(text));
}

// Guesses from the first line that is neither blank nor a comment, without parsing. `[[story]]`
// and `title = "A"` count as a model; a deck title such as `Two story frame` has no '=' and does
// not. Text without such a line gives false.
bool looks_like_model(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        const std::size_t first = line.find_first_not_of(" \t\r");
        // Moved on before the tests, so that `continue` goes to the next line.
        start = end + 1;
        if (first == std::string_view::npos || line[first] == '#') continue;
        line.remove_prefix(first);
        if (line.front() == '[') return true;
        const std::size_t equals = line.find('=');
        // With no '=' or nothing before it, the line cannot start with a key.
        if (equals == std::string_view::npos || equals == 0) return false;
        for (std::size_t k = 0; k < equals; ++k)
            if (!is_key_character(line[k])) return false;
        return true;
    }
    return false;
}

}  // namespace shearsim
