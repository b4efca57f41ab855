// A model's building as the analysis holds it: the element blocks of the
// classic rules, and beside them the springs only the trial form knows.
#include <string>

#include "model/building_model.h"

namespace shearsim {

namespace {

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
    throw RunStopped{status_input_error, name + ":" + std::to_string(line) + ": " + what};
}

}  // namespace

// Splits the springs by rule: bilinear, slip and trilinear ones reach `el` through
// deck_from_model, while imk and elastic ones are written here. Flags are only ever set to 1, so
// `deck` and `el` must come in zeroed.
void building_from_model(const BuildingModel& model, const std::string& name, Deck& deck, Elements& el) {
    // The classic three go where a deck puts them; so do the masses and damping.
    BuildingModel classic = model;
    // The copy keeps masses and damping but starts without springs, since deck_from_model passes
    // over the rules it does not know without a message.
    for (StoryModel& story : classic.stories) story.springs.clear();
    const int n = static_cast<int>(model.stories.size());
    for (int s = 0; s < n; ++s) {
        const StoryModel& story = model.stories[static_cast<std::size_t>(s)];
        // Indexed by the enum value of the rule, which must stay within 0 to 4.
        bool seen[5] = {false, false, false, false, false};
        for (const SpringModel& spring : story.springs) {
            const int rule = static_cast<int>(spring.rule);
            if (spring.rule != SpringRule::elastic && seen[rule])
                fail(name, spring.line,
                     "story " + std::to_string(s + 1) + " has a second " + spring_rule_name(spring.rule) +
                         " spring; a story takes at most one of each rule but elastic");
            seen[rule] = true;
            if (spring.rule != SpringRule::elastic && spring.rule != SpringRule::imk)
                classic.stories[static_cast<std::size_t>(s)].springs.push_back(spring);
        }
    }
    deck_from_model(classic, deck, el);

    // The weight each story carries, from the top down.
    double carried = 0;
    for (int s = n - 1; s >= 0; --s) {
        const StoryModel& story = model.stories[static_cast<std::size_t>(s)];
        // Added before the story is treated, so a story carries its own weight too: masses 20
        // (top) and 10 without gravity loads give 20 g, then 30 g.
        carried += gravity_m_s2 * story.mass + story.gravity_load;
        double elastic = 0;
        for (const SpringModel& spring : story.springs) {
            if (spring.rule == SpringRule::elastic) elastic += spring.k;
            if (spring.rule != SpringRule::imk) continue;
            ImkParameters p;
            for (const auto& [key, value] : spring.imk) imk_set(p, key, value);
            // Checked on the complete set, before the state at rest is formed from it.
            const std::string fault = imk_check(p);
            if (!fault.empty()) fail(name, spring.line, "imk spring of story " + std::to_string(s + 1) + ": " + fault);
            el.cimk.flag[s] = 1;
            el.cimk.p[s] = p;
            el.cimk.state[s] = imk_at_rest(p);
        }
        if (model.p_delta) {
            if (!(story.height > 0))
                fail(name, story.line, "P-Delta needs the height of every story: story " + std::to_string(s + 1) +
                                           " has none");
            // P-Delta acts as a negative spring of weight over height: 3000 kN on 3 m takes 1000
            // kN/m off, so the sum may fall below 0.
            elastic -= carried / story.height;
        }
        el.elastic[s] = elastic;
    }
}

// All or nothing: one story without a height empties the whole list, so the result never pairs
// heights with the wrong stories.
std::vector<double> model_heights(const BuildingModel& model) {
    std::vector<double> heights;
    for (const StoryModel& story : model.stories) {
        if (!(story.height > 0)) return {};
        heights.push_back(story.height);
    }
    return heights;
}

}  // namespace shearsim
