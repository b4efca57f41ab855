// Fuzz target of the deck reader: any bytes, read as the run reads
// "input.txt". The read fills the deck or stops as an input error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/deck.h"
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
    return 0;
}
