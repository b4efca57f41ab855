#include "driver/run.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "driver/analysis.h"
#include "driver/background_observer.h"
#include "model/deck.h"
#include "driver/record.h"
#include "driver/results.h"
#include "common/text_input.h"
#include "integrators/classic.h"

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
    // The product formats and writes the lines on a second thread; the
    // reference writes them in the loop.
    std::optional<BackgroundObserver> background;

    std::optional<RunStopped> stopped;
    try {
        // Both inputs must exist before "output.csv" is created or emptied.
        open_text_input(input, "input.txt");
        open_text_input(wave, "wave.txt");
        open_results(out, "output.csv");
        read_deck(input, a.s.deck, a.el);
        read_record(wave, a.s.record);
        const std::string report = start_analysis(a);
        std::fputs(report.c_str(), stderr);
        if constexpr (plain_method) {
            a.observers.push_back(&lines);
        } else {
            background.emplace(lines, a.s.deck.n);
            a.observers.push_back(&*background);
        }
        run_steps(a);
    } catch (const RunStopped& stop) {
        stopped = stop;
    }
    // A failed write of a line ends the run where the loop handed that line
    // over, before anything the loop met after it.
    if (background) {
        if (std::optional<RunStopped> failed = background->finish()) stopped = failed;
    }
    int status = 0;
    if (stopped) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", stopped->message.c_str());
        status = stopped->status;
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
