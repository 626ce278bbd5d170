/*
 * Drives the whole import path: photos arrive as data URLs or disk paths, are staged under cleaned
 * unique names, converted or resized where needed, and then compressed or delivered unchanged.
 * Input that cannot be read or decoded fails the whole call, while a refused photo ends it with a
 * single record and no run number. Tests change the shared environment or cancel flag before run()
 * and then look at the input folder, the recorded jobs and events, the settings file and the run
 * counter. The last tests call the settings step directly.
 */
#include "batch/handle_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "app/command_test_support.h"
#include "batch_test_support.h"
#include "imaging/image_fixtures.h"
#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "util/base64.h"

namespace prv::batch {
namespace {

namespace fs = std::filesystem;
namespace fixtures = imaging::fixtures;
using imaging::SampleType;
using testing::BatchFixture;

// Expected for an empty file on disk. An empty data URL gets a different message, because it has
// no file behind it that could be downloaded.
const std::string k_cloud =
    "CLOUD_PLACEHOLDER: This file appears to be a cloud-only placeholder (e.g. OneDrive). Open it in File Explorer "
    "to download it first, then try again.";

std::string data_url(const fixtures::Bytes& bytes, std::string_view prefix = "data:image/png;base64,") {
    return std::string(prefix) + util::base64_encode(bytes);
}

// An empty path makes the call use the data; by_path below does the reverse and leaves the data
// empty.
model::ImageData by_data(const std::string& filename, const fixtures::Bytes& bytes) {
    return {data_url(bytes), filename, ""};
}

model::ImageData by_path(const fs::path& path, const std::string& filename = "") {
    return {"", filename.empty() ? path.filename().string() : filename, path.string()};
}

// Three channels, as JPEG has no alpha; the PNG helper below uses four.
fixtures::Bytes jpeg_photo(std::uint32_t w = 64, std::uint32_t h = 48) {
    return fixtures::encode_jpeg(fixtures::gradient(w, h, 3, SampleType::u8));
}
fixtures::Bytes png_photo(std::uint32_t w = 64, std::uint32_t h = 48) {
    return fixtures::encode_png(fixtures::gradient(w, h, 4, SampleType::u8));
}

class HandleImagesTest : public BatchFixture {
protected:
    fs::path m_settings = app::testing::data_dir() / "settings";

    void SetUp() override {
        BatchFixture::SetUp();
        // Taken after the base set-up and kept as a member, so a test can change a folder, the
        // encoders or a hook, and the change lasts for its later calls.
        m_environment = environment();
        fs::remove_all(m_settings);
        fs::create_directories(m_settings);
    }
    void TearDown() override { fs::remove_all(m_settings); }

    Result<std::vector<model::CompressionResult>> run(const std::vector<model::ImageData>& images,
                                                      const std::optional<model::CompressOptions>& options = {}) {
        return handle_images(images, options, m_environment);
    }

    // Shows what a call left in the input folder, by file name and in sorted order.
    std::set<std::string> staged() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(input())) out.insert(entry.path().filename().string());
        return out;
    }

    // Plays the user's own files. They lie outside the input folder, so a listing by staged()
    // shows working copies only.
    fs::path source(const std::string& name, const fixtures::Bytes& bytes) {
        fs::create_directories(m_dir / "user");
        fixtures::write_file(m_dir / "user" / name, bytes);
        return m_dir / "user" / name;
    }

    BatchEnvironment m_environment;
};

