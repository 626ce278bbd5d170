/*
 * Holds the strict JSON reader to the exact text of its errors. Tables of inputs go through
 * check_syntax for grammar alone, Document and Value for what was parsed, read_document for typed
 * reading, and parse_tree for a tree under the same rules. Errors return as values whose message
 * ends in a line and column, so moving the point where a fault is noticed breaks a test even if
 * the input is still refused. The last test checks cut and altered input more loosely.
 */
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "util/json.h"
#include "json_test_records.h"

namespace json = prv::util::json;

namespace {

// Columns count from 1 and start over after a newline. An unexpected byte is named itself: the x
// of `{} x` is column 4. Running out of input names the last byte read, so `[1` gives column 2 and
// empty text column 0. Some faults show only at the end of a token: `1e400` fails at column 5, the
// lone surrogate at its last hex digit, column 7.
TEST(JsonStrictSyntax, FaultsWithPositions) {
    static const struct {
        std::string name;
        std::string text;
        const char* error;  // empty: well-formed
    } cases[] = {
        {"empty", "", "EOF while parsing a value at line 1 column 0"},
        {"blank", "   ", "EOF while parsing a value at line 1 column 3"},
        {"blank lines", " \n ", "EOF while parsing a value at line 2 column 1"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"trailing", "{} x", "trailing characters at line 1 column 4"},
        {"second value", "{}\n{}", "trailing characters at line 2 column 1"},
        {"trailing whitespace", " \t\r\n{}\n\n ", ""},
        {"trailing comma in list", "[1,]", "trailing comma at line 1 column 4"},
        {"trailing comma in object", R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"missing object comma", "{\"a\":1\n \"b\":2}", "expected `,` or `}` at line 2 column 2"},
        {"unclosed object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"unclosed list", "[1", "EOF while parsing a list at line 1 column 2"},
        {"bare word", "\n  tru", "EOF while parsing a value at line 2 column 5"},
        {"wrong word", "nul1", "expected ident at line 1 column 4"},
        {"key not string", "{1:2}", "key must be a string at line 1 column 2"},
        {"leading zero", "01", "invalid number at line 1 column 2"},
        {"huge number", "1e400", "number out of range at line 1 column 5"},
        {"bad fraction", "1.x", "invalid number at line 1 column 3"},
        {"control in string", "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"bad escape", R"("\q")", "invalid escape at line 1 column 3"},
        {"lone surrogate", R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {"surrogate pair", R"("\ud83d\udcf7")", ""},
        {"invalid utf-8", "\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"windows line ends", "{\r\n\"a\": 1\r\n}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = json::check_syntax(c.text);
        if (*c.error) {
            // Has to stop the test on failure, since error() may be read only when the result
            // holds no value.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        } else {
            EXPECT_TRUE(r) << r.error().message;
        }
    }
}

TEST(JsonStrictSyntax, DepthLimit) {
    std::string ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(json::check_syntax(ok));
    std::string deep = std::string(128, '[') + std::string(128, ']');
    auto r = json::check_syntax(deep);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Left unclosed, because the depth limit must strike before the end of input is noticed. Each
    // level adds five bytes, so the 128th brace stands at column 127 * 5 + 1 = 636.
    for (int i = 0; i < 200; ++i) objects += "{\"a\":";
    auto r2 = json::check_syntax(objects);
    ASSERT_FALSE(r2);
    EXPECT_EQ(r2.error().message, "recursion limit exceeded at line 1 column " + std::to_string(127 * 5 + 1));
}

// Members are reached by position, so a repeated key stays visible: three members for two distinct
// names.
TEST(JsonStrictDocument, KeepsDuplicatesInDocumentOrder) {
    json::Document doc(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(doc.has_root());
    json::Value root = doc.root();
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root.key(0), "b");
    EXPECT_EQ(root.key(1), "a");
    EXPECT_EQ(root.key(2), "b");
    EXPECT_EQ(root.member(2).unsigned_integer(), 3u);
}

// Kind depends on size and spelling. 18446744073709551615 is 2^64 - 1 and still an unsigned
// integer, one more is floating; the negative side ends at -2^63. A fraction or exponent makes
// even a whole value floating.
TEST(JsonStrictDocument, NumberKinds) {
    static const struct {
        const char* text;
        json::Value::Kind kind;
    } cases[] = {
        {"0", json::Value::Kind::unsigned_integer},
        {"18446744073709551615", json::Value::Kind::unsigned_integer},
        {"18446744073709551616", json::Value::Kind::floating},
        {"-1", json::Value::Kind::negative_integer},
        {"-9223372036854775808", json::Value::Kind::negative_integer},
        {"-9223372036854775809", json::Value::Kind::floating},
        {"-0", json::Value::Kind::floating},
        {"1200.0", json::Value::Kind::floating},
        {"1e2", json::Value::Kind::floating},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        json::Document doc(c.text);
        ASSERT_TRUE(doc.has_root());
        EXPECT_EQ(doc.root().kind(), c.kind);
    }
    // A number too small for a double rounds to 0.0, while one too large is a fault. With zero
    // digits the exponent must not count as overflow, hence `0.0000e999`.
    static const struct {
        const char* text;
        double value;
    } floats[] = {
        {"1.5", 1.5}, {"-2.25e2", -225.0}, {"1e-400", 0.0}, {"0.0000e999", 0.0}, {"1E+2", 100.0}, {"123.456e-2", 1.23456},
    };
    for (const auto& f : floats) {
        SCOPED_TRACE(f.text);
        json::Document doc(f.text);
        ASSERT_TRUE(doc.has_root());
        // Exact equality is meant: rounding 123.456 first and scaling it afterwards could miss
        // 1.23456 by the last bit.
        EXPECT_EQ(doc.root().floating(), f.value);
    }
    // -0.0 compares equal to 0.0, so only the sign bit shows that the minus survived.
    json::Document neg_zero("-0");
    EXPECT_TRUE(std::signbit(neg_zero.root().floating()));
}

using json::testing::read_pair;

// A wrong scalar is blamed at its last byte, the 5 of `{"name":5}` at column 9, but a wrong list
// just before its bracket. A duplicate is blamed at the last byte before the colon, so two blanks
// after the key move it from column 18 to 20. A missing field shows at the closing brace. Unknown
// fields are skipped, yet their syntax still counts. The list form fills fields by position, which
// leaves the third element of `["a",3,4]` over.
TEST(JsonStrictRecord, ErrorsNameThePointOfFailure) {
    static const struct {
        std::string text;
        const char* error;  // empty: accepted
    } cases[] = {
        {R"({"name":"a","count":2})", ""},
        {R"({"count":2,"name":"a","other":{"x":[1,{}]}})", ""},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {"{\n  \"name\": \"a\",\n  \"name\": \"b\"\n}", "duplicate field `name` at line 3 column 8"},
        {"{\"name\":\"a\",\"name\" \t: \"b\"}", "duplicate field `name` at line 1 column 20"},
        {R"({"count":1})", "missing field `name` at line 1 column 11"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name": [1]})", "invalid type: sequence, expected a string at line 1 column 9"},
        {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 22"},
        {R"({"name":"a","count":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 23"},
        {R"(["a",3,4])", "trailing characters at line 1 column 8"},
        {R"([])", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
        {R"("a")", R"(invalid type: string "a", expected struct Pair at line 1 column 3)"},
        // A reader's error that lies before a syntax fault wins over it.
        {R"({"name":5,)", "invalid type: integer `5`, expected a string at line 1 column 9"},
        // A syntax fault before the point where the reader would fail wins.
        {R"({"count":1 "name":5})", "expected `,` or `}` at line 1 column 12"},
        {R"({"count":1,"name":"a"} x)", "trailing characters at line 1 column 24"},
        {R"({"count":1,"name":"a","x":[1,2)", "EOF while parsing a list at line 1 column 30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = json::read_document(c.text, read_pair);
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        } else {
            EXPECT_TRUE(r) << r.error().message;
        }
    }
}

// Order matters: read_unit_enum returns an index into this list, and its unknown-variant message
// names the tokens in the same sequence.
constexpr std::array<std::string_view, 2> k_tokens = {"encoded", "unchanged"};

// A variant is a bare string, or an object with that one key and a null value. A second key is
// refused at column 15, the end of the first null. An index of -1 marks a case that must fail.
TEST(JsonStrictEnum, StreamForms) {
    static const struct {
        const char* text;
        int index;
        const char* error;
    } cases[] = {
        {R"("unchanged")", 1, ""},
        {R"({"encoded":null})", 0, ""},
        {R"("x")", -1, "unknown variant `x`, expected `encoded` or `unchanged` at line 1 column 3"},
        {"5", -1, "expected value at line 1 column 1"},
        {"null", -1, "expected value at line 1 column 1"},
        {"{}", -1, "expected value at line 1 column 2"},
        {R"({"encoded":1})", -1, "invalid type: integer `1`, expected unit at line 1 column 12"},
        {R"({"encoded":null,"unchanged":null})", -1, "expected value at line 1 column 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = json::read_document(c.text, [](const json::Value& v) { return json::read_unit_enum(v, k_tokens); });
        if (c.index >= 0) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, static_cast<std::size_t>(c.index));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

}  // namespace

namespace {

TEST(JsonParseTree, StrictRulesIntoTheTree) {
    // The later `b` wins here, whereas Document keeps both. `a` is written first because the tree
    // orders its keys.
    auto tree = json::parse_tree(R"({"b":1,"a":[true,null,-0,1.5,-7],"b":2})");
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ((*tree)["b"], 2);
    EXPECT_TRUE((*tree)["a"][2].is_number_float());
    EXPECT_EQ(json::to_compact(*tree), R"({"a":[true,null,-0.0,1.5,-7],"b":2})");
    // Parsing must stop at bracket 128; recursing through all 100000 could exhaust the stack.
    auto deep = json::parse_tree(std::string(100000, '['));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 128");
    auto bad = json::parse_tree("{\"a\":1}\n]");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "trailing characters at line 2 column 1");
}

// Hostile input: every prefix and many single-byte corruptions of a valid
// document must fail cleanly (or read), never crash.
TEST(JsonStrictHostile, TruncationsAndCorruptions) {
    const std::string valid =
        "{\n  \"name\": \"caf\xc3\xa9 \\u00e9 \\ud83d\\udcf7\",\n  \"count\": 12,\n  \"x\": [1.5e3, -2, true, null, {\"k\": [[]]}]\n}";
    ASSERT_TRUE(json::read_document(valid, read_pair));
    // Stops one short of the full size: the closing brace is the last byte, so each prefix is
    // incomplete and must be refused.
    for (std::size_t n = 0; n < valid.size(); ++n) {
        SCOPED_TRACE(n);
        auto r = json::read_document(std::string_view(valid).substr(0, n), read_pair);
        EXPECT_FALSE(r);
        if (!r) {
            EXPECT_NE(r.error().message.find(" at line "), std::string::npos);
        }
    }
    std::uint32_t seed = 12345;
    const char replacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', '\0', '\xff', '\x80', 'e', '-', '0', ' ', '\n'};
    for (int i = 0; i < 2000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32 as this generator needs, and the fixed seed
        // repeats the same changes on each run.
        seed = seed * 1103515245u + 12345u;
        std::string mutated = valid;
        // sizeof gives the number of entries, as each is one char and a braced list adds no
        // terminator. The first seed computed is 3554416254; shifted right by 20 it is 3389, and
        // modulo 16 that picks entry 13, the '0'.
        mutated[(seed >> 8) % mutated.size()] = replacements[(seed >> 20) % sizeof replacements];
        auto r = json::read_document(mutated, read_pair);
        // Success is allowed, because a change can leave valid JSON, such as one digit replaced by
        // 0.
        if (!r) {
            EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << mutated;
        }
        (void)json::parse_tree(mutated);
    }
}

}  // namespace
