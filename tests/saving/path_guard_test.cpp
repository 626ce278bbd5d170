/*
 * Checks the limit on path length, which is 240 UTF-16 units inclusive, by testing paths on both
 * sides of it. The paths are UTF-8 strings, so the table mixes characters whose byte count and
 * unit count differ. A second test compares the whole refusal message, including how a path with
 * invalid bytes is shown.
 */
#include "saving/path_guard.h"

#include <string>

#include <gtest/gtest.h>

namespace prv::saving {
namespace {

std::string refusal(std::size_t units, const std::string& path) {
    return "Path is too long (" + std::to_string(units) + "): '" + path +
           "'. Move your files closer to the root drive (e.g. C:\\Images) and try again.";
}

// The fill constructor of std::string repeats a single char, so a character of several bytes needs
// this loop.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(PathGuard, CountsUtf16Units) {
    // U+1F600 takes two UTF-16 units (four UTF-8 bytes); U+00E9 takes one
    // (two bytes), so byte length and unit count differ in both directions.
    const std::string astral = "\xF0\x9F\x98\x80";
    const std::string accented = "\xC3\xA9";
    // Worked example: a slash, 237 letters and one astral character make 1 + 237 + 2 = 240 units
    // and pass, although they take 242 bytes. With 39 accented letters, 1 + 200 + 39 is again 240
    // units, in 279 bytes.
    static const struct {
        const char* name;
        std::string path;
        std::size_t refused_units;  // 0: accepted
    } cases[] = {
        {"empty", "", 0},
        {"240 ASCII units", "/" + std::string(239, 'a'), 0},
        {"241 ASCII units", "/" + std::string(240, 'a'), 241},
        {"astral character counts twice: 240", "/" + std::string(237, 'a') + astral, 0},
        {"astral character counts twice: 241", "/" + std::string(238, 'a') + astral, 241},
        {"two-byte characters count once each: 240", "/" + std::string(200, 'a') + repeat(accented, 39), 0},
        {"two-byte characters count once each: 241", "/" + std::string(200, 'a') + repeat(accented, 40), 241},
        {"invalid byte counts as one replacement character", "/" + std::string(239, 'a') + "\xFF", 241},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = check_path_length(c.path);
        if (c.refused_units == 0) {
            EXPECT_TRUE(outcome.has_value());
        } else {
            ASSERT_FALSE(outcome.has_value());
            // The text before the number is 18 characters; three digits and the closing bracket
            // make 22.
            EXPECT_EQ(outcome.error().message.substr(0, 22), "Path is too long (" + std::to_string(c.refused_units) + ")");
        }
    }
}

TEST(PathGuard, RefusalText) {
    const std::string path = "/" + std::string(240, 'b');
    const auto outcome = check_path_length(path);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().message, refusal(241, path));
    // The path shows as text: an invalid byte appears as U+FFFD.
    const std::string broken = "/" + std::string(240, 'c') + "\xFF";
    // The invalid byte counts as one unit, 1 + 240 + 1 = 242, but is shown as the three bytes of
    // U+FFFD.
    const auto shown = check_path_length(broken);
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error().message, refusal(242, "/" + std::string(240, 'c') + "\xEF\xBF\xBD"));
}

}  // namespace
}  // namespace prv::saving
