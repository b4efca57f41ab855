// Fuzz entry: any bytes read as a record in the at2 format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/shearsim.h"
#include "fuzz/fuzz_checks.h"
#include "records/ground_motion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shearsim::RecordOptions options;
    options.format = shearsim::RecordFormat::at2;
    options.dt = std::nullopt;
    try {
        shearsim::parse_ground_motion("fuzz", std::string(reinterpret_cast<const char*>(data), size), options);
    } catch (const shearsim::RunStopped& stop) {
        shearsim::fuzz::check_stop(stop, "fuzz");
    }
    return 0;
}
