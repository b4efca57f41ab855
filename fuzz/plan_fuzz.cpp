// Fuzz entry: any bytes read as a campaign plan (the text alone; no file is
// opened and no glob expanded), once with the lines of its messages and once
// without, as a plan made by a program is read: the same fault either way,
// only the line left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "campaign/plan.h"
#include "common/shearsim.h"

namespace {

// The message of the fault that reading `text` ends in; empty when none.
std::string fault(const std::string& text, bool lines) {
    try {
        shearsim::parse_plan(text, "fuzz.toml", lines);
    } catch (const shearsim::RunStopped& stop) {
        return stop.message;
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string with_lines = fault(text, true);
    const std::string without = fault(text, false);
    // "fuzz.toml:LINE: what" and "fuzz.toml: what", the same what.
    const std::string prefix = "fuzz.toml:";
    if (with_lines.empty() != without.empty()) std::abort();
    if (!with_lines.empty()) {
        if (with_lines.rfind(prefix, 0) != 0 || without.rfind("fuzz.toml: ", 0) != 0) std::abort();
        const std::size_t what = with_lines.find(": ", prefix.size());
        if (what == std::string::npos || with_lines.substr(what + 2) != without.substr(prefix.size() + 1)) std::abort();
    }
    return 0;
}
