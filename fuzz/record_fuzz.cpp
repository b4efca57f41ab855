// Fuzz target of the record reader: any bytes, read as the run reads
// "wave.txt". The read fills the record or stops as an input error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/record.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shearsim;

    // 1. The record, as the run would read it.
    Record record;
    TextInput in;
    load_text_input(in, "wave.txt", std::string(reinterpret_cast<const char*>(data), size));
    try {
        read_record(in, record);
    } catch (const RunStopped& stop) {
        fuzz::check_stop(stop, "wave.txt");
        return 0;
    }

    // 2. What a read record holds.
    fuzz::require(record.npt >= 1 && record.npt <= lmax, "npt is within 1..lmax");
    fuzz::require(record.nstep == (record.npt - 1) * record.div + 1, "nstep follows from npt");
    fuzz::require(record.dt > 0.0 && std::isfinite(record.dt), "the interval is positive and finite");
    fuzz::require(record.acc[0] == 0.0, "the record starts at zero");
    for (int k = 1; k < record.npt; ++k) fuzz::require(std::isfinite(record.acc[k]), "every value is finite");
    return 0;
}
