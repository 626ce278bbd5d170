/*
 * Checks the text the JSON writing side produces, byte for byte. Number formatting and string
 * quoting are tested alone first, then Writer, which emits members in the order of the calls, and
 * to_compact, which emits a tree in key order. Writer places commas, line breaks and indentation
 * itself; the caller only has to pair each begin with its end and give a key before each value in
 * an object.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "util/json.h"

namespace json = prv::util::json;

namespace {

// Digits are the fewest that still identify the float, and a whole value keeps `.0` so that it
// reads back as floating. Plain notation holds for 1e12 and 0.000001, while 1e13 and 1e-7 already
// use an exponent, with a plus sign when positive. NaN and the infinities become null because JSON
// has no spelling for them.
TEST(JsonFloatFormat, ThirtyTwoBitRule) {
    static const struct {
        float value;
        const char* expected;
    } cases[] = {
        {75.0f, "75.0"},
        {0.1f, "0.1"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {40.0f, "40.0"},
        {35.27f, "35.27"},
        {0.000001f, "0.000001"},
        {1e-7f, "1e-7"},
        {1.5e13f, "1.5e+13"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {-2.5f, "-2.5"},
        {82.0f, "82.0"},
        {7.9f, "7.9"},
        {123456.78f, "123456.78"},
        {1.2345e-5f, "0.000012345"},
        {3.4028235e38f, "3.4028235e+38"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json::format_f32(c.value), c.expected);
    }
}

// Widening 7.9f to double keeps its binary value, so this rule prints 7.900000095367432 where the
// 32-bit rule prints 7.9. A float must therefore be formatted before any widening.
TEST(JsonFloatFormat, SixtyFourBitRule) {
    static const struct {
        double value;
        const char* expected;
    } cases[] = {
        {static_cast<double>(7.9f), "7.900000095367432"},
        {16.0, "16.0"},
        {0.0, "0.0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {1e-7, "1e-7"},
        {1e20, "1e+20"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json::format_f64(c.value), c.expected);
    }
}

TEST(JsonStringEscaping, OnlyQuoteBackslashAndControls) {
    static const struct {
        // A std::string, so that the NUL case can carry its length; a plain literal would end at
        // the NUL and test an empty string.
        std::string input;
        const char* expected;
    } cases[] = {
        {"plain", R"("plain")"},
        {"a\"b", R"("a\"b")"},
        {"C:\\photos\\a.jpg", R"("C:\\photos\\a.jpg")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"/", R"("/")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json::quote(c.input), c.expected);
    }
}

TEST(JsonWriter, CompactAndPrettyForms) {
    // One call sequence drives both styles, so the two results can differ only in layout.
    auto build = [](json::Writer& w) {
        w.begin_object();
        w.field("a", 1u);
        w.key("list").begin_array().unsigned_integer(1).string("x").end_array();
        w.key("empty").begin_array().end_array();
        w.key("obj").begin_object().field("k", true).end_object();
        w.key("none").begin_object().end_object();
        w.field("f", 75.0f);
        w.end_object();
    };
    json::Writer compact;
    build(compact);
    EXPECT_EQ(compact.text(), R"({"a":1,"list":[1,"x"],"empty":[],"obj":{"k":true},"none":{},"f":75.0})");
    json::Writer pretty(json::Style::pretty);
    build(pretty);
    // Empty lists and objects stay closed on one line, and no newline follows the last brace.
    EXPECT_EQ(pretty.text(),
              "{\n"
              "  \"a\": 1,\n"
              "  \"list\": [\n"
              "    1,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"empty\": [],\n"
              "  \"obj\": {\n"
              "    \"k\": true\n"
              "  },\n"
              "  \"none\": {},\n"
              "  \"f\": 75.0\n"
              "}");
}

// Bytes must compare as unsigned: 0xC3, the start of the accented key, sorts after `z`, but as a
// negative char it would come first. Capitals precede small letters for the same reason, 0x41
// against 0x61.
TEST(JsonWriter, TreeKeysInAscendingByteOrder) {
    json::Tree tree = json::Tree::object();
    tree["zeta"] = 1;
    tree["Alpha"] = true;
    tree["alpha"] = nullptr;
    tree["\xc3\xa9"] = "e";
    tree["mid"] = json::Tree::array({1.5, -2, "s"});
    EXPECT_EQ(json::to_compact(tree), "{\"Alpha\":true,\"alpha\":null,\"mid\":[1.5,-2,\"s\"],\"zeta\":1,\"\xc3\xa9\":\"e\"}");
}

TEST(JsonWriter, EmptyListIsBrackets) {
    json::Writer w;
    w.begin_array().end_array();
    EXPECT_EQ(w.text(), "[]");
}

}  // namespace
