// Fuzz entry: any bytes read as a record whose format is told from its content,
// and the spectrum of what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/shearsim.h"
#include "fuzz/fuzz_checks.h"
#include "records/ground_motion.h"
#include "records/spectrum.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shearsim::RecordOptions options;
    options.format = shearsim::RecordFormat::automatic;
    // The first byte says whether units and an interval come with the file,
    // and whether the Python module reads it.
    if (size > 0 && (data[0] & 2)) options.units = shearsim::AccelerationUnit::g;
    if (size > 0 && (data[0] & 1)) options.dt = 0.01;
    if (size > 0 && (data[0] & 4)) options.caller = shearsim::Caller::python;
    try {
        shearsim::GroundMotion record =
            shearsim::parse_ground_motion("fuzz", std::string(reinterpret_cast<const char*>(data), size), options);
        // The spectrum of whatever was read, kept short.
        if (record.values.size() <= 2000) {
            const double periods[] = {0.0, 0.05, 1.0};
            shearsim::response_spectrum(record, periods);
        }
    } catch (const shearsim::RunStopped& stop) {
        // A message to a Python caller names keywords, never a flag; a
        // message may quote the file, so only when the file holds no "--".
        const std::string_view input(reinterpret_cast<const char*>(data), size);
        if (options.caller == shearsim::Caller::python && input.find("--") == std::string_view::npos &&
            stop.message.find("with --") != std::string::npos)
            std::abort();
        shearsim::fuzz::check_stop(stop, "fuzz");
    }
    return 0;
}
