#include "driver/deck.h"

#include <string>


namespace shearsim {

namespace {

// The seventeen lines of story j: three element blocks, each a heading line
// and then one value per read.
void read_story(TextInput& in, Elements& el, int j) {
    const int s = j - 1;
    BilinearBlock& cbilin = el.cbilin;
    SlipBlock& cslip = el.cslip;
    TrilinearBlock& cdtri = el.cdtri;

    skip_line(in, {"bilinear heading of story", j});
    cbilin.flag[s] = read_integer(in, {"bilinear flag of story", j});
    cbilin.k1[s] = read_double(in, {"bilinear k1 of story", j});
    cbilin.k2[s] = read_double(in, {"bilinear k2 of story", j});
    cbilin.dy[s] = read_double(in, {"bilinear dy of story", j});

    skip_line(in, {"slip heading of story", j});
    cslip.flag[s] = read_integer(in, {"slip flag of story", j});
    cslip.k1[s] = read_double(in, {"slip k1 of story", j});
    cslip.k2[s] = read_double(in, {"slip k2 of story", j});
    cslip.dy[s] = read_double(in, {"slip dy of story", j});
    cslip.dmax[s] = cslip.dy[s];
    cslip.dmin[s] = -cslip.dy[s];

    skip_line(in, {"trilinear heading of story", j});
    cdtri.flag[s] = read_integer(in, {"trilinear flag of story", j});
    cdtri.k1[s] = read_double(in, {"trilinear k1 of story", j});
    cdtri.k2[s] = read_double(in, {"trilinear k2 of story", j});
    cdtri.k3[s] = read_double(in, {"trilinear k3 of story", j});
    cdtri.dc[s] = read_double(in, {"trilinear dc of story", j});
    cdtri.dy[s] = read_double(in, {"trilinear dy of story", j});
    cdtri.dmax[s] = cdtri.dy[s];
    cdtri.dmin[s] = -cdtri.dy[s];
}

}  // namespace

void read_deck(TextInput& in, Deck& deck, Elements& el) {
    // 1. Title and number of stories; every array below holds nmax stories.
    skip_line(in, {"title line"});
    deck.n = read_integer(in, {"number of stories n"});
    const int n = deck.n;
    if (n < 1 || n > nmax)
        stop_at_line(in, "number of stories " + std::to_string(n) + " is outside 1 to " + std::to_string(nmax));

    // 2. Story masses, story 1 first, onto the diagonal of xm.
    skip_line(in, {"masses heading"});
    double masses[nmax];
    read_doubles(in, masses, n, "mass of story");
    for (int j = 1; j <= n; ++j) deck.xm[idx(j, j, nmax)] = masses[j - 1];

    // 3. Damping: a ratio for idamp 0, else the whole matrix row by row.
    skip_line(in, {"damping heading"});
    deck.idamp = read_integer(in, {"damping switch idamp"});
    if (deck.idamp == 0) {
        deck.h = read_double(in, {"damping ratio h"});
    } else {
        double rows[nmax * nmax];
        read_doubles(in, rows, n * n, "damping matrix xc", n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) deck.xc[idx(i, j, nmax)] = rows[(i - 1) * n + (j - 1)];
    }

    // 4. The element parameters of every story.
    for (int j = 1; j <= n; ++j) read_story(in, el, j);
}

}  // namespace shearsim