TEST(DecodeDataUrl, TakesThePayloadBetweenTheFirstAndSecondComma) {
    // Offsets count from the start of the payload: in "Zm!v" the "!" is symbol 33 at offset 2. In
    // the trailing bits row two symbols carry 12 bits for one byte, so the last 4 bits must be
    // zero. The value of "g" is 32 and passes that test; "h" is 33 and leaves a bit set.
    static const struct {
        const char* label;
        const char* data;
        const char* expected;  // the decoded text, or the error
        bool ok;
    } cases[] = {
        {"a data URL", "data:image/png;base64,Zm9v", "foo", true},
        {"any prefix", "whatever at all,Zm9vYg==", "foob", true},
        {"a mismatching media type", "data:image/jpeg;base64,Zm9v", "foo", true},
        {"only up to a second comma", "data:x,Zm9v,Zm9vYg==", "foo", true},
        {"no comma", "data:image/png;base64", "Invalid base64 image format", false},
        {"an empty payload", "data:,", "", true},
        {"a bad symbol", "data:,Zm!v", "Invalid symbol 33, offset 2.", false},
        {"a line break", "data:,Zm9v\nZm9v", "Invalid symbol 10, offset 4.", false},
        {"one symbol too many", "data:,Zm9vY", "Invalid input length: 5", false},
        {"unpadded", "data:,Zg", "Invalid padding", false},
        {"trailing bits", "data:,Zh==", "Invalid last symbol 104, offset 1.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto decoded = decode_data_url(c.data);
        // Stops the test on a mismatch, since reading the value of a failed result, or the error
        // of a good one, would be invalid.
        ASSERT_EQ(decoded.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.expected);
        } else {
            EXPECT_EQ(decoded.error().message, c.expected);
        }
    }
}

TEST_F(HandleImagesTest, AnEmptyListEmptiesTheFolderAndIsRefused) {
    // Left over from an earlier call. The folder has to be emptied before staging, or this photo
    // would be compressed along with the next batch.
    fixtures::write_file(input() / "stale.jpg", jpeg_photo());
    auto results = run({});
    ASSERT_FALSE(results.has_value());
    EXPECT_EQ(results.error().message, "No image files were saved to input directory");
    EXPECT_TRUE(staged().empty());
}

TEST_F(HandleImagesTest, PhotosOnDiskAreReadWithoutFollowingLinks) {
    const fs::path photo = source("photo.jpg", jpeg_photo());
    const fs::path empty = source("empty.jpg", {});
    // The link points to a good photo, so the refusal can only come from its being a link.
    fs::create_symlink(photo, m_dir / "user" / "link.jpg");
    const std::string missing = (m_dir / "user" / "gone.jpg").string();
    // A path below a regular file fails with ENOTDIR, not ENOENT, so it gets the general read
    // error instead of the "File not found" text.
    const std::string under_file = photo.string() + "/x.jpg";
    const fs::path fifo = m_dir / "user" / "pipe.jpg";
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // In the first row the data would decode well, yet the call still fails: once a path is given,
    // it decides.
    const std::vector<std::tuple<std::string, model::ImageData, std::string>> cases = {
        {"missing (the data is not looked at)", {"data:,Zm9v", "gone.jpg", missing},
         "File not found: " + missing + ". It may have been moved or deleted during processing."},
        {"under a file", {"", "x.jpg", under_file}, "Could not read file " + under_file + ": Not a directory (os error 20)"},
        {"a link", by_path(m_dir / "user" / "link.jpg"),
         "Refusing to follow symlink: " + (m_dir / "user" / "link.jpg").string()},
        {"an empty file", by_path(empty), "Could not read file " + empty.string() + ": " + k_cloud},
        {"a pipe is never waited on", by_path(fifo),
         "Could not read file " + fifo.string() + ": Image read failed: Not a regular file"},
    };
    for (const auto& [label, image, expected] : cases) {
        SCOPED_TRACE(label);
        auto results = run({image});
        // Each of these fails the whole call; there is no result list with an error record in it.
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error().message, expected);
    }
    // The same photo goes through when it is named directly, so the failures above do not come
    // from its content.
    auto results = run({by_path(photo)});
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->size(), 1u);
}

