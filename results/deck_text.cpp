/*
 * Builds the whole deck as one string, line by line, in a fixed order: title, story count, masses,
 * damping, then the blocks of each story. The deck supplies the masses and the damping, the
 * element blocks supply the story properties, and both are only read. Flags and counts go through
 * std::to_string, real values through shortest().
 */
#include "results/deck_text.h"

#include "results/value_text.h"

namespace shearsim {

namespace {

void add_line(std::string& text, const std::string& line) {
    text += line;
    text += '\n';
}

}  // namespace

std::string deck_text(const Deck& deck, const Elements& el, const std::string& title) {
    const int n = deck.n;
    std::string text;
    std::string first = title;
    // A line end left in the title would add a line and shift everything after it, starting with
    // n.
    for (char& c : first)
        if (c == '\n' || c == '\r') c = ' ';
    add_line(text, first);
    add_line(text, std::to_string(n));

    // Masses, story 1 first, on one line.
    add_line(text, "masses (story 1 first)");
    std::string masses;
    for (int j = 1; j <= n; ++j) masses += (j > 1 ? " " : "") + shortest(deck.xm[idx(j, j, nmax)]);
    add_line(text, masses);

    // Damping: the ratio, or the matrix row by row.
    add_line(text, "damping: 0 and the ratio of the first mode, or 1 and the damping matrix row by row");
    add_line(text, std::to_string(deck.idamp));
    // Any switch other than 0 writes the matrix: with n = 2, two lines of two numbers.
    if (deck.idamp == 0) {
        add_line(text, shortest(deck.h));
    } else {
        for (int i = 1; i <= n; ++i) {
            std::string row;
            for (int j = 1; j <= n; ++j) row += (j > 1 ? " " : "") + shortest(deck.xc[idx(i, j, nmax)]);
            add_line(text, row);
        }
    }

    // The three element blocks of every story.
    for (int j = 1; j <= n; ++j) {
        // The blocks are indexed from 0, the captions from 1. A story adds 5 + 5 + 7 = 17 lines,
        // captions included, even when its flags are off.
        const int s = j - 1;
        const std::string story = "story " + std::to_string(j);
        add_line(text, story + " bilinear: flag, k1, k2, dy");
        add_line(text, std::to_string(el.cbilin.flag[s]));
        for (double value : {el.cbilin.k1[s], el.cbilin.k2[s], el.cbilin.dy[s]}) add_line(text, shortest(value));
        add_line(text, story + " slip: flag, k1, k2, dy");
        add_line(text, std::to_string(el.cslip.flag[s]));
        for (double value : {el.cslip.k1[s], el.cslip.k2[s], el.cslip.dy[s]}) add_line(text, shortest(value));
        add_line(text, story + " trilinear: flag, k1, k2, k3, dc, dy");
        add_line(text, std::to_string(el.cdtri.flag[s]));
        for (double value : {el.cdtri.k1[s], el.cdtri.k2[s], el.cdtri.k3[s], el.cdtri.dc[s], el.cdtri.dy[s]})
            add_line(text, shortest(value));
    }
    return text;
}

}  // namespace shearsim
