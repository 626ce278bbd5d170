/*
 * Pins the JSON forms of the compression options, results and progress, together with the names of
 * methods and output formats. Most tests are tables: a text is parsed into a json::Tree, a reader
 * from prv::model turns the tree into a record or an error, and the record or the exact error
 * message is compared. The writing tests compare whole strings, so key order, escapes and number
 * forms count too. Results are also written and read back, which ties the two directions together.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/compression.h"

namespace json = prv::util::json;
using prv::model::CompressionMethod;
using prv::model::CompressionResult;
using prv::model::CompressOptions;
using prv::model::DeliveredSource;
using prv::model::OutputFormat;

namespace {

TEST(CompressOptionsRead, AcceptedForms) {
    CompressOptions defaults;
    CompressOptions nulls;
    // An explicit null differs from a missing key for these two fields: null empties the optional,
    // while a missing key leaves the default, false for cropToFill and true for emitMachineMode.
    nulls.cropToFill.reset();
    nulls.emitMachineMode.reset();
    CompressOptions ninety;
    ninety.quality = 90.0f;
    CompressOptions full;
    full.quality = 60.0f;
    full.maxWidth = 1200;
    // The reader checks types and ranges, not meaning: a height of 0 is accepted, and the format
    // below keeps its capitals.
    full.maxHeight = 0;
    full.format = "PNG";
    full.cropToFill = true;
    full.sizingMode = "pad";
    full.paddingColor = "#fff";
    full.allowEnlarge = false;
    full.preserveQuality = true;
    full.dpi = 65535;
    full.emitMachineMode = false;
    full.formatExplicitlyRequested = true;
    CompressOptions partial_array;
    partial_array.quality = 90.0f;
    partial_array.maxWidth = 800;

    // Besides the object form, an array fills the fields by position, and a short one leaves the
    // rest at their defaults: [90,800] sets quality and maxWidth. Unknown keys are skipped and key
    // names are case-sensitive, so "Quality":5 does not disturb the quality of 90.
    const struct {
        const char* json;
        const CompressOptions* expected;
    } cases[] = {
        {"{}", &defaults},
        {"[]", &defaults},
        {R"({"cropToFill":null,"emitMachineMode":null})", &nulls},
        {"[90]", &ninety},
        {R"({"quality":90})", &ninety},
        {R"({"quality":90.0,"unknown":[1,2,3],"Quality":5})", &ninety},
        {R"({"quality":60,"maxWidth":1200,"maxHeight":0,"format":"PNG","cropToFill":true,"sizingMode":"pad",
            "paddingColor":"#fff","allowEnlarge":false,"preserveQuality":true,"dpi":65535,"emitMachineMode":false,
            "formatExplicitlyRequested":true})",
         &full},
        {R"([60,1200,0,"PNG",true,"pad","#fff",false,true,65535,false,true])", &full},
        {"[90,800]", &partial_array},
        {R"({"maxWidth":null,"maxHeight":null,"sizingMode":null,"paddingColor":null,"allowEnlarge":null,"preserveQuality":null,
            "dpi":null,"formatExplicitlyRequested":null})",
         &defaults},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        json::Tree tree = json::Tree::parse(c.json);
        auto r = prv::model::read_compress_options(tree);
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(*r, *c.expected);
    }
    // The table compares against a default-constructed object and would still pass if a default
    // changed, so the actual values are pinned here.
    EXPECT_EQ(defaults.quality, 82.0f);
    EXPECT_EQ(defaults.format, "webp_lossy");
    EXPECT_EQ(defaults.cropToFill, std::optional<bool>(false));
    EXPECT_EQ(defaults.emitMachineMode, std::optional<bool>(true));
}

TEST(CompressOptionsRead, Refusals) {
    // The range rows sit just past the edge: 4294967296 is one more than a u32 holds, 65536 one
    // more than a u16. The row with two bad fields reports format although quality comes first in
    // the text, so the order of the keys does not decide which error is named. The array row has
    // 13 elements for 12 fields.
    static const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"quality":null})", "invalid type: null, expected f32"},
        {R"({"maxWidth":1200.5})", "invalid type: floating point `1200.5`, expected u32"},
        {R"({"maxWidth":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"maxHeight":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"dpi":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"format":null})", "invalid type: null, expected a string"},
        {R"({"format":5})", "invalid type: integer `5`, expected a string"},
        {R"({"sizingMode":true})", "invalid type: boolean `true`, expected a string"},
        {R"({"cropToFill":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {R"({"quality":"high","format":null})", "invalid type: null, expected a string"},
        {R"([82,null,null,"webp",null,null,null,null,null,null,null,null,1])", "invalid length 13, expected fewer elements in array"},
        {R"("options")", R"(invalid type: string "options", expected struct CompressOptions)"},
        {"null", "invalid type: null, expected struct CompressOptions"},
        {"7", "invalid type: integer `7`, expected struct CompressOptions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        json::Tree tree = json::Tree::parse(c.json);
        auto r = prv::model::read_compress_options(tree);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
}

// The quotes and backslashes in originalPath make the writer show its escaping. The figures are
// set by hand to agree, 600 of 1000 bytes being a reduction of 40 percent; the fields left out
// here keep their defaults.
CompressionResult sample_result() {
    CompressionResult r;
    r.originalPath = "C:\\photos\\a \"b\".jpg";
    r.compressedPath = "/work/out/a_compressed.webp";
    r.originalSize = 1000;
    r.compressedSize = 600;
    r.reductionPercent = 40.0f;
    r.compressedWidth = 1200;
    r.compressedHeight = 800;
    r.runId = 3;
    r.originalSha256 = "ab";
    return r;
}

TEST(CompressionResultWrite, ExactForm) {
    CompressionResult r = sample_result();
    // A whole float keeps its decimal part, 40.0, and an absent error is written as null rather
    // than left out.
    EXPECT_EQ(prv::model::to_json(r),
              R"({"originalPath":"C:\\photos\\a \"b\".jpg","compressedPath":"/work/out/a_compressed.webp","originalSize":1000,)"
              R"("compressedSize":600,"reductionPercent":40.0,"compressedWidth":1200,"compressedHeight":800,"alreadyOptimised":false,)"
              R"("runId":3,"error":null,"originalSha256":"ab","geometryChanged":false,"formatChanged":false,"preservedOriginal":false,)"
              R"("largerThanSource":false,"deliveredSource":"encoded"})");
    CompressionResult zero;
    zero.error = "failed\n";
    zero.deliveredSource = DeliveredSource::metadata_stripped;
    std::string text = prv::model::to_json(zero);
    EXPECT_NE(text.find(R"("reductionPercent":0.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("error":"failed\n",)"), std::string::npos);
    EXPECT_NE(text.find(R"("deliveredSource":"metadataStripped"})"), std::string::npos);
    std::vector<CompressionResult> none;
    // An empty list is written as a bare pair of brackets.
    EXPECT_EQ(prv::model::to_json(std::span<const CompressionResult>(none)), "[]");
    std::vector<CompressionResult> two{r, zero};
    std::string list = prv::model::to_json(std::span<const CompressionResult>(two));
    // The list form must be the single forms joined by commas, with nothing added or left out.
    EXPECT_EQ(list, "[" + prv::model::to_json(r) + "," + text + "]");
}

TEST(CompressionResultRead, RoundTripAndDefaults) {
    CompressionResult full = sample_result();
    // The optional error, the flags and the delivered source all move away from their defaults, so
    // a key lost in writing or reading shows up as a difference. The value 12.345f must also come
    // back as the same float, which needs enough digits in the text.
    full.error = "x";
    full.alreadyOptimised = true;
    full.geometryChanged = true;
    full.formatChanged = true;
    full.preservedOriginal = true;
    full.largerThanSource = true;
    full.deliveredSource = DeliveredSource::unchanged;
    full.reductionPercent = 12.345f;
    auto back = prv::model::read_compression_result(json::Tree::parse(prv::model::to_json(full)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, full);

    // These nine keys are the least an object needs; the others fall back to defaults. The integer
    // 3 is accepted for a float field, and an unknown key is skipped even when it holds an object.
    auto nine = prv::model::read_compression_result(json::Tree::parse(
        R"({"originalPath":"a","compressedPath":"b","originalSize":1,"compressedSize":2,"reductionPercent":3,)"
        R"("compressedWidth":4,"compressedHeight":5,"alreadyOptimised":false,"runId":6,"frontEndExtra":{"x":1}})"));
    ASSERT_TRUE(nine) << nine.error().message;
    EXPECT_EQ(nine->originalSha256, "");
    EXPECT_FALSE(nine->error.has_value());
    EXPECT_FALSE(nine->geometryChanged || nine->formatChanged || nine->preservedOriginal || nine->largerThanSource);
    EXPECT_EQ(nine->deliveredSource, DeliveredSource::encoded);
    EXPECT_EQ(nine->reductionPercent, 3.0f);

    // The array form is stricter than the object form: its tenth place, the error, must be there
    // even if null, whereas an object may omit it. Nine elements are refused in the table below.
    auto array = prv::model::read_compression_result(json::Tree::parse(R"(["a","b",1,2,3,4,5,false,6,null])"));
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(array->runId, 6u);
}

TEST(CompressionResultRead, Refusals) {
    // A value of the wrong type is reported before any missing field: the row with just a null
    // originalPath names the type, not the absent keys. The enum may be a string or an object with
    // one key whose value is null, so a second key or a 0 as value is refused.
    static const struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"compressedPath":"b"})", "missing field `originalPath`"},
        {R"({"originalPath":"a","compressedPath":"b","originalSize":1,"compressedSize":2,"reductionPercent":3,)"
         R"("compressedWidth":4,"compressedHeight":5,"alreadyOptimised":false})",
         "missing field `runId`"},
        {R"(["a","b",1,2,3,4,5,false,6])", "invalid length 9, expected struct CompressionResult with 16 elements"},
        {R"(["a","b",1,2,3,4,5,false,6,null,"",false,false,false,false,"encoded",1])",
         "invalid length 17, expected fewer elements in array"},
        {"true", "invalid type: boolean `true`, expected struct CompressionResult"},
        {R"({"originalPath":null})", "invalid type: null, expected a string"},
        {R"({"originalSize":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"compressedWidth":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"deliveredSource":"Unchanged"})",
         "unknown variant `Unchanged`, expected one of `encoded`, `unchanged`, `metadataStripped`"},
        {R"({"deliveredSource":{"unchanged":null,"encoded":null}})", "invalid value: map, expected map with a single key"},
        {R"({"deliveredSource":{"unchanged":0}})", "invalid type: integer `0`, expected unit"},
        {R"({"deliveredSource":5})", "invalid type: integer `5`, expected string or map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        auto r = prv::model::read_compression_result(json::Tree::parse(c.json));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
    }
}

TEST(DeliveredSourceRead, OneKeyObject) {
    auto r = prv::model::read_delivered_source(json::Tree::parse(R"({"unchanged":null})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, DeliveredSource::unchanged);
}

TEST(CompressionMethodNames, TokensAndDisplayNames) {
    static const struct {
        CompressionMethod method;
        const char* token;
        const char* display;
    } cases[] = {
        {CompressionMethod::lossy, "lossy", "Lossy"},
        {CompressionMethod::lossless, "lossless", "Lossless"},
        {CompressionMethod::webp_lossy, "webp_lossy", "WebpLossy"},
        {CompressionMethod::webp_lossless, "webp_lossless", "WebpLossless"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(prv::model::token(c.method), c.token);
        EXPECT_EQ(prv::model::display_name(c.method), c.display);
        // Each token must lead back to the method it came from; the match is case-sensitive, as
        // the check after the loop shows.
        EXPECT_EQ(prv::model::compression_method_from_token(c.token), c.method);
    }
    EXPECT_FALSE(prv::model::compression_method_from_token("LOSSY"));
}

TEST(OutputFormatParse, ExtensionsAnyCase) {
    // A row without a format expects the error text instead. The message carries the extension in
    // lower case, TIFF becoming tiff, and simply ends after the blank when the extension is empty.
    static const struct {
        const char* extension;
        std::optional<OutputFormat> format;
        const char* error;
    } cases[] = {
        {"jpg", OutputFormat::jpeg, ""},
        {"JPG", OutputFormat::jpeg, ""},
        {"Jpeg", OutputFormat::jpeg, ""},
        {"jpeg", OutputFormat::jpeg, ""},
        {"PNG", OutputFormat::png, ""},
        {"webp", OutputFormat::webp, ""},
        {"TIFF", std::nullopt, "Unsupported format: tiff"},
        {"", std::nullopt, "Unsupported format: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        auto r = prv::model::parse_output_format(c.extension);
        if (c.format) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, *c.format);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
    EXPECT_EQ(prv::model::display_name(OutputFormat::jpeg), "Jpeg");
    EXPECT_EQ(prv::model::display_name(OutputFormat::png), "Png");
    EXPECT_EQ(prv::model::display_name(OutputFormat::webp), "Webp");
}

TEST(CompressionProgressWrite, KeysInAscendingOrder) {
    prv::model::CompressionProgress p{2, 3, 5, std::nullopt};
    EXPECT_EQ(prv::model::to_json(p), R"({"current":2,"started":3,"total":5})");
    // Once set, the error goes between current and started, its alphabetical place; while absent,
    // its key is left out altogether, unlike the null in CompressionResult.
    p.error = "bad";
    EXPECT_EQ(prv::model::to_json(p), R"({"current":2,"error":"bad","started":3,"total":5})");
}

}  // namespace
