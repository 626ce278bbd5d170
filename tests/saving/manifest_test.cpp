/*
 * Follows the manifest from single entries to the file on disk: entries are built from compression
 * results, written as a batch into a temporary folder, then read back as text and as JSON. Where
 * timestamps are compared the clock value is passed in, so they can be matched exactly, while the
 * session id changes between writes and is checked for form and difference. The failure test makes
 * one file operation fail per row and expects the folder to end up as it was before the call.
 */
#include "saving/manifest.h"

#include <cerrno>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/file_ops.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using prv::testing::TempDir;
using namespace prv::saving::testing;

// The paths are fixed and only the sizes vary, so the ratio is what the callers control: 50 out of
// 200 gives 0.25.
model::CompressionResult result(std::uint64_t original, std::uint64_t compressed) {
    model::CompressionResult r;
    r.originalPath = "/photos/shoe.jpg";
    r.compressedPath = "/staging/shoe_compressed.webp";
    r.originalSize = original;
    r.compressedSize = compressed;
    return r;
}

TEST(Manifest, Entries) {
    EXPECT_EQ(manifest_success_entry(result(200, 50), "abc", "def", true),
              (model::ManifestEntry{"/photos/shoe.jpg", "abc", 200, "/staging/shoe_compressed.webp", "def", 50, 0.25,
                                    true, "success"}));
    // An original size of zero has no meaningful ratio; the entry must hold 0.0, not the infinity
    // that 50 / 0 would give.
    EXPECT_EQ(manifest_success_entry(result(0, 50), "unspecified", "", false).compression_ratio, 0.0);
    // The result carries an output path and a size of 50, yet a failed entry must drop both and
    // keep only the facts about the original.
    EXPECT_EQ(manifest_failed_entry(result(200, 50), "unspecified", true),
              (model::ManifestEntry{"/photos/shoe.jpg", "unspecified", 200, "", "", 0, 0.0, true, "failed"}));
}

TEST(Manifest, WritesNewNumberedFilesPrettyPrinted) {
    TempDir dir;
    const std::vector<model::ManifestEntry> entries = {manifest_success_entry(result(200, 50), "abc", "def", true),
                                                       manifest_failed_entry(result(10, 5), "unspecified", true)};
    // Both writes use this one instant, so the second file's name and id have to differ without
    // help from the clock. It is 22:13:20 UTC on 14 November 2023, as the expected text below
    // shows.
    const util::SystemTime now{1700000000, 0};
    auto first = write_batch_manifest(entries, dir.path(), now);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, dir / "pravolin_manifest.json");
    auto second = write_batch_manifest(entries, dir.path(), now);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, dir / "pravolin_manifest (1).json");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"pravolin_manifest (1).json", "pravolin_manifest.json"}));

    const std::string text = read_text(*first);
    const auto parsed = nlohmann::json::parse(text);
    const std::string id = parsed["session_id"];
    // The prefix up to the opening quote of the id is 19 characters, so 21 takes in the first two
    // characters of the id as well.
    EXPECT_EQ(text.substr(0, 21), "{\n  \"session_id\": \"" + id.substr(0, 2));
    // The comparison starts after the id, which is not known in advance. Comparing raw text and
    // not parsed JSON fixes the key order, the two-space indentation, 0.0 written with its
    // decimal, and the absence of a final newline.
    EXPECT_EQ(text.substr(text.find("\"created_at\"")),
              "\"created_at\": \"2023-11-14T22:13:20+00:00\",\n"
              "  \"app_version\": \"1.0.15\",\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"original_path\": \"/photos/shoe.jpg\",\n"
              "      \"original_sha256\": \"abc\",\n"
              "      \"original_size_bytes\": 200,\n"
              "      \"output_path\": \"/staging/shoe_compressed.webp\",\n"
              "      \"output_sha256\": \"def\",\n"
              "      \"output_size_bytes\": 50,\n"
              "      \"compression_ratio\": 0.25,\n"
              "      \"exif_stripped\": true,\n"
              "      \"status\": \"success\"\n"
              "    },\n"
              "    {\n"
              "      \"original_path\": \"/photos/shoe.jpg\",\n"
              "      \"original_sha256\": \"unspecified\",\n"
              "      \"original_size_bytes\": 10,\n"
              "      \"output_path\": \"\",\n"
              "      \"output_sha256\": \"\",\n"
              "      \"output_size_bytes\": 0,\n"
              "      \"compression_ratio\": 0.0,\n"
              "      \"exif_stripped\": true,\n"
              "      \"status\": \"failed\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // Written in the same second, told apart by their session ids.
    EXPECT_NE(id, nlohmann::json::parse(read_text(*second))["session_id"]);
    // A UUID in text form has 32 hex digits and 4 hyphens. Index 14 follows the second hyphen and
    // holds the version digit, 4 for a random UUID.
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
}

TEST(Manifest, CreatedAtFraction) {
    static const struct {
        // The fraction is absent for zero and otherwise has 3, 6 or 9 digits, the shortest that
        // loses nothing: 123456000 fits in six, 123456700 needs all nine.
        std::uint32_t nanos;
        const char* created_at;
    } cases[] = {
        {0, "2023-11-14T22:13:20+00:00"},
        {500000000, "2023-11-14T22:13:20.500+00:00"},
        {123456000, "2023-11-14T22:13:20.123456+00:00"},
        {123456700, "2023-11-14T22:13:20.123456700+00:00"},
        {100, "2023-11-14T22:13:20.000000100+00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created_at);
        TempDir dir;
        auto written = write_batch_manifest({}, dir.path(), util::SystemTime{1700000000, c.nanos});
        ASSERT_TRUE(written);
        EXPECT_EQ(nlohmann::json::parse(read_text(*written))["created_at"], c.created_at);
    }
}

TEST(Manifest, FailuresLeaveNothing) {
    using platform::FileOp;
    static const struct {
        const char* name;
        platform::InjectedFault fault;
        const char* message_start;
    } cases[] = {
        {"temporary file", {FileOp::open, EACCES, ".pravolin_"}, "Permission denied (os error 13) at path \""},
        {"write", {FileOp::write, ENOSPC}, "No space left on device (os error 28) at path \""},
        {"flush", {FileOp::fsync, EIO}, "Input/output error (os error 5)"},
        {"move", {FileOp::rename_noreplace, EIO}, "Manifest write failed: Input/output error (os error 5)"},
        {"move under the numbered name", {FileOp::rename_noreplace, EIO, "manifest (1)"}, "Input/output error (os error 5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // This file occupies the plain name, so the write has to move on to the numbered one, and
        // its content shows whether it was overwritten.
        write_text(dir / "pravolin_manifest.json", "earlier");
        Result<std::filesystem::path> written;
        {
            // The inner block ends the fault before the checks below touch the folder.
            platform::ScopedFault fault(c.fault);
            written = write_batch_manifest({}, dir.path());
        }
        ASSERT_FALSE(written);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The rest of the message may hold a temporary path that differs per run.
        EXPECT_EQ(written.error().message.rfind(c.message_start, 0), 0u) << written.error().message;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pravolin_manifest.json"});
        EXPECT_EQ(read_text(dir / "pravolin_manifest.json"), "earlier");
    }
}

}  // namespace
}  // namespace prv::saving
