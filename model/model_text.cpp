// The model file written out, and the classic deck converted both ways.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "model/building_model.h"

namespace shearsim {

namespace {

// The shortest text that reads back to the same double. TOML reads an
// integral one as an integer, which converts exactly while it fits in 64
// bits; past that, and for a negative zero (whose sign an integer drops),
// the text is made a float.
std::string number_text(double value) {
    // 32 characters are ample: the longest shortest form of a double, such as
    // -2.2250738585072014e-308, takes 24. to_chars writes no closing zero, so the returned pointer
    // marks the end.
    char text[32];
    std::string out(text, std::to_chars(text, text + sizeof text, value).ptr);
    const bool integral = out.find_first_not_of("-0123456789") == std::string::npos;
    // The limit lies just under 2^63, about 9.22e18. So 60 stays "60", 2^63 becomes
    // "9223372036854775808.0" and a negative zero "-0.0". Text with a point or an exponent is a
    // float already.
    const bool fits_an_integer = std::fabs(value) < 9e18 && !(value == 0 && std::signbit(value));
    if (integral && !fits_an_integer) out += ".0";
    return out;
}

// `text` as a TOML basic string.
std::string string_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            // Six characters and the closing zero fit in the 8.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", byte);
            out += code;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes a spring as one inline table with the keys read_spring asks for, such as { rule =
// "elastic", k = 5000 }. A parameter added to a rule must be added in both places.
std::string spring_text(const SpringModel& s) {
    std::string t = "{ rule = \"" + std::string(spring_rule_name(s.rule)) + "\"";
    auto add = [&t](const std::string& key, double value) { t += ", " + key + " = " + number_text(value); };
    switch (s.rule) {
        case SpringRule::elastic:
            add("k", s.k);
            break;
        case SpringRule::bilinear:
        case SpringRule::slip:
            add("k1", s.k1);
            add("k2", s.k2);
            add("dy", s.dy);
            break;
        case SpringRule::trilinear:
            add("k1", s.k1);
            add("k2", s.k2);
            add("k3", s.k3);
            add("dc", s.dc);
            add("dy", s.dy);
            break;
        case SpringRule::imk:
            // Only the parameters that were given, so defaults stay unwritten.
            for (const auto& [key, value] : s.imk) add(key, value);
            break;
    }
    return t + " }";
}

}  // namespace

// Everything about the whole building must come before the first [[story]]: in TOML a key after
// that heading would belong to the story.
std::string model_text(const BuildingModel& model) {
    std::string t;
    if (!model.title.empty()) t += "title = " + string_text(model.title) + "\n";
    t += "units = { mass = " + string_text(model.mass_unit) + ", length = " + string_text(model.length_unit) +
         ", force = " + string_text(model.force_unit) + " }\n";
    if (model.damping_matrix) {
        const std::size_t n = model.stories.size();
        t += "damping = { matrix = [";
        for (std::size_t i = 0; i < n; ++i) {
            t += i == 0 ? "[" : ", [";
            for (std::size_t j = 0; j < n; ++j) t += (j == 0 ? "" : ", ") + number_text(model.damping[i * n + j]);
            t += "]";
        }
        t += "] }\n";
    } else {
        t += "damping = { ratio = " + number_text(model.damping_ratio);
        // "ratio" is what a file without a form means, so it is left out.
        if (model.damping_form != "ratio") t += ", form = " + string_text(model.damping_form);
        t += " }\n";
    }
    t += std::string("p_delta = ") + (model.p_delta ? "true" : "false") + "\n";
    for (const StoryModel& story : model.stories) {
        t += "\n[[story]]\nmass = " + number_text(story.mass) + "\n";
        // A height of 0 stands for none, and must be left out because the reader accepts only
        // positive heights.
        if (story.height > 0) t += "height = " + number_text(story.height) + "\n";
        if (story.gravity_load != 0) t += "gravity_load = " + number_text(story.gravity_load) + "\n";
        t += "springs = [\n";
        // The comma after the last spring is allowed in a TOML array.
        for (const SpringModel& spring : story.springs) t += "  " + spring_text(spring) + ",\n";
        t += "]\n";
    }
    return t;
}

// Takes only elements whose flag is 1, so parameters of switched-off elements are lost. Heights,
// which a deck lacks, are used only when there is exactly one per story; any other count leaves
// every story without.
BuildingModel model_from_deck(const Deck& deck, const Elements& el, const std::string& title,
                              const std::vector<double>& heights) {
    BuildingModel model;
    model.title = title;
    const int n = deck.n;
    model.damping_matrix = deck.idamp != 0;
    if (model.damping_matrix) {
        // The deck holds xc column by column with stride nmax, the model row by row with stride n,
        // so each entry is moved singly.
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) model.damping.push_back(deck.xc[idx(i, j, nmax)]);
    } else {
        model.damping_ratio = deck.h;
    }
    for (int j = 1; j <= n; ++j) {
        const int s = j - 1;
        StoryModel story;
        story.mass = deck.xm[idx(j, j, nmax)];
        if (static_cast<std::size_t>(n) == heights.size()) story.height = heights[static_cast<std::size_t>(s)];
        if (el.cbilin.flag[s] == 1) {
            SpringModel b;
            b.rule = SpringRule::bilinear;
            b.k1 = el.cbilin.k1[s];
            b.k2 = el.cbilin.k2[s];
            b.dy = el.cbilin.dy[s];
            story.springs.push_back(b);
        }
        if (el.cslip.flag[s] == 1) {
            SpringModel p;
            p.rule = SpringRule::slip;
            p.k1 = el.cslip.k1[s];
            p.k2 = el.cslip.k2[s];
            p.dy = el.cslip.dy[s];
            story.springs.push_back(p);
        }
        if (el.cdtri.flag[s] == 1) {
            SpringModel d;
            d.rule = SpringRule::trilinear;
            d.k1 = el.cdtri.k1[s];
            d.k2 = el.cdtri.k2[s];
            d.k3 = el.cdtri.k3[s];
            d.dc = el.cdtri.dc[s];
            d.dy = el.cdtri.dy[s];
            story.springs.push_back(d);
        }
        model.stories.push_back(story);
    }
    return model;
}

// Gives the first obstacle as words to follow in a sentence, or an empty string when the model
// fits a deck. Story heights are no obstacle, though the deck has no field for them and they are
// dropped.
std::string why_not_a_deck(const BuildingModel& model) {
    if (model.p_delta) return "it has P-Delta";
    if (!model.damping_matrix && model.damping_form != "ratio")
        return "its damping has the form \"" + model.damping_form + "\"";
    for (std::size_t s = 0; s < model.stories.size(); ++s) {
        const StoryModel& story = model.stories[s];
        const std::string which = "story " + std::to_string(s + 1);
        if (story.gravity_load != 0) return which + " has a gravity load";
        int count[5] = {0, 0, 0, 0, 0};
        for (const SpringModel& spring : story.springs) {
            if (spring.rule == SpringRule::elastic || spring.rule == SpringRule::imk)
                return which + " has an " + spring_rule_name(spring.rule) + " spring";
            // Each element block has one entry per story, so a second spring of a rule has no
            // place.
            if (++count[static_cast<int>(spring.rule)] > 1)
                return which + " has two " + spring_rule_name(spring.rule) + " springs";
        }
    }
    return "";
}

// Fills the deck and blocks as read_deck would, into storage the caller has zeroed, since flags
// are only switched on. Elastic and imk springs are passed over and a second spring of a rule
// overwrites the first, so callers must rule these out beforehand, as building_from_model does.
void deck_from_model(const BuildingModel& model, Deck& deck, Elements& el) {
    const int n = static_cast<int>(model.stories.size());
    deck.n = n;
    // A deck with another nonzero idamp comes back as 1 after a round trip; the meaning is the
    // same.
    deck.idamp = model.damping_matrix ? 1 : 0;
    if (model.damping_matrix) {
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j)
                deck.xc[idx(i, j, nmax)] = model.damping[static_cast<std::size_t>((i - 1) * n + (j - 1))];
    } else {
        deck.h = model.damping_ratio;
    }
    for (int j = 1; j <= n; ++j) {
        const int s = j - 1;
        const StoryModel& story = model.stories[static_cast<std::size_t>(s)];
        deck.xm[idx(j, j, nmax)] = story.mass;
        for (const SpringModel& spring : story.springs) {
            if (spring.rule == SpringRule::bilinear) {
                el.cbilin.flag[s] = 1;
                el.cbilin.k1[s] = spring.k1;
                el.cbilin.k2[s] = spring.k2;
                el.cbilin.dy[s] = spring.dy;
            } else if (spring.rule == SpringRule::slip) {
                el.cslip.flag[s] = 1;
                el.cslip.k1[s] = spring.k1;
                el.cslip.k2[s] = spring.k2;
                el.cslip.dy[s] = spring.dy;
            } else if (spring.rule == SpringRule::trilinear) {
                el.cdtri.flag[s] = 1;
                el.cdtri.k1[s] = spring.k1;
                el.cdtri.k2[s] = spring.k2;
                el.cdtri.k3[s] = spring.k3;
                el.cdtri.dc[s] = spring.dc;
                el.cdtri.dy[s] = spring.dy;
            }
        }
        // As the deck reader leaves them: the extremes start at the yield drifts.
        el.cslip.dmax[s] = el.cslip.dy[s];
        el.cslip.dmin[s] = -el.cslip.dy[s];
        el.cdtri.dmax[s] = el.cdtri.dy[s];
        el.cdtri.dmin[s] = -el.cdtri.dy[s];
    }
}

}  // namespace shearsim
