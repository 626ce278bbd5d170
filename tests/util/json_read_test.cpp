/*
 * Pins how parsed JSON is turned into typed values and the exact wording of each refusal. The
 * tests build up from the phrase that names a found value, through the primitive readers, to enums
 * and whole records. Each table row is parsed into a tree, handed to one reader, and then compared
 * by its value or its error message. The messages are compared whole, so a change of wording in a
 * reader shows up here.
 */
#include <array>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "util/json.h"
#include "json_test_records.h"

namespace json = prv::util::json;
using json::Tree;

namespace {

Tree parse(const char* text) { return Tree::parse(text); }

TEST(JsonFound, NamesWhatWasGiven) {
    // Floating point values keep a fraction when printed, so 1e3 reads as `1000.0`.
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it becomes
    // floating point and prints with rounded digits. Strings are shown with their escapes put
    // back.
    static const struct {
        const char* json;
        const char* found;
    } cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"-1", "integer `-1`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"1200.5", "floating point `1200.5`"},
        {"1200.0", "floating point `1200.0`"},
        {"1e3", "floating point `1000.0`"},
        {"18446744073709551616", "floating point `18446744073709552000.0`"},
        {R"("a\"b\\c\td")", R"(string "a\"b\\c\td")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Tree tree = parse(c.json);
        EXPECT_EQ(json::Value(tree).found(), c.found);
    }
}

// "invalid type" means the wrong kind of JSON value, "invalid value" an integer outside the
// target's range: 65536 is one past the u16 maximum. A float is the wrong kind for an integer
// reader even when whole, as 1200.0 shows. Lists and maps pass on the error of the bad element
// without its index or key.
TEST(JsonPrimitives, RefusalTexts) {
    using Reader = std::string (*)(const Tree&);
    // The readers return different result types, so each row wraps its own in a lambda that
    // reduces it to the message. The lambdas capture nothing, which lets them convert to the plain
    // function pointer.
    static const struct {
        const char* json;
        Reader read;
        const char* error;
    } cases[] = {
        {"null", [](const Tree& t) { return json::read_string(t).error().message; }, "invalid type: null, expected a string"},
        {"1", [](const Tree& t) { return json::read_bool(t).error().message; }, "invalid type: integer `1`, expected a boolean"},
        {"-1", [](const Tree& t) { return json::read_u32(t).error().message; }, "invalid value: integer `-1`, expected u32"},
        {"1200.5", [](const Tree& t) { return json::read_u32(t).error().message; },
         "invalid type: floating point `1200.5`, expected u32"},
        {"1200.0", [](const Tree& t) { return json::read_u32(t).error().message; },
         "invalid type: floating point `1200.0`, expected u32"},
        {"4294967296", [](const Tree& t) { return json::read_u32(t).error().message; },
         "invalid value: integer `4294967296`, expected u32"},
        {"65536", [](const Tree& t) { return json::read_u16(t).error().message; }, "invalid value: integer `65536`, expected u16"},
        {"-5", [](const Tree& t) { return json::read_u64(t).error().message; }, "invalid value: integer `-5`, expected u64"},
        {R"("80")", [](const Tree& t) { return json::read_f32(t).error().message; }, R"(invalid type: string "80", expected f32)"},
        {"null", [](const Tree& t) { return json::read_f32(t).error().message; }, "invalid type: null, expected f32"},
        {"{}", [](const Tree& t) { return json::read_string_list(t).error().message; }, "invalid type: map, expected a sequence"},
        {"[1]", [](const Tree& t) { return json::read_string_list(t).error().message; },
         "invalid type: integer `1`, expected a string"},
        {"true", [](const Tree& t) { return json::read_unit(t).error().message; }, "invalid type: boolean `true`, expected unit"},
        {R"({"a":1})", [](const Tree& t) { return json::read_string_map(t).error().message; },
         "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.read(parse(c.json)), c.error);
    }
}

TEST(JsonPrimitives, AcceptedValues) {
    // The integer rows sit on the limits of their types: 0 and 2^32-1 for u32, 2^16-1 for u16,
    // 2^64-1 for u64.
    EXPECT_EQ(*json::read_u32(parse("0")), 0u);
    EXPECT_EQ(*json::read_u32(parse("4294967295")), 4294967295u);
    EXPECT_EQ(*json::read_u16(parse("65535")), 65535u);
    EXPECT_EQ(*json::read_u64(parse("18446744073709551615")), 18446744073709551615ull);
    // Unlike the integer readers, read_f32 takes both integers and floating point values.
    EXPECT_EQ(*json::read_f32(parse("82")), 82.0f);
    EXPECT_EQ(*json::read_f32(parse("82.0")), 82.0f);
    EXPECT_EQ(*json::read_f32(parse("-3")), -3.0f);
    EXPECT_EQ(*json::read_f32(parse("0.1")), 0.1f);
    // 1e39 is beyond the largest float, about 3.4e38; it is accepted and becomes infinity rather
    // than being refused.
    EXPECT_TRUE(std::isinf(*json::read_f32(parse("1e39"))));
    EXPECT_EQ(*json::read_string(parse(R"("PNG")")), "PNG");
    auto map = json::read_string_map(parse(R"({"b":"2","a":"1"})"));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at("a"), "1");
}

