// Fuzz entry: any bytes read as a campaign plan (the text alone; no file is
// opened and no glob expanded).
#include <cstddef>
#include <cstdint>
#include <string>

#include "campaign/plan.h"
#include "common/shearsim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        shearsim::parse_plan(std::string(reinterpret_cast<const char*>(data), size), "fuzz.toml");
    } catch (const shearsim::RunStopped&) {
    }
    return 0;
}
