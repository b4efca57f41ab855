/*
 * Turns a damping option's text into a DampingChoice, then derives from it whether damping follows
 * the tangents and a short name for output; both consult deck.idamp only when the form is deck.
 */
#include "model/damping_form.h"

#include <cmath>
#include <exception>

namespace shearsim {

// The damping form: initial, tangent, rayleigh:TA,TB (TA or TB may be T1),
// or "deck" for what the deck gives.
bool parse_damping_form(const std::string& text, DampingChoice& choice) {
    if (text == "deck" || text == "initial" || text == "tangent") {
        choice.form = text == "deck" ? DampingForm::deck : text == "initial" ? DampingForm::initial : DampingForm::tangent;
        return true;
    }
    const std::string prefix = "rayleigh:";
    if (text.rfind(prefix, 0) != 0) return false;
    const std::string periods = text.substr(prefix.size());
    // Splits at the first comma, so in "0.5,0.2,0.1" the second item is "0.2,0.1", which the
    // full-length test below rejects.
    const std::size_t comma = periods.find(',');
    if (comma == std::string::npos) return false;
    auto period = [](const std::string& item, double& value) {
        if (item == "T1" || item == "t1") {
            // Zero marks T1; it cannot clash with a typed period, which must be positive.
            value = 0;
            return true;
        }
        // stod throws on text without a number or out of range; both count as a failed parse.
        try {
            std::size_t used = 0;
            value = std::stod(item, &used);
            return used == item.size() && value > 0 && std::isfinite(value);
        } catch (const std::exception&) {
            return false;
        }
    };
    choice.form = DampingForm::rayleigh;
    // Equal periods fail, "T1,T1" included (0 and 0). After false, choice may be partly
    // overwritten.
    return period(periods.substr(0, comma), choice.ta) && period(periods.substr(comma + 1), choice.tb) &&
           !(choice.ta == choice.tb);
}

bool damping_follows_tangents(const DampingChoice& choice, const Deck& deck) {
    // Under the deck form, idamp 0 is the case damping_name calls "ratio".
    return choice.form == DampingForm::tangent || (choice.form == DampingForm::deck && deck.idamp == 0);
}

std::string damping_name(const DampingChoice& choice, const Deck& deck) {
    switch (choice.form) {
        case DampingForm::deck:
            return deck.idamp == 0 ? "ratio" : "matrix";
        case DampingForm::initial:
            return "initial";
        case DampingForm::tangent:
            return "tangent";
        case DampingForm::rayleigh:
            return "rayleigh";
    }
    return "ratio";
}

}  // namespace shearsim