TEST_F(HandleImagesTest, ABadDataUrlRejectsTheCall) {
    auto no_comma = run({{"data:image/png;base64", "a.png", ""}});
    ASSERT_FALSE(no_comma.has_value());
    EXPECT_EQ(no_comma.error().message, "Invalid base64 image format");
    // The payload is complete after four symbols, and the newline behind it is still rejected:
    // whitespace is not skipped.
    auto bad = run({{"data:image/png;base64,Zm9v\n", "a.png", ""}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Invalid symbol 10, offset 4.");
}

TEST_F(HandleImagesTest, OversizedAndEmptyDataUrlsAreRefused) {
    std::string huge = "data:image/png;base64,";
    // "A" is a valid base64 symbol, so the length is the only ground for the refusal.
    huge.append(k_max_data_url_payload + 4, 'A');  // refused unread
    const struct {
        const char* label;
        std::string data;
        const char* filename;
        const char* error;
    } cases[] = {
        {"an oversized payload", std::move(huge), "huge.png", "This file is too large (over 100MB). Please resize it first."},
        // Not a cloud placeholder: the photo came from memory.
        {"an empty payload", "data:image/jpeg;base64,", "empty.jpg",
         "This file is empty (0 bytes): there is no photo in it to compress."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto results = run({{c.data, c.filename, ""}});
        // Unlike undecodable data, these two cases succeed as calls and carry the error in a
        // record.
        ASSERT_TRUE(results.has_value());
        ASSERT_EQ(results->size(), 1u);
        EXPECT_EQ((*results)[0].error, c.error);
        // The name as received, not a path in the input folder. The run number 0 below says that
        // no run was started.
        EXPECT_EQ((*results)[0].originalPath, c.filename);
        EXPECT_EQ((*results)[0].runId, 0u);
        EXPECT_EQ(m_encoder.calls(), 0);
    }
}

TEST_F(HandleImagesTest, ARefusalAnswersOnlyItsRecordAndTakesNoRunNumber) {
    const std::uint64_t run_before = next_run_id().load();
    const fixtures::Bytes gif = fixtures::encode_gif(fixtures::ramp(4, 4, 3));
    model::CompressOptions options;
    // The GIF stands in the middle to show both sides: first.png is already staged and stays
    // there, while third.png is not reached.
    auto results = run({by_data("first.png", png_photo()), by_data("anim.gif", gif), by_data("third.png", png_photo())},
                       options);
    ASSERT_TRUE(results.has_value());
    // The photo staged before the refusal gets no record of its own.
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0].originalPath, "anim.gif");
    EXPECT_EQ((*results)[0].originalSize, gif.size());
    EXPECT_EQ((*results)[0].runId, 0u);
    EXPECT_EQ(staged(), std::set<std::string>{"first.png"});
    EXPECT_EQ(next_run_id().load(), run_before);
    // Options were given, but the call ended before they could be stored.
    EXPECT_FALSE(fs::exists(m_settings / "settings.json"));
    EXPECT_EQ(m_encoder.calls(), 0);
}

TEST_F(HandleImagesTest, ACancelBeforeTheCallIsClearedAndOneBetweenPhotosAnswersEmpty) {
    // A flag left over from an earlier cancel must not stop a new call, so handle_images lowers it
    // at its start; handle_compression alone would leave it up.
    m_cancel = true;
    auto results = run({by_data("a.png", png_photo())});
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(results->size(), 1u);

    const std::uint64_t run_before = next_run_id().load();
    // The hook runs after a photo has been staged. Raising the flag at index 0 lets a.png reach
    // the folder and stops the call before b.png.
    m_environment.photo_staged = [this](std::size_t index) {
        if (index == 0) m_cancel = true;
    };
    results = run({by_data("a.png", png_photo()), by_data("b.png", png_photo())});
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->empty());
    EXPECT_EQ(staged(), std::set<std::string>{"a.png"});
    // The run number is taken after staging, so a cancel at this point uses none up.
    EXPECT_EQ(next_run_id().load(), run_before);
}

