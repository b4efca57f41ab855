// The forms of the damping matrix, and how options, plans and model files
// name them.
#pragma once

#include <string>

#include "model/deck.h"

namespace shearsim {

// How the damping matrix is formed.
enum class DampingForm {
    deck,      // as the deck gives it: its matrix, or C = 2h/w1 K_t of the committed tangent structure
    initial,   // C = 2h/w1 K0 of the initial structure, constant
    tangent,   // C = 2h/w1 K_t: w1 of the initial structure, K_t the committed tangent
    rayleigh,  // C = a0 M + a1 K0, the ratio h at two periods
};

struct DampingChoice {
    DampingForm form = DampingForm::deck;
    double ta = 0;  // rayleigh: the two periods, s; ta 0 stands for T1
    double tb = 0;
};

// Whether the damping of this choice follows the tangent structure.
bool damping_follows_tangents(const DampingChoice& choice, const Deck& deck);

// Reads a damping form as options and plans write it: deck, initial,
// tangent, or rayleigh:TA,TB (periods in s, either may be T1); false when
// the text is none of them.
bool parse_damping_form(const std::string& text, DampingChoice& choice);

// The name of a damping form as summaries and messages write it.
std::string damping_name(const DampingChoice& choice, const Deck& deck);

}  // namespace shearsim
