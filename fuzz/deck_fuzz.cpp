// Fuzz target of the deck reader: any bytes, read as the run reads
// "input.txt" and as the commands read a deck, with its checks. Each read
// fills the deck or stops as an input error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "model/deck.h"
#include "fuzz/fuzz_checks.h"
#include "story/story.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shearsim;

    // 1. The deck, as the run would read it.
    Deck deck{};
    Elements el{};
    TextInput in;
    load_text_input(in, "input.txt", std::string(reinterpret_cast<const char*>(data), size));
    try {
        read_deck(in, deck, el);
    } catch (const RunStopped& stop) {
        fuzz::check_stop(stop, "input.txt");
        return 0;
    }

    // 2. What a read deck holds.
    fuzz::require(deck.n >= 1 && deck.n <= nmax, "n is within 1..nmax");
    for (int j = 1; j <= deck.n; ++j)
        fuzz::require(std::isfinite(deck.xm[idx(j, j, nmax)]), "every mass is a finite number");

    // 3. The same deck read as the commands read it: refused as an input
    //    error, or the same values, each mass positive, each flag 0 or 1,
    //    no element switched on with a negative k1, and every warning one
    //    short printable line naming the file.
    Deck checked_deck{};
    Elements checked_el{};
    TextInput again;
    load_text_input(again, "input.txt", std::string(reinterpret_cast<const char*>(data), size));
    DeckChecks checks;
    try {
        read_deck(again, checked_deck, checked_el, &checks);
    } catch (const RunStopped& stop) {
        fuzz::check_stop(stop, "input.txt");
        return 0;
    }
    for (int j = 1; j <= deck.n; ++j)
        fuzz::require(checked_deck.xm[idx(j, j, nmax)] > 0, "a checked deck's masses are positive");
    for (int s = 0; s < deck.n; ++s) {
        const int flags[] = {checked_el.cbilin.flag[s], checked_el.cslip.flag[s], checked_el.cdtri.flag[s]};
        const double k1s[] = {checked_el.cbilin.k1[s], checked_el.cslip.k1[s], checked_el.cdtri.k1[s]};
        for (int e = 0; e < 3; ++e) {
            fuzz::require(flags[e] == 0 || flags[e] == 1, "a checked deck's flags are 0 or 1");
            fuzz::require(flags[e] == 0 || !(k1s[e] < 0), "no element of a checked deck is on with a negative k1");
        }
    }
    fuzz::require(std::memcmp(&checked_deck, &deck, sizeof deck) == 0 && std::memcmp(&checked_el, &el, sizeof el) == 0,
                  "a checked read reads the same deck");
    for (const std::string& warning : checks.warnings) {
        fuzz::require(warning.starts_with("input.txt:"), "a warning begins with the file's name");
        fuzz::require(warning.size() < 400, "a warning is short");
        for (char c : warning) fuzz::require(c >= 0x20 && c < 0x7f, "a warning is printable ASCII");
    }
    return 0;
}