TEST_F(HandleImagesTest, CallsThatCompressTakeConsecutiveRunNumbers) {
    // With first as the starting value, a.png takes first, the refused GIF takes nothing, the
    // failing call takes first + 1 and c.png takes first + 2. The counter then stands at first +
    // 3, so a failure leaves a gap in the numbers.
    const std::uint64_t first = next_run_id().load();
    ASSERT_TRUE(run({by_data("a.png", png_photo())}).has_value());
    ASSERT_TRUE(run({by_data("x.gif", fixtures::encode_gif(fixtures::ramp(4, 4, 3)))}).has_value());  // refused
    // Fails inside handle_compression, after its run number was taken.
    m_environment.output_folder = m_dir / "file-in-the-way";
    // A plain file at the output path makes creating the directory fail.
    fixtures::write_file(m_environment.output_folder, fixtures::bytes("x"));
    auto failed = run({by_data("b.png", png_photo())});
    ASSERT_FALSE(failed.has_value());
    // Finding the text at position 0 means the message starts with it; the system's own wording
    // after it is left open.
    EXPECT_EQ(failed.error().message.rfind("WebP compression failed: Failed to create output dir: ", 0), 0u);
    m_environment.output_folder = output();
    auto results = run({by_data("c.png", png_photo())});
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0].runId, first + 2);
    EXPECT_EQ(next_run_id().load(), first + 3);
}

TEST_F(HandleImagesTest, StagedNamesAreCleanedAndMadeUniqueAndResultsMatchTheBytesReceived) {
    // The widths 30 and 31 make the two files differ in bytes, and so in size or digest.
    const fixtures::Bytes one = png_photo(30, 20);
    const fixtures::Bytes two = png_photo(31, 20);
    // The first name loses its folder and becomes photo.png, so the second finds that name taken
    // and is tagged. "con" is a reserved Windows name and gets an underscore.
    auto results = run({by_data("holiday/photo.png", one), by_data("photo.png", two), by_data("con.png", one)});
    ASSERT_TRUE(results.has_value());
    // The tag comes from the digest of the photo being renamed, not of the one that holds the
    // name.
    const std::string tag = runtime::sha256_bytes_hex(two).substr(0, 8);
    EXPECT_EQ(staged(), (std::set<std::string>{"photo.png", "photo~" + tag + ".png", "_con.png"}));
    ASSERT_EQ(results->size(), 3u);
    for (const auto& result : *results) {
        // The records are matched by their tag because their order is not what this test is about.
        const bool is_two = result.originalPath.ends_with("~" + tag + ".png");
        SCOPED_TRACE(result.originalPath);
        EXPECT_EQ(result.originalSha256, runtime::sha256_bytes_hex(is_two ? two : one));
        EXPECT_EQ(result.originalSize, (is_two ? two : one).size());
    }
}

