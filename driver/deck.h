// Reading of the structure deck "input.txt".
#pragma once

#include <string>
#include <vector>

#include "driver/run_state.h"
#include "common/text_input.h"
#include "story/story.h"

namespace shearsim {

// What the product's commands check in a deck beyond the classic reads, which
// take every value as it stands.
//
//   warnings  out: one line "file:line: ..." for each value whose line goes on
//             with a further number that the read passes over (the most
//             likely cause being a decimal comma: 0,05 reads as 0)
struct DeckChecks {
    std::vector<std::string> warnings;
};

// Reads the deck from `in` into the deck and the element blocks of one analysis.
//
//   in     in: the deck file, opened; out: its reads past the last story block
//   deck   in: zeroed by the caller; out: n, the diagonal of xm, idamp, and h
//          (idamp 0) or the leading n x n block of xc (idamp not 0). Nothing
//          else is written.
//   el     in: zeroed by the caller; out: entries 1..n of the blocks cbilin,
//          cslip and cdtri, each field as read, with the slip and trilinear
//          dmax = dy and dmin = -dy
//
//   checks nullptr: the deck is taken as it stands, as the classic run takes
//          it. Given: a deck that cannot describe a building is refused
//          (RunStopped, status_input_error, naming the file, the line and the
//          value): a mass that is not positive, an element flag other than 0
//          (no element) and 1 (an element), an element switched on with a
//          negative k1; out: the warnings above
//
// Every failure ends the run (RunStopped, status_input_error), also an n
// outside 1..nmax, right after n is read.
void read_deck(TextInput& in, Deck& deck, Elements& el, DeckChecks* checks = nullptr);

}  // namespace shearsim
