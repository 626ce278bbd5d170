/*
 * Compares quoted text and quoted paths with their expected escapes, then the same two forms
 * wrapped in Some(...).
 */
#include <string>

#include <gtest/gtest.h>

#include "util/debug_quote.h"

namespace {

TEST(DebugQuote, EscapesLikeTheDebugForm) {
    // The input is a std::string so that the NUL row can give its length; a plain literal would
    // end at the NUL.
    static const struct {
        std::string input;
        const char* text;
        const char* path;
    } cases[] = {
        {"name.jpg", R"("name.jpg")", R"("name.jpg")"},
        {"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"\t\r\n", R"("\t\r\n")", R"("\t\r\n")"},
        {std::string("\0", 1), R"("\0")", R"("\0")"},
        {"\x7f\x01", R"("\u{7f}\u{1}")", R"("\u{7f}\u{1}")"},
        {"it's", R"("it's")", R"("it\'s")"},
        {"caf\xc3\xa9 \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xf0\x9f\x93\xb7\"", "\"caf\xc3\xa9 \xf0\x9f\x93\xb7\""},
        {"a\xc2\xa0z", R"("a\u{a0}z")", R"("a\u{a0}z")"},
        {"\xe2\x80\x8b", R"("\u{200b}")", R"("\u{200b}")"},
        {"e\xcc\x81", R"("e\u{301}")", R"("e\u{301}")"},
        {"bad\xff\xfe", R"("bad\xFF\xFE")", R"("bad\xFF\xFE")"},
        {"\xe2\x82", R"("\xE2\x82")", R"("\xE2\x82")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(prv::util::debug_quote(c.input), c.text);
        EXPECT_EQ(prv::util::debug_quote_path(c.input), c.path);
    }
}

TEST(DebugQuote, SomeForm) {
    EXPECT_EQ(prv::util::debug_some("photo.png"), R"(Some("photo.png"))");
    EXPECT_EQ(prv::util::debug_some_path("it's.png"), R"(Some("it\'s.png"))");
}

}  // namespace
