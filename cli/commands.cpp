#include "cli/commands.h"

#include "driver/interrupt.h"
#include "driver/run.h"

namespace shearsim {

int main_command(int argc, char** /*argv*/) {
    const std::atomic<int>* interrupt = catch_interrupts();
    if (argc <= 1) return run(interrupt);
    return 2;
}

}  // namespace shearsim