// Names near the file system's 255 bytes, with the real encoders: every
// working copy and output is written, under a name within the limit.
TEST_F(HandleImagesTest, NamesNearTheLengthLimitAreShortenedNotRefused) {
    // Real encoders write real output files, so a name that is too long would fail in the file
    // system.
    m_environment.encoders = imaging_encoders();
    std::string cjk;
    for (int i = 0; i < 40; ++i) cjk += "\u5546\u54c1";  // 80 characters, 240 bytes
    const fixtures::Bytes a = png_photo(30, 20);
    const fixtures::Bytes b = png_photo(31, 20);
    // The suffix "_compressed.webp" takes 16 bytes, so a stem of 245 would make an output name of
    // 261, over the limit of 255. The input names are legal, but their stems must be shortened at
    // staging. The pair with one name must also stay distinct after the cut.
    const struct {
        const char* label;
        std::vector<model::ImageData> images;
    } cases[] = {
        {"a legal 249-byte name", {by_data(std::string(245, 'p') + ".png", a)}},
        {"two photos with one 250-byte name", {by_data(std::string(246, 'q') + ".png", a), by_data(std::string(246, 'q') + ".png", b)}},
        {"80 CJK characters", {by_data(cjk + ".png", a)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto results = run(c.images);
        ASSERT_TRUE(results.has_value()) << results.error().message;
        ASSERT_EQ(results->size(), c.images.size());
        for (const auto& result : *results) {
            EXPECT_EQ(result.error, std::nullopt);
            EXPECT_TRUE(fs::exists(result.compressedPath));
            EXPECT_LE(fs::path(result.compressedPath).filename().native().size(), 255u);
            // The plain ending also shows that no output needed a number to avoid another.
            EXPECT_TRUE(result.compressedPath.ends_with("_compressed.webp"));
        }
    }
}

TEST_F(HandleImagesTest, WithoutOptionsNothingIsResizedStoredOrDelivered) {
    auto results = run({by_data("big.png", png_photo(300, 200))});
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 1u);
    EXPECT_FALSE((*results)[0].geometryChanged);
    EXPECT_FALSE(fs::exists(m_settings / "settings.json"));
    // Without options the machine mode event is sent; a caller has to switch it off explicitly.
    EXPECT_EQ(m_recorder.named("machine_mode").size(), 1u);
    const auto jobs = m_webp_jobs.copy();
    ASSERT_EQ(jobs.size(), 1u);
    // No size limit reaches the encoder, so the 300 by 200 photo keeps its size.
    EXPECT_EQ(jobs[0].max_width, std::nullopt);
    EXPECT_EQ(jobs[0].quality, 75.0f);  // the stored (default) settings
}

TEST_F(HandleImagesTest, AnswersCompressedThenResizeErrorsThenDeliveredPhotos) {
    // The three photos take three ways. This one is already a JPEG and fits into 100 by 100, so it
    // is delivered as it is. The PNG is too large and gets resized and compressed, and the broken
    // file fails in the resize step.
    const fixtures::Bytes small_jpeg = jpeg_photo(80, 60);
    const fixtures::Bytes big_png = png_photo(300, 200);
    const fixtures::Bytes broken = fixtures::bytes("not a photo");
    model::CompressOptions options;
    options.format = "jpeg";
    options.maxWidth = 100;
    options.maxHeight = 100;
    options.preserveQuality = true;
    options.emitMachineMode = false;
    options.dpi = 300;
    auto results = run({by_data("small.jpg", small_jpeg), by_data("big.png", big_png), by_data("broken.png", broken)},
                       options);
    ASSERT_TRUE(results.has_value());
    // The order follows the outcome, not the input: small, big, broken went in, and big, broken,
    // small come out.
    ASSERT_EQ(results->size(), 3u);
    const auto& compressed = (*results)[0];
    const auto& resize_error = (*results)[1];
    const auto& delivered = (*results)[2];
    const std::uint64_t run_id = compressed.runId;

    EXPECT_EQ(compressed.originalPath, (input() / "big.png").string());
    EXPECT_TRUE(compressed.geometryChanged);
    // Size and digest describe the bytes received, although the working copy was rewritten by the
    // resize before compression.
    EXPECT_EQ(compressed.originalSize, big_png.size());
    EXPECT_EQ(compressed.originalSha256, runtime::sha256_bytes_hex(big_png));

    EXPECT_EQ(resize_error.originalPath, (input() / "broken.png").string());
    // No output exists for a failed resize, so the record names the source in both places. Its
    // digest stays empty.
    EXPECT_EQ(resize_error.compressedPath, resize_error.originalPath);
    ASSERT_TRUE(resize_error.error.has_value());
    EXPECT_EQ(resize_error.error->rfind("Could not decode image for resizing: ", 0), 0u);
    EXPECT_EQ(resize_error.runId, run_id);
    EXPECT_EQ(resize_error.originalSha256, "");

    // A delivered photo also gets a file in the output folder, with the usual suffix.
    EXPECT_EQ(delivered.compressedPath, (output() / "small_compressed.jpg").string());
    EXPECT_EQ(delivered.deliveredSource, model::DeliveredSource::unchanged);
    EXPECT_EQ(delivered.originalSha256, runtime::sha256_bytes_hex(small_jpeg));
    EXPECT_EQ(delivered.runId, run_id);
    EXPECT_EQ(delivered.compressedWidth, 80u);

    // The batch saw only the resized photo, with the request's values.
    const auto jobs = m_jpeg_jobs.copy();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].source, input() / "big.png");
    EXPECT_EQ(jobs[0].quality, 92.0f);  // raised for quality preservation
    EXPECT_EQ(jobs[0].dpi, 300u);
    EXPECT_EQ(jobs[0].max_width, 100u);
    EXPECT_TRUE(m_recorder.named("machine_mode").empty());
    // Both copies have to leave the input folder before the batch starts, since it takes its
    // photos from that folder and would process them a second time.
    EXPECT_FALSE(fs::exists(input() / "small.jpg"));
    EXPECT_FALSE(fs::exists(input() / "broken.png"));
}

