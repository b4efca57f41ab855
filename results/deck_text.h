// A structure deck written back in the classic free format, so that a deck
// built in memory can be saved and read by every command.
#pragma once

#include <string>

#include "model/deck.h"
#include "story/story.h"

namespace shearsim {

// The classic text of a deck: the title line, n, the masses on one line,
// the damping switch with the ratio or the matrix (one row per line), and the
// seventeen lines of every story. Numbers are written in the shortest form
// that reads back to the same double, so reading the text gives back every
// value of `deck` and `el` that the reader sets (a value that is not finite
// is written as NaN or Infinity, which the reader refuses).
//
//   deck   n, the diagonal of xm, idamp, and h or the leading block of xc
//   el     entries 1..n of every element block: flag, k1, k2, (k3, dc,) dy
//   title  the first line; a line end in it is written as a blank
std::string deck_text(const Deck& deck, const Elements& el, const std::string& title);

}  // namespace shearsim
