/*
 * Runs the Base64 encoder and decoder over tables of cases: one test goes both ways, the other
 * pins the exact refusal text for input that is not canonical.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::util {
namespace {

TEST(Base64, EncodesWithPadding) {
    static const struct {
        std::string input;
        const char* expected;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"foobar", "Zm9vYmFy"}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFF\xFE", "//4="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(base64_encode(c.input), c.expected);
        const auto decoded = base64_decode(c.expected);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.input);
    }
}

TEST(Base64, RefusesNonCanonicalInput) {
    // Symbols are reported as decimal byte values (61 is '=') with zero-based offsets. In "Zh=="
    // the 'h' stands for 33, binary 100001, but one output byte uses only its top two bits, so the
    // nonzero low four are refused; 'g', 32, would pass. "!m9v\n" reports its last byte, not the
    // '!', because a length of 4n+1 is judged by the trailing symbol first.
    static const struct {
        const char* input;
        const char* error;
    } cases[] = {
        {"Zg", "Invalid padding"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Z", "Invalid input length: 1"},
        {"Zg=", "Invalid padding"},
        {"Zm9vZg=", "Invalid padding"},
        {"Z===", "Invalid symbol 61, offset 1."},
        {"=", "Invalid symbol 61, offset 0."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"!m9vZ\n", "Invalid symbol 33, offset 0."},
        {"!m9v\n", "Invalid symbol 10, offset 4."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm-v", "Invalid symbol 45, offset 2."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto decoded = base64_decode(c.input);
        // Must hold before error() is read.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, c.error);
    }
}

}  // namespace
}  // namespace prv::util
