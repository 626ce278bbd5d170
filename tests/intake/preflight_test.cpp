/*
 * Checks the warnings and refusals given before photos are saved, for files on disk and for images
 * passed as data URLs. Each table row holds a request and the complete list of items it should
 * return; a photo without an issue is absent, so an empty list means that everything passed. A
 * photo on disk is identified by its path, one in memory by the key that came with it. The last
 * test goes one level lower, to a single image, to show that an oversized payload is refused by
 * its length.
 */
#include "intake/preflight.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "imaging/png/png_chunks.h"
#include "intake_fixtures.h"
#include "support/temp_dir.h"
#include "util/base64.h"

namespace prv::intake {
namespace {

using namespace testing;
using model::IssueSeverity;
using model::PreflightIssue;
namespace fs = std::filesystem;

constexpr const char* k_transparency_jpeg = "This photo has transparent areas that will become solid when saved as JPEG.";

// A width of nullopt is enough to mean no box: the rows named that way leave the height at 2000,
// and still nothing is checked.
model::CompressOptions options(std::string format, std::optional<std::uint32_t> width = 2000,
                               std::optional<std::uint32_t> height = 2000) {
    model::CompressOptions o;
    o.format = std::move(format);
    o.maxWidth = width;
    o.maxHeight = height;
    return o;
}

PreflightIssue cannot(std::string message) { return {IssueSeverity::cannot_process, std::move(message)}; }
PreflightIssue warning(std::string message) { return {IssueSeverity::warning, std::move(message)}; }

// The header can be replaced to break the URL in one place while the payload stays good.
std::string data_url(const Bytes& bytes, const std::string& header = "data:image/png;base64,") {
    return header + util::base64_encode(bytes);
}

// A BMP whose header claims another size (its pixels are never read here).
Bytes bmp_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes bmp = imaging::fixtures::encode_bmp(imaging::fixtures::ramp(2, 2, 3));
    // A BMP keeps its width at offset 18 and its height at 22, each in four bytes with the lowest
    // first: 11585 is 0x2D41 and is stored as 41 2D 00 00. The file stays tiny while its header
    // claims millions of pixels.
    for (int i = 0; i < 4; ++i) {
        bmp[18 + i] = static_cast<std::uint8_t>(width >> (8 * i));
        bmp[22 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    }
    return bmp;
}

class Preflight : public ::testing::Test {
protected:
    prv::testing::TempDir dir;
    // Returns the path as the string the job receives, so the same text can stand in a row's
    // request and in its expected item.
    std::string put(const std::string& name, const Bytes& bytes) {
        write_file(dir / name, bytes);
        return (dir / name).string();
    }
};

TEST_F(Preflight, PhotosOnDisk) {
    const std::string opaque = put("opaque.jpg", jpeg_photo(600, 400));
    const std::string alpha = put("alpha.png", png_photo(60, 40, 4));
    // A palette PNG has no alpha channel. Its transparency is in the tRNS chunk, so a test that
    // only counted channels would miss it.
    const std::string palette_alpha = put("palette.png", imaging::fixtures::encode_png(
                                                             imaging::fixtures::ramp(6, 4, 3), {.palette = true, .trns = true}));
    // The tRNS chunk lies beyond every window but the whole file.
    Bytes far = imaging::fixtures::encode_png(imaging::fixtures::ramp(6, 4, 3), {.palette = true, .trns = true});
    // The 8-byte signature and the 25-byte IHDR chunk have to stay in front. The private chunk
    // goes in after them, so the palette and tRNS keep their order and move 1,200,012 bytes
    // further back. Its type begins with a lower-case letter, which tells decoders that they may
    // skip it.
    Bytes far_out(far.begin(), far.begin() + 33);
    imaging::png::append_chunk(far_out, "prVt", Bytes(1'200'000, 7));
    far_out.insert(far_out.end(), far.begin() + 33, far.end());
    const std::string palette_alpha_far = put("palette-far.png", far_out);
    const std::string alpha_unknown_extension = put("alpha.dat", png_photo(60, 40, 4));
    const std::string alpha_named_jpeg = put("alpha-named.jpg", png_photo(60, 40, 4));
    const std::string tall = put("tall.jpg", jpeg_photo(800, 1200));
    const std::string gif = put("anim.gif", gif_photo(6, 4));
    fs::create_directory(dir / "folder");
    const std::string folder = (dir / "folder").string();
    const std::string missing = (dir / "missing.jpg").string();

    // The sizes of the photos decide several rows. tall.jpg is 800 x 1200, so its width is below
    // amazon's 1000, which brings only a warning. opaque.jpg is 600 x 400 and cannot fill a 1000 x
    // 1000 crop, which is a refusal, yet it passes in the larger 2000 x 2000 box when sizingMode
    // is left alone.
    const struct {
        const char* name;
        std::vector<std::string> paths;
        model::CompressOptions options;
        std::optional<std::string> preset;
        // Items keep the order of the request, and repeated paths are not merged: alpha, opaque,
        // alpha gives two items for alpha.png and none for opaque.jpg.
        std::vector<model::PreflightItem> expected;
    } cases[] = {
        {"no box: nothing is opened, not even a missing path", {missing, folder}, options("jpeg", std::nullopt),
         "etsy", {}},
        {"every photo passes", {opaque, tall}, options("jpeg"), std::nullopt, {}},
        {"an empty list", {}, options("jpeg"), "amazon", {}},
        {"etsy refuses webp", {opaque}, options("webp"), "etsy",
         {{opaque, "opaque.jpg", {cannot("This marketplace doesn't accept WEBP files. Choose one of: JPEG, PNG.")}}}},
        {"tokens are compared as written", {opaque}, options("jpg"), "etsy",
         {{opaque, "opaque.jpg", {cannot("This marketplace doesn't accept JPG files. Choose one of: JPEG, PNG.")}}}},
        {"etsy takes png in any case", {opaque}, options("PNG"), "etsy", {}},
        {"amazon's minimum", {tall}, options("jpeg"), "amazon",
         {{tall, "tall.jpg",
           {warning("This photo is below the recommended minimum of 1000 x 1000. It will not be enlarged.")}}}},
        {"alpha saved as jpeg", {alpha}, options("jpeg"), std::nullopt, {{alpha, "alpha.png", {warning(k_transparency_jpeg)}}}},
        {"alpha saved as webp", {alpha}, options("webp"), std::nullopt, {}},
        {"alpha saved as png", {alpha}, options("png"), std::nullopt, {}},
        {"a palette's tRNS counts as alpha", {palette_alpha}, options("jpeg"), std::nullopt,
         {{palette_alpha, "palette.png", {warning(k_transparency_jpeg)}}}},
        {"a tRNS chunk after a large private chunk", {palette_alpha_far}, options("jpeg"), std::nullopt,
         {{palette_alpha_far, "palette-far.png", {warning(k_transparency_jpeg)}}}},
        // The alpha test picks its decoder by the extension; the size checks still apply.
        {"an extension that names no format: no alpha", {alpha_unknown_extension}, options("jpeg", 0, 10), std::nullopt,
         {{alpha_unknown_extension, "alpha.dat",
           {cannot("The size 0 x 10 isn't valid. Use whole numbers of pixels greater than zero.")}}}},
        {"an extension that names another decoder: no alpha", {alpha_named_jpeg}, options("jpeg"), std::nullopt, {}},
        {"crop would enlarge", {opaque}, [] {
             // options() takes no sizing mode, so it is set here before the finished value goes
             // into the row.
             auto o = options("jpeg", 1000, 1000);
             o.sizingMode = "crop";
             return o;
         }(),
         std::nullopt, {{opaque, "opaque.jpg", {cannot("This image is too small to create 1000 x 1000 without enlarging it.")}}}},
        {"refusals carry the per-item reason", {folder, missing, gif}, options("jpeg"), std::nullopt,
         {{folder, "folder", {cannot(k_not_file)}},
          {missing, "missing.jpg", {cannot(k_unavailable)}},
          {gif, "anim.gif", {cannot(k_gif)}}}},
        {"a path given twice gives two items", {alpha, opaque, alpha}, options("jpeg"), std::nullopt,
         {{alpha, "alpha.png", {warning(k_transparency_jpeg)}}, {alpha, "alpha.png", {warning(k_transparency_jpeg)}}}},
        {"a path without a last component is its own file name", {"/"}, options("jpeg"), std::nullopt,
         {{"/", "/", {cannot(k_not_file)}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = preflight_images_job(c.paths, c.options, c.preset);
        EXPECT_EQ(model::to_json(items), model::to_json(c.expected));
    }
}

TEST_F(Preflight, PhotosInMemory) {
    const Bytes alpha = png_photo(60, 40, 4);
    const Bytes opaque = jpeg_photo(600, 400);
    const auto image = [](std::string data) { return model::PreflightImageData{std::move(data), "shown.png", "key-1"}; };
    // The key stands where a photo on disk has its path. The texts can differ too: a GIF in memory
    // gets the general "not a supported photo format", while on disk it gets the sentence about
    // GIF images.
    const auto refused = [](const std::string& message) {
        return std::vector<model::PreflightItem>{{"key-1", "shown.png", {cannot(message)}}};
    };
    std::string with_line_break = data_url(alpha);
    // The header is 22 characters long, so position 40 is 18 characters into the payload: the
    // Base64 is broken, not the header.
    with_line_break.insert(40, "\n");
    // The two BMP rows enclose the pixel limit: 11585 x 11585 = 134,212,225 passes and 11586 x
    // 11586 = 134,235,396 does not. Their box of 20000 x 20000 is larger than either image, so
    // only the pixel count can refuse them.
    const struct {
        const char* name;
        std::string data;
        model::CompressOptions options;
        std::vector<model::PreflightItem> expected;
    } cases[] = {
        {"an opaque photo passes", data_url(opaque, "data:image/jpeg;base64,"), options("jpeg"), {}},
        {"alpha saved as jpeg", data_url(alpha), options("jpeg"), {{"key-1", "shown.png", {warning(k_transparency_jpeg)}}}},
        {"no media type is fine", data_url(alpha, "data:;base64,"), options("png"), {}},
        {"without ;base64", data_url(alpha, "data:image/png,"), options("png"), refused(k_decode_failed)},
        {"without a comma", "data:image/png;base64", options("png"), refused(k_decode_failed)},
        {"not a data URL", data_url(alpha, "file:///x;base64,"), options("png"), refused(k_decode_failed)},
        {"a line break in the payload", with_line_break, options("png"), refused(k_decode_failed)},
        {"padding left out", [&] {
             // Four bytes encode to eight characters, the last two of them '='. Taking those off
             // leaves six, which are refused rather than completed.
             std::string url = data_url(Bytes{1, 2, 3, 4});
             while (url.back() == '=') url.pop_back();
             return url;
         }(),
         options("png"), refused(k_decode_failed)},
        {"a GIF", data_url(gif_photo(6, 4)), options("png"), refused(k_not_a_photo)},
        {"JPEG XL", data_url(jpeg_xl_container()), options("png"), refused(k_not_a_photo)},
        {"an empty payload", "data:image/png;base64,", options("png"), refused(k_not_a_photo)},
        {"a damaged header", data_url(broken_jpeg()), options("png"), refused(k_decode_failed)},
        {"AVIF, which no decoder reads", data_url(avif_start()), options("png"), refused(k_decode_failed)},
        {"an animated PNG is taken as a still", data_url(animated_png()), options("png"), {}},
        {"134,212,225 pixels pass", data_url(bmp_claiming(11585, 11585)), options("png", 20000, 20000), {}},
        {"134,235,396 pixels are too many", data_url(bmp_claiming(11586, 11586)), options("png", 20000, 20000),
         refused(k_too_large)},
        {"no box: nothing is checked", "garbage", options("png", std::nullopt), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One image per call and no preset, so each answer depends on the image and the options
        // alone.
        const auto items = preflight_image_data_job({image(c.data)}, c.options, std::nullopt);
        EXPECT_EQ(model::to_json(items), model::to_json(c.expected));
    }
}

TEST_F(Preflight, AnOversizedPayloadIsRefusedBeforeItIsDecoded) {
    // Not Base64 at all: decoding it would answer "could not be opened".
    const std::string payload(279'620'269, '!');
    const auto item = preflight_image_bytes({"data:;base64," + payload, "big.png", "k"},
                                            *resolve_preset(options("png"), std::nullopt), options("png"));
    // Stops the test when no item comes back, since the next check dereferences it.
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->issues, std::vector<PreflightIssue>{cannot(k_too_large)});
}

}  // namespace
}  // namespace prv::intake
