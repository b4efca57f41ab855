// Text forms of numbers, and the digest that names a run's inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "results/sha256.h"
#include "results/value_text.h"

namespace shearsim {
namespace {

// Checks seven_digits against the C library's %.7g, shortest by reading its text back, and
// sha256_hex against fixed digests. printf_seven supplies the expected text for finite values
// only; NaN and the infinities have their own spellings and test. The tests share no state.
std::string printf_seven(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.7g", v);
    return text;
}

TEST(SevenDigits, AgreesWithPrintfOnEveryKindOfValue) {
    // 9999999.5 is an exact tie that rounds up to 10000000, one digit too many for seven, so the
    // text switches to 1e+07.
    const double fixed[] = {0.0, -0.0, 1.5, -1234.5, 0.01, 1e-4, 9.9999995e-5, 1.234567e-5, 9999999.5,
                            1e6, 1e7, 123456.75, 0.00012345675, 1e100, -1e-100, 2.5e-310, 1e308};
    for (double v : fixed) EXPECT_EQ(seven_digits(v), printf_seven(v)) << v;

    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    // With a mantissa below 10 in size, products stay finite at the top and reach subnormals at
    // the bottom.
    std::uniform_int_distribution<int> exponent(-320, 300);
    for (int k = 0; k < 200000; ++k) {
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        ASSERT_EQ(seven_digits(v), printf_seven(v)) << v;
    }
}

TEST(SevenDigits, NamesValuesThatAreNotNumbers) {
    EXPECT_EQ(seven_digits(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(seven_digits(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(seven_digits(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(Shortest, ReadsBackExactly) {
    for (double v : {0.1, 1.0 / 3, 2.5e-310, 1e308, -7.0}) EXPECT_EQ(std::strtod(shortest(v).c_str(), nullptr), v);
    // Reading back alone would also accept 0.10000000000000001.
    EXPECT_EQ(shortest(0.1), "0.1");
}

TEST(Sha256, KnownDigests) {
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The failure message gives the length, since one text is a million characters.
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.text), c.digest) << c.text.size();
    // Lengths around the block boundaries.
    EXPECT_NE(sha256_hex(std::string(55, 'x')), sha256_hex(std::string(56, 'x')));
    // 64 bytes fill a block exactly, so the padding and length need a second one.
    EXPECT_EQ(sha256_hex(std::string(64, 'a')), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

}  // namespace
}  // namespace shearsim
