// SHA-256 of a file's bytes, to record exactly which inputs a run used.
#pragma once

#include <string>
#include <string_view>

namespace shearsim {

// The digest of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace shearsim
