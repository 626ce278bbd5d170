// Text rules, debug quoting and the strict JSON parser share one decoder, so
// they must agree on which bytes are well-formed UTF-8.

#include <string>

#include <gtest/gtest.h>

#include "util/debug_quote.h"
#include "util/detail/utf8.h"
#include "util/json.h"
#include "util/text.h"

namespace prv::util {
namespace {

// Each byte string goes to the decoder directly, then through validation, the JSON parser and
// debug quoting, and the four must give the same verdict. Each well-formed case is exactly one
// sequence, so a verdict on the first sequence holds for the whole string.
TEST(Utf8, DecoderAndItsUsersAgree) {
    static const struct {
        const char* name;
        std::string bytes;
        std::size_t length;      // of the first sequence; 0 when ill-formed
        char32_t code_point;     // when well-formed
        // Counts the bytes that still form a possible start: E2 82 gives 2, but E0 80 gives 1,
        // because 80 after E0 would be overlong.
        std::size_t bad_length;  // when ill-formed
    } cases[] = {
        {"ASCII", "a", 1, U'a', 0},
        {"two bytes", "\xC3\xA9", 2, U'\u00E9', 0},
        {"three bytes", "\xE2\x82\xAC", 3, U'\u20AC', 0},
        {"four bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600', 0},
        {"highest code point", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', 0},
        {"lone continuation", "\x80", 0, 0, 1},
        {"overlong two-byte", "\xC0\xAF", 0, 0, 1},
        {"overlong three-byte", "\xE0\x80\xAF", 0, 0, 1},
        {"overlong four-byte", "\xF0\x80\x80\xAF", 0, 0, 1},
        {"surrogate", "\xED\xA0\x80", 0, 0, 1},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1},
        {"truncated three-byte", "\xE2\x82", 0, 0, 2},
        {"broken four-byte", "\xF0\x9F\x98" "a", 0, 0, 3},
        {"invalid lead", "\xFF", 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = detail::decode_utf8(c.bytes, 0, cp, bad);
        EXPECT_EQ(len, c.length);
        if (c.length != 0) {
            EXPECT_EQ(cp, c.code_point);
        } else {
            EXPECT_EQ(bad, c.bad_length);
        }
        const bool well_formed = c.length != 0;
        EXPECT_EQ(is_valid_utf8(c.bytes), well_formed);
        // Quotes turn the bytes into a JSON string, so a case must not contain a quote, backslash
        // or control character, which would fail or change meaning for other reasons.
        EXPECT_EQ(json::check_syntax("\"" + c.bytes + "\"").has_value(), well_formed);
        // Debug quoting shows undecodable bytes as `\x` escapes, so finding one means it judged
        // the text ill-formed.
        EXPECT_EQ(debug_quote(c.bytes).find("\\x") == std::string::npos, well_formed);
    }
}

}  // namespace
}  // namespace prv::util