TEST_F(HandleImagesTest, WhenEverythingWasDeliveredNothingIsCompressed) {
    model::CompressOptions options;
    options.format = "jpeg";
    options.preserveQuality = true;
    auto results = run({by_data("a.jpg", jpeg_photo())}, options);
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 1u);
    // The photo already has the requested format and nothing asks for a resize, so preserving
    // quality means passing it on as received.
    EXPECT_EQ((*results)[0].deliveredSource, model::DeliveredSource::unchanged);
    EXPECT_EQ((*results)[0].reductionPercent, 0.0f);
    EXPECT_EQ(m_encoder.calls(), 0);
    // The batch was not started at all; even an empty one would have reported progress.
    EXPECT_TRUE(m_recorder.named("compression_progress").empty());
}

TEST_F(HandleImagesTest, WhenEveryResizeFailedOnlyTheErrorsAreAnswered) {
    const std::uint64_t run_id = next_run_id().load();
    model::CompressOptions options;
    options.maxWidth = 10;
    options.maxHeight = 10;
    auto results = run({by_data("broken.png", fixtures::bytes("nothing"))}, options);
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0].originalPath, (input() / "broken.png").string());
    // The run number is taken before the resize, so failed photos carry one and the counter moves
    // on by 1.
    EXPECT_EQ((*results)[0].runId, run_id);
    EXPECT_EQ(next_run_id().load(), run_id + 1);
    EXPECT_FALSE(fs::exists(m_settings / "settings.json"));  // ended before the settings step
}

TEST_F(HandleImagesTest, AConvertedTiffIsMeasuredAgainstTheTiffReceived) {
    const fixtures::Bytes tiff = fixtures::encode_tiff(fixtures::gradient(40, 30, 3, SampleType::u16));
    model::CompressOptions preserve_as_png;
    preserve_as_png.format = "png";
    // Once converted, the working copy has the very format requested here, which would make it
    // look like a photo to pass on unchanged.
    preserve_as_png.preserveQuality = true;
    const struct {
        const char* label;
        std::optional<model::CompressOptions> options;
    } cases[] = {
        {"without options", std::nullopt},
        // Its PNG working copy is not the user's file: it is compressed,
        // never delivered as the photo kept unchanged.
        {"preserving quality as png", preserve_as_png},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Resets the recorded calls so that the count of 1 below belongs to this row.
        m_encoder.reset();
        auto results = run({by_data("scan.tif", tiff)}, c.options);
        ASSERT_TRUE(results.has_value());
        ASSERT_EQ(results->size(), 1u);
        EXPECT_EQ(m_encoder.calls(), 1);
        // The path names the PNG working copy, while size and digest still belong to the TIFF that
        // was received.
        EXPECT_EQ((*results)[0].originalPath, (input() / "scan.png").string());
        EXPECT_EQ((*results)[0].originalSize, tiff.size());
        EXPECT_EQ((*results)[0].originalSha256, runtime::sha256_bytes_hex(tiff));
        EXPECT_EQ((*results)[0].deliveredSource, model::DeliveredSource::encoded);
        EXPECT_FALSE((*results)[0].preservedOriginal);
    }
}

