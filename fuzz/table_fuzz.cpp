// Fuzz entry: any bytes read as a record in the table format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/shearsim.h"
#include "records/ground_motion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shearsim::RecordOptions options;
    options.format = shearsim::RecordFormat::table;
    options.units = shearsim::AccelerationUnit::g;
    // The first byte says whether an interval comes with the file.
    if (size > 0 && (data[0] & 1)) options.dt = 0.01;
    try {
        shearsim::parse_ground_motion("fuzz", std::string(reinterpret_cast<const char*>(data), size), options);
    } catch (const shearsim::RunStopped&) {
    }
    return 0;
}
