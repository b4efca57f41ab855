// Fuzz target of the number reader: any bytes, read as one value of
// "input.txt". What is read must be the correctly rounded double that the C
// library's strtod gives for the same token (with e for D), zero with its
// sign on an underflow; what is refused must be no number of that form, or
// one beyond the largest double.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text_input.h"
#include "fuzz/fuzz_checks.h"

namespace {

// What strtod makes of a token of the reader's number alphabet, when it
// takes the whole token.
struct LibraryValue {
    bool number = false;
    bool overflow = false;
    double value = 0.0;
};

LibraryValue library_value(std::string token) {
    LibraryValue result;
    if (token.empty() || token.find_first_not_of("0123456789.+-eEdD") != std::string::npos) return result;
    for (char& c : token)
        if (c == 'D' || c == 'd') c = 'e';
    char* end = nullptr;
    errno = 0;
    result.value = std::strtod(token.c_str(), &end);
    result.number = end == token.c_str() + token.size();
    result.overflow = errno == ERANGE && std::isinf(result.value);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace shearsim;

    // 1. One read of one value, as the deck and the record make them.
    TextInput in;
    load_text_input(in, "input.txt", std::string(reinterpret_cast<const char*>(data), size));
    double value = 0.0;
    bool read = true;
    try {
        value = read_double(in, {"x"});
    } catch (const RunStopped& stop) {
        fuzz::check_stop(stop, "input.txt");
        read = false;
    }

    // 2. The token that the read took: the first one, after blanks and line ends.
    const std::size_t start = in.text.find_first_not_of(" \t\n");
    const std::size_t end = in.text.find_first_of(" \t,\n", start);
    const std::string token = start == std::string::npos ? "" : in.text.substr(start, end - start);
    const LibraryValue expected = library_value(token);

    // 3. The same value, bit for bit, or a refusal of what is no number.
    if (read) {
        fuzz::require(expected.number && !expected.overflow, "only a number in range is read");
        fuzz::require(std::memcmp(&value, &expected.value, sizeof value) == 0, "a number is correctly rounded");
    } else {
        fuzz::require(!expected.number || expected.overflow, "every number in range is read");
    }
    return 0;
}
