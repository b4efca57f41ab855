#include "driver/run.h"

#include <cstdio>
#include <memory>

#include "driver/analysis.h"
#include "driver/deck.h"
#include "driver/record.h"
#include "driver/results.h"
#include "driver/text_input.h"

namespace shearsim {

int run(const std::atomic<int>* interrupt) {
    TextInput input;
    TextInput wave;
    ResultsFile out;
    // Zero at the start, as the run requires; far too large for the stack.
    auto analysis = std::make_unique<Analysis>();
    Analysis& a = *analysis;
    a.interrupt = interrupt;
    ResultsLineWriter lines(out);
    a.observers.push_back(&lines);

    int status = 0;
    try {
        // Both inputs must exist before "output.csv" is created or emptied.
        open_text_input(input, "input.txt");
        open_text_input(wave, "wave.txt");
        open_results(out, "output.csv");
        read_deck(input, a.s.deck, a.el);
        read_record(wave, a.s.record);
        const std::string report = start_analysis(a);
        std::fputs(report.c_str(), stderr);
        run_steps(a);
    } catch (const RunStopped& stop) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        status = stop.status;
    }
    // Every completed results line reaches the disk, whatever ended the run.
    try {
        close_results(out);
    } catch (const RunStopped& stop) {
        std::fprintf(stderr, "%s\n", stop.message.c_str());
        if (status == 0) status = stop.status;
    }
    return status;
}

}  // namespace shearsim
