/*
 * Checks the text helpers on raw bytes: UTF-8 repair and validation, percent decoding, UTF-16
 * length, trimming and case mapping. Each table pairs an input with its exact output, and many
 * inputs are ill-formed or non-ASCII because that is where the helpers could differ from simple
 * byte handling.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace prv::util {
namespace {

// Bytes that begin a valid sequence and are then cut short share one U+FFFD: E2 82 before `x`
// gives one. A byte that cannot continue what came before starts anew: A0 may not follow ED, so ED
// A0 80 gives three.
TEST(LossyUtf8, ReplacesEachMaximalIllFormedSubsequence) {
    static const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"ascii", "photo.jpg", "photo.jpg"},
        {"valid multibyte", "caf\xC3\xA9 \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xF0\x9F\x93\xB7"},
        {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"two invalid bytes give two", "\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"truncated three-byte sequence is one", "\xE2\x82" "x", "\xEF\xBF\xBDx"},
        {"truncated at end", "ab\xF0\x9F\x93", "ab\xEF\xBF\xBD"},
        {"overlong two-byte", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lossy_utf8(c.input), c.expected);
        // Text is valid exactly when the repair changes nothing, so one table serves both
        // functions.
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    }
}

// Decoding is a single pass. In `%2541` the `%25` becomes `%` and the following `41` is copied as
// it stands, giving `%41` and not `A`. An incomplete or non-hex escape is kept unchanged rather
// than refused.
TEST(PercentDecode, DecodesOnlyWellFormedEscapes) {
    static const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"plain", "a/b c", "a/b c"},
        {"escapes in either case", "%2f%2F%41", "//A"},
        {"escape at the very end", "x%41", "xA"},
        {"cut-short escape stays", "x%4", "x%4"},
        {"non-hex escape stays", "%zz%", "%zz%"},
        {"plus is not a space", "a+b", "a+b"},
        {"decoded bytes are not decoded again", "%2541", "%41"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percent_decode(c.input), c.expected);
    }
}

// A code point above U+FFFF takes two units, and an invalid byte counts as the single U+FFFD that
// would replace it, so `a\xFF` has length 2.
TEST(Utf16Length, CountsCodeUnits) {
    static const struct {
        const char* name;
        std::string input;
        std::size_t expected;
    } cases[] = {
        {"empty", "", 0},
        {"ascii", "abc", 3},
        {"two-byte", "\xC3\xA9", 1},
        {"astral needs a pair", "\xF0\x9F\x93\xB7", 2},
        {"invalid byte counts as one replacement", "a\xFF", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf16_length(c.input), c.expected);
    }
}

// White space follows the Unicode property, which includes U+0085 and U+2028 but not the zero
// width space U+200B. An invalid byte at either end stops the trimming, so the blanks inside it
// remain.
TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
    static const struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"ascii blanks", "  a b \t\n", "a b"},
        {"no-break space and ideographic space", "\xC2\xA0" "x" "\xE3\x80\x80", "x"},
        {"next line and line separator", "\xC2\x85" "x" "\xE2\x80\xA8", "x"},
        {"zero width space is not white space", "\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},
        {"all blank", " \xE2\x80\x83 ", ""},
        {"invalid bytes stay", "\xFF x \xFF", "\xFF x \xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trim_unicode_white_space(c.input), c.expected);
    }
    EXPECT_EQ(trim_start_unicode_white_space("  a  "), "a  ");
    EXPECT_EQ(trim_end_unicode_white_space("  a  "), "  a");
}

TEST(Casing, FullUnicodeAndAscii) {
    static const struct {
        const char* name;
        // Results can be longer than the input: the two bytes of U+0130 become three in lower
        // case, and sharp s becomes two letters. The literal is split before `e` because a hex
        // escape would otherwise take that letter as a digit.
        std::string input;
        std::string lower;
        std::string upper;
    } cases[] = {
        {"ascii", "WebP_Lossy", "webp_lossy", "WEBP_LOSSY"},
        {"sharp s grows", "stra\xC3\x9F" "e", "stra\xC3\x9F" "e", "STRASSE"},
        {"capital I with dot", "\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},
        {"greek", "\xCE\xA3\xCE\xB1", "\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_unicode_lower(c.input), c.lower);
        EXPECT_EQ(to_unicode_upper(c.input), c.upper);
    }
    // The ASCII variants leave the accented letter's bytes alone, which the full Unicode mapping
    // would change.
    EXPECT_EQ(to_ascii_lower("CHECKSUM \xC3\x89"), "checksum \xC3\x89");
    EXPECT_EQ(to_ascii_upper("jpg \xC3\xA9"), "JPG \xC3\xA9");
    EXPECT_TRUE(equals_ascii_case_insensitive("PNG", "png"));
    EXPECT_FALSE(equals_ascii_case_insensitive("PNG", "pngs"));
}

}  // namespace
}  // namespace prv::util
