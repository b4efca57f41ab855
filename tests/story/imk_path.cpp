// Walks an `imk` spring along a drift path for the Python reference test.
//
// Standard input: lines "key value" naming the parameters, a line "path",
// then one drift per line: the path's corners. Each straight piece between
// corners is taken in PIECES trials, each committed (the first argument,
// default 1). Standard output: one line per corner, "drift shear tangent
// energy ku", with every digit. Status 1 for a bad parameter set or input.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "story/imk.h"

int main(int argc, char** argv) {
    using namespace shearsim;
    const int pieces = argc > 1 ? std::atoi(argv[1]) : 1;
    if (pieces < 1) {
        std::cerr << "imk_path: PIECES must be a positive whole number\n";
        return 1;
    }
    ImkParameters p;
    std::string line;
    while (std::getline(std::cin, line) && line != "path") {
        std::istringstream in(line);
        std::string key;
        double value;
        if (!(in >> key >> value) || !imk_set(p, key, value)) {
            std::cerr << "imk_path: bad parameter line: " << line << "\n";
            return 1;
        }
    }
    if (const std::string bad = imk_check(p); !bad.empty()) {
        std::cerr << "imk_path: " << bad << "\n";
        return 1;
    }
    ImkState st = imk_at_rest(p);
    double d;
    while (std::cin >> d) {
        const double from = st.drift;
        for (int k = 1; k <= pieces; ++k) {
            const double to = k == pieces ? d : from + (d - from) * k / pieces;
            st = imk_trial(p, st, to).state;
        }
        std::printf("%.17g %.17g %.17g %.17g %.17g\n", st.drift, st.shear, st.tangent, st.energy, st.ku);
    }
    return 0;
}