TEST_F(HandleImagesTest, AHeicIsDroppedWithTheEventAndTheOthersGoOn) {
    // The bytes resemble a HEIC header but hold no picture, so the conversion step drops the file
    // and the PNG is left to be compressed.
    auto results = run({by_data("x.heic", fixtures::bytes("....ftypheic....")), by_data("a.png", png_photo())});
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 1u);
    // Counted before the second call, which has a HEIC of its own to drop.
    EXPECT_EQ(m_recorder.named("file-conversion-failed").size(), 1u);
    auto alone = run({by_data("y.heic", fixtures::bytes("....ftypheic...."))});
    ASSERT_FALSE(alone.has_value());
    // Once the only photo is dropped the folder is empty, which ends in the same error as an empty
    // list.
    EXPECT_EQ(alone.error().message, "No image files were saved to input directory");
}

TEST_F(HandleImagesTest, TheRequestedMethodAndQualityAreStored) {
    // Preserving quality raises the value to at least 92 for lossy WebP and JPEG: 80 becomes 92
    // and 95 stays. The lossless methods keep the number given. "jpg" is not an accepted name for
    // the JPEG method and ends up as lossy WebP, like any unknown text.
    static const struct {
        const char* format;
        bool preserve;
        float quality;
        float stored_quality;
        const char* method;
    } cases[] = {
        {"webp", true, 80.0f, 92.0f, "webp_lossy"},
        {"webp_lossy", true, 95.0f, 95.0f, "webp_lossy"},
        {"jpeg", true, 80.0f, 92.0f, "lossy"},
        {"jpeg", false, 80.0f, 80.0f, "lossy"},
        {"png", true, 80.0f, 80.0f, "lossless"},
        {"webp_lossless", true, 70.0f, 70.0f, "webp_lossless"},
        {"jpg", false, 60.0f, 60.0f, "webp_lossy"},
        {"anything", false, 60.0f, 60.0f, "webp_lossy"},
    };
    // These fields have no counterpart in the request. They must come through unchanged, which
    // shows that the request is merged into the stored settings.
    model::AppSettings stored;
    stored.strip_exif = false;
    stored.output_folder = "/somewhere";
    stored.vault.vault_enabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.preserve ? " preserved" : ""));
        // Saved again for each row, so that no row starts from the method and quality of the one
        // before.
        ASSERT_TRUE(model::save_settings_file(stored).has_value());
        model::CompressOptions options;
        options.format = c.format;
        options.quality = c.quality;
        const model::AppSettings override_settings = prepare_import_options(options, c.preserve);
        const auto saved = model::load_settings_file();
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->compression_quality, c.stored_quality);
        EXPECT_EQ(model::token(saved->method), c.method);
        EXPECT_EQ(saved->strip_exif, false);
        EXPECT_EQ(saved->output_folder, "/somewhere");
        EXPECT_TRUE(saved->vault.vault_enabled);
        // The answer equals what was written, so the current call uses the same settings as later
        // ones.
        EXPECT_EQ(override_settings, *saved);
    }
}

TEST_F(HandleImagesTest, UnloadableSettingsAreNeverReplacedWithDefaults) {
    model::AppSettings stored;
    stored.compression_quality = 40.0f;
    stored.strip_exif = false;
    ASSERT_TRUE(model::save_settings_file(stored).has_value());
    // The raw bytes are kept, so that even rewriting the file with equal values in another form
    // would be noticed.
    const fixtures::Bytes before = fixtures::read_file(m_settings / "settings.json");
    model::CompressOptions options;
    options.format = "png";
    options.quality = 66.0f;
    model::AppSettings override_settings;
    {
        platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, -1});
        // The settings cannot be read here, so the answer is built from the defaults plus the
        // request and the file is left alone.
        override_settings = prepare_import_options(options, false);
    }
    EXPECT_EQ(fixtures::read_file(m_settings / "settings.json"), before);
    // Quality and method come from the request. The strip setting stays at its default, not at the
    // stored false, because the stored value could not be read.
    model::AppSettings expected;
    expected.compression_quality = 66.0f;
    expected.method = model::CompressionMethod::lossless;
    EXPECT_EQ(override_settings, expected);
}

}  // namespace
}  // namespace prv::batch
