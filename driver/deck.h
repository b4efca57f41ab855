// Reading of the structure deck "input.txt".
#pragma once

#include "driver/run_state.h"
#include "driver/text_input.h"
#include "story/story.h"

namespace shearsim {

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
// Every failure ends the run (RunStopped, status_input_error), also an n
// outside 1..nmax, right after n is read.
void read_deck(TextInput& in, Deck& deck, Elements& el);

}  // namespace shearsim