// The order matters twice: read_unit_enum answers a position in this array, and the refusal text
// lists the names in the same order.
constexpr std::array<std::string_view, 3> k_tokens = {"encoded", "unchanged", "metadataStripped"};

// A variant is given either as its bare name or as an object whose only key is the name and whose
// value is null. Names are case-sensitive. An empty object and one with two keys get the same
// refusal, while {"encoded":1} passes the key check and fails on its value.
TEST(JsonUnitEnum, StringOrOneKeyObject) {
    static const struct {
        const char* json;
        int index;  // -1: refused
        const char* error;
    } cases[] = {
        {R"("unchanged")", 1, ""},
        {R"({"metadataStripped":null})", 2, ""},
        {R"("Unchanged")", -1, "unknown variant `Unchanged`, expected one of `encoded`, `unchanged`, `metadataStripped`"},
        {R"({"Encoded":null})", -1, "unknown variant `Encoded`, expected one of `encoded`, `unchanged`, `metadataStripped`"},
        {R"({})", -1, "invalid value: map, expected map with a single key"},
        {R"({"encoded":null,"unchanged":null})", -1, "invalid value: map, expected map with a single key"},
        {R"({"encoded":1})", -1, "invalid type: integer `1`, expected unit"},
        {"null", -1, "invalid type: null, expected string or map"},
        {"[]", -1, "invalid type: sequence, expected string or map"},
        {"2", -1, "invalid type: integer `2`, expected string or map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Tree tree = parse(c.json);
        auto r = json::read_unit_enum(tree, k_tokens);
        // The index is signed so that -1 can mark a refused row; it is cast only once known to be
        // non-negative.
        if (c.index >= 0) {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(*r, static_cast<std::size_t>(c.index));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

using json::testing::read_pair_with_flag;

// In an object, unknown keys are skipped, so "Name" is ignored and `name` counts as missing. An
// absent `count` becomes 7 and an absent `flag` false, but an explicit null leaves `flag` without
// a value. In an array, fields go by position and the tail may be left out: ["a"] takes both
// defaults, [] lacks the required name, and a fourth element is refused.
TEST(JsonRecord, ObjectAndArrayForms) {
    static const struct {
        const char* json;
        const char* error;  // empty: accepted
        const char* name;
        std::uint32_t count;
        int flag;  // -1 none, 0 false, 1 true
    } cases[] = {
        {R"({"name":"a"})", "", "a", 7, 0},
        {R"({"name":"a","flag":null})", "", "a", 7, -1},
        {R"({"name":"a","flag":true,"extra":[1,2]})", "", "a", 7, 1},
        {R"({"Name":"a"})", "missing field `name`", "", 0, 0},
        {R"(["a"])", "", "a", 7, 0},
        {R"(["a",3,true])", "", "a", 3, 1},
        {R"([])", "invalid length 0, expected struct Pair with 3 elements", "", 0, 0},
        {R"(["a",3,true,4])", "invalid length 4, expected fewer elements in array", "", 0, 0},
        {R"("a")", R"(invalid type: string "a", expected struct Pair)", "", 0, 0},
        {"null", "invalid type: null, expected struct Pair", "", 0, 0},
        // Keys are sorted in a parsed object: `count` is met before `name`.
        {R"({"name":5,"count":-1})", "invalid value: integer `-1`, expected u32", "", 0, 0},
        // The last duplicate wins in a parsed object.
        {R"({"name":"first","name":"second"})", "", "second", 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Tree tree = parse(c.json);
        auto r = read_pair_with_flag(tree);
        // An empty error text marks an accepted row, so testing its first character picks the
        // branch.
        if (*c.error) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        } else {
            ASSERT_TRUE(r) << r.error().message;
            EXPECT_EQ(r->name, c.name);
            EXPECT_EQ(r->count, c.count);
            // Folds the optional flag into the table's three numbers, keeping null apart from
            // false.
            EXPECT_EQ(r->flag.has_value() ? int(*r->flag) : -1, c.flag);
        }
    }
}

// A record with a single field must say "1 element", where the three-field record above says "3
// elements".
TEST(JsonRecord, OneElementCountIsSingular) {
    std::string name;
    // The field's reader accepts anything, so the refusal can only come from the required element
    // missing from the empty array.
    const json::Field fields[] = {{"name", json::Need::required, [&](const json::Value&) -> prv::Result<void> { return {}; }}};
    Tree tree = parse("[]");
    auto r = json::read_record(tree, {.name = "ModelInfo"}, fields);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid length 0, expected struct ModelInfo with 1 element");
}

}  // namespace
