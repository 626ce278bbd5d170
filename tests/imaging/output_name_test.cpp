/*
 * Pins down how output files are named and how a finished job is reported. The naming tests go
 * from a source path to its stem, strip old suffixes, add one new suffix and extension, and join
 * the output folder. The reporting tests cover the printed size line and the result record, which
 * is started from the source and completed by the delivery.
 */
#include "imaging/output_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace prv::imaging {
namespace {

TEST(OutputName, BuildsTheCompressedName) {
    // Every trailing suffix goes before one is added, so x_compressed_compressed gives
    // x_compressed. A leading dot starts no extension, while ..abc has the stem "." and yields
    // ._compressed.webp. A trailing slash or "/." falls back to the folder name. Bytes that are
    // not valid UTF-8 become U+FFFD (EF BF BD), and the cut sequence E2 82 becomes one such
    // character, not two.
    static const struct {
        const char* source;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/in/photo.jpg", "webp", "photo_compressed.webp"},
        {"/in/x_compressed_compressed.png", "webp", "x_compressed.webp"},
        {"/in/a_compressed_compressed.png", "png", "a_compressed.png"},
        {"/in/photo_compressed.jpg", "jpg", "photo_compressed.jpg"},
        {"/in/.hidden", "webp", ".hidden_compressed.webp"},
        {"/in/.png", "png", ".png_compressed.png"},
        {"/in/archive.tar.gz", "jpg", "archive.tar_compressed.jpg"},
        {"/in/notes.", "jpg", "notes_compressed.jpg"},
        {"/in/README", "png", "README_compressed.png"},
        {"/in/..abc", "webp", "._compressed.webp"},
        {"photo.jpeg", "jpg", "photo_compressed.jpg"},
        {"/in/dir/", "webp", "dir_compressed.webp"},
        {"/in/dir/.", "webp", "dir_compressed.webp"},
        {"/in/_compressed.png", "png", "_compressed.png"},
        {"/in/caf\xC3\xA9.jpg", "webp", "caf\xC3\xA9_compressed.webp"},
        {"/in/bad\xFFname.jpg", "webp", "bad\xEF\xBF\xBDname_compressed.webp"},
        {"/in/cut\xE2\x82.jpg", "webp", "cut\xEF\xBF\xBD_compressed.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto name = output_file_name(c.source, c.extension);
        // The assertion must come before the dereference below, since a failed result holds no
        // name.
        ASSERT_TRUE(name.has_value()) << name.error().message;
        EXPECT_EQ(*name, c.expected);
    }
}

TEST(OutputName, RefusesPathsWithoutAFileName) {
    // A path that ends in ".." names no file, even with folders before it, whereas "/in/dir/." in
    // the table above still resolves to dir.
    static const char* const cases[] = {"", "/", "/in/..", "..", ".", "/in/sub/../.."};
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        auto name = output_file_name(source, "webp");
        ASSERT_FALSE(name.has_value());
        EXPECT_EQ(name.error().message, std::string("Invalid file name (no file stem): ") + source);
    }
}

TEST(OutputName, JoinsTheOutputFolder) {
    auto path = output_path("/work/in/photo.png", "/work/out", "jpg");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->native(), "/work/out/photo_compressed.jpg");
}

TEST(OutputName, StripsEveryTrailingSuffixOnly) {
    // The match is case-sensitive and applies to the end of the stem only. A stem made of nothing
    // but suffixes ends up empty.
    static const struct {
        const char* stem;
        const char* expected;
    } cases[] = {
        {"photo", "photo"},
        {"photo_compressed", "photo"},
        {"photo_compressed_compressed", "photo"},
        {"_compressed_compressed", ""},
        {"photo_compressed_x", "photo_compressed_x"},
        {"photo_COMPRESSED", "photo_COMPRESSED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        EXPECT_EQ(strip_compressed_suffix(c.stem), c.expected);
    }
}

TEST(OutputName, SizeLineQuotesTheSourceName) {
    // The name is the last path component, wrapped in Some("...") with quotes, backslashes and
    // tabs escaped, so the line stays on one row. Two spaces separate the fields.
    static const struct {
        const char* tag;
        std::uint64_t original, encoded;
        const char* source;
        const char* expected;
    } cases[] = {
        {"webp_compress", 1000, 250, "/in/photo.jpg",
         "[webp_compress] original=1000  compressed=250  file=Some(\"photo.jpg\")\n"},
        {"compress", 0, 7, "/in/say \"hi\".png", "[compress] original=0  compressed=7  file=Some(\"say \\\"hi\\\".png\")\n"},
        {"compress", 1, 2, "/in/back\\slash.png", "[compress] original=1  compressed=2  file=Some(\"back\\\\slash.png\")\n"},
        {"compress", 1, 2, "/in/tab\there.png", "[compress] original=1  compressed=2  file=Some(\"tab\\there.png\")\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(size_line(c.tag, c.original, c.encoded, c.source), c.expected);
    }
}

TEST(DeliveryResult, RecordsWhatWasDelivered) {
    using model::DeliveredSource;
    // The reduction is the saved share of the original: 1000 to 250 gives 75, 200 to 150 gives 25.
    // Growth from 100 to 150 is reported as 0, not -50. Equal sizes do not count as larger.
    static const struct {
        const char* name;
        std::uint64_t original;
        std::uint64_t delivered;
        DeliveredSource label;
        bool larger;
        bool preserved;
        float reduction;
    } cases[] = {
        {"smaller encoding", 1000, 250, DeliveredSource::encoded, false, false, 75.0f},
        {"larger encoding", 100, 150, DeliveredSource::encoded, true, false, 0.0f},
        {"unchanged source", 100, 100, DeliveredSource::unchanged, false, true, 0.0f},
        {"stripped source", 200, 150, DeliveredSource::metadata_stripped, false, true, 25.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first call fills in the source side and the second the delivered side of the same
        // record. The path is stored as valid UTF-8, so FF turns into U+FFFD.
        auto result = source_result("/in/bad\xFFname.jpg", c.original, 7);
        record_delivery(result, "/out/x_compressed.jpg", c.delivered, c.label);
        EXPECT_EQ(result.originalPath, "/in/bad\xEF\xBF\xBDname.jpg");
        EXPECT_EQ(result.originalSize, c.original);
        EXPECT_EQ(result.runId, 7u);
        EXPECT_EQ(result.compressedPath, "/out/x_compressed.jpg");
        EXPECT_EQ(result.compressedSize, c.delivered);
        EXPECT_EQ(result.deliveredSource, c.label);
        EXPECT_EQ(result.largerThanSource, c.larger);
        EXPECT_EQ(result.preservedOriginal, c.preserved);
        EXPECT_FLOAT_EQ(result.reductionPercent, c.reduction);
    }
}

TEST(DeliveryResult, LabelsAKeptSourceByItsBytes) {
    const std::vector<std::uint8_t> source = {1, 2, 3, 4};
    const std::vector<std::uint8_t> shorter = {1, 2, 4};
    // The kept bytes come first and the source second; equal content means unchanged, and two
    // empty buffers are equal.
    EXPECT_EQ(kept_source_label(source, source), model::DeliveredSource::unchanged);
    EXPECT_EQ(kept_source_label(shorter, source), model::DeliveredSource::metadata_stripped);
    EXPECT_EQ(kept_source_label({}, {}), model::DeliveredSource::unchanged);
}

}  // namespace
}  // namespace prv::imaging
