// The structure deck "input.txt": the building it describes, and its reader.
#pragma once

#include <string>
#include <vector>

#include "common/shearsim.h"
#include "common/text_input.h"
#include "story/story.h"

namespace shearsim {

// The structure deck "input.txt". Matrices are nmax x nmax, column by column.
struct Deck {
    int n;                   // number of stories, 1..nmax
    double xm[nmax * nmax];  // mass matrix: story masses on the diagonal, 0 elsewhere
    int idamp;               // 0: damping ratio h; otherwise the full matrix xc
    double h;                // damping ratio of the first mode (idamp 0)
    double xc[nmax * nmax];  // damping matrix: from the deck (idamp not 0), else rebuilt every step
};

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
