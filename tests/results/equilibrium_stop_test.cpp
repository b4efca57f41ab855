// A step the equilibrium integrator cannot bring to equilibrium, even
// halved, ends the analysis with status 3 and says where; the points before
// it stand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "integrators/equilibrium.h"
#include "driver/record.h"
#include "results/analysis_run.h"
#include "tests/driver/program.h"

namespace shearsim::testing {
namespace {

TEST(EquilibriumStop, AStepThatCannotConvergeStopsTheRunWithStatusThree) {
    // A yielding story needs a second iteration at its first yield; one
    // iteration and no halving cannot get there.
    const LoadedDeck deck = deck_from_text("deck", deck_text({40}, 0, {60}, {bilinear_story(20000, 2000, 0.002)}));
    auto a = std::make_unique<Analysis>();
    a->s.deck = *deck.deck;
    a->el = *deck.elements;
    Record& record = a->s.record;
    record.interval = 0.01;
    record.acc.assign(1, 0.0);
    for (int k = 1; k <= 300; ++k) record.acc.push_back(400 * std::sin(0.05 * k));
    derive_increments(record, 1);
    start_analysis(*a);

    EquilibriumSettings settings;
    settings.max_iterations = 1;
    settings.max_halvings = 0;
    EquilibriumReport report;
    try {
        run_equilibrium(*a, settings, report);
        FAIL() << "the run went through";
    } catch (const RunStopped& stop) {
        EXPECT_EQ(stop.status, status_numerical_failure);
        EXPECT_EQ(stop.cause, StopCause::convergence);
        EXPECT_NE(stop.message.find("the iterations did not converge in the step from time"), std::string::npos)
            << stop.message;
    }
    EXPECT_GT(a->points_done, 2);  // the elastic steps before the yield
    EXPECT_LT(a->points_done, record.nstep);

    // With the integrator's own limits the same analysis runs to its end.
    auto again = std::make_unique<Analysis>();
    again->s.deck = *deck.deck;
    again->el = *deck.elements;
    again->s.record = record;
    start_analysis(*again);
    EquilibriumReport full;
    run_equilibrium(*again, EquilibriumSettings{}, full);
    EXPECT_EQ(again->points_done, record.nstep);
    EXPECT_GT(full.iterations, record.nstep - 1);
}

}  // namespace
}  // namespace shearsim::testing
