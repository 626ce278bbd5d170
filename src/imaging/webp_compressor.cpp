/*
 * Turns one staged photo into a WebP held in memory, weighs it against the source file and writes
 * one of the two to the output folder. compress_webp_file drives the work: it takes a handed-over
 * picture or the file's bytes, decodes toward the box, shrinks with fit_in_box, encodes, adds the
 * container header and profile, and then follows choose_webp_delivery. The decoder's target and
 * the resize both get their size from fitted_size, so they must be given the same box. The verdict
 * can be revised once, when the source turns out not to be strippable. The output folder is
 * touched only after the encoding has succeeded.
 */
#include "imaging/webp_compressor.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include <webp/encode.h>

#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/icc_profile.h"
#include "imaging/metadata_strip.h"
#include "imaging/output_name.h"
#include "imaging/resample.h"
#include "imaging/sizing.h"
#include "imaging/source.h"
#include "util/path_rules.h"
#include "util/text.h"

namespace prv::imaging {

namespace {

// libwebp's calls return just zero on failure and leave the reason in the picture's error_code;
// this gives that code its words. A code not listed here still gives a usable text.
const char* encoding_error_text(WebPEncodingError error) {
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while flushing the bitstream";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimensions";
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "first partition too big";
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition too big";
        case VP8_ENC_ERROR_BAD_WRITE: return "write failed";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
        case VP8_ENC_ERROR_USER_ABORT: return "aborted";
        default: return "unknown error";
    }
}

// Frees the picture and the writer's memory on every way out.
struct EncodeState {
    WebPPicture picture;
    WebPMemoryWriter writer;
    EncodeState() {
        // Both members are initialised before any step that can fail, so the destructor also works
        // when the import stops half way.
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~EncodeState() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
    // A copy would free the same buffers twice, and its picture's custom_ptr would still point at
    // the first object's writer.
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;
};

}  // namespace

float webp_quality(float quality) {
    // NaN needs its own test because comparisons with it are false, so it would slip through both
    // range checks. -3 gives 0, 130 gives 100 and 82.5 stays.
    if (std::isnan(quality) || quality < 0.0f) return 0.0f;
    if (quality > 100.0f) return 100.0f;
    return quality;
}

std::string webp_limit_text(std::uint32_t width, std::uint32_t height) {
    return "Image dimensions " + std::to_string(width) + "\u00D7" + std::to_string(height) +
           " exceed the WebP maximum of " + std::to_string(k_webp_max_side) + " pixels.";
}

Result<std::vector<std::uint8_t>> encode_webp(const Image& image, const WebpEncodeOptions& options) {
    // Checked before any conversion or import, so an oversized image costs no pixel copy and the
    // error names its size. 16,383 passes and 16,384 fails. It is the image after the resize that
    // counts: a photo 20,000 wide shrunk to 4,000 is accepted.
    if (image.width() > k_webp_max_side || image.height() > k_webp_max_side) {
        return fail(webp_limit_text(image.width(), image.height()));
    }
    WebPConfig config;
    // Fills the whole configuration with defaults, so the branches below set just what differs; it
    // fails when header and library disagree on the interface version.
    if (!WebPConfigInit(&config)) return fail("WebP encoding failed: library version mismatch");
    if (options.lossless) {
        config.lossless = 1;
        // In lossless mode libwebp reads quality as compression effort, not fidelity, so the
        // requested quality is not used here.
        config.quality = 75.0f;
        config.alpha_compression = 0;
    } else {
        config.lossless = 0;
        // Clamped before WebPValidateConfig, which refuses a quality outside 0 to 100.
        config.quality = webp_quality(options.quality);
        config.alpha_compression = 1;
    }
    config.thread_level = options.extra_thread ? 1 : 0;
    if (!WebPValidateConfig(&config)) return fail("WebP encoding failed: invalid configuration");

    // libwebp copies the pixels into its own picture, so 8-bit RGB and RGBA
    // are imported as they are. A lossy picture is imported straight into
    // YUV (the conversion WebPEncode would otherwise make from an ARGB copy,
    // with the same result); lossless needs ARGB.
    Image converted;
    // Points at the caller's image or at the converted copy, which therefore has to live until the
    // import is done. An 8-bit grey image (one channel) and a 16-bit RGB image both take the
    // conversion.
    const Image* pixels = &image;
    if ((image.channels() != 3 && image.channels() != 4) || image.sample_type() != SampleType::u8) {
        converted = to_rgba8(image);
        pixels = &converted;
    }
    EncodeState state;
    // The mode and the size must be set before the import, which allocates the picture's planes
    // from them. Both sides are at most 16,383 here, so the casts to int cannot overflow.
    state.picture.use_argb = options.lossless ? 1 : 0;
    state.picture.width = static_cast<int>(pixels->width());
    state.picture.height = static_cast<int>(pixels->height());
    const int stride = static_cast<int>(pixels->row_bytes());
    const int imported = pixels->channels() == 4 ? WebPPictureImportRGBA(&state.picture, pixels->data(), stride)
                                                 : WebPPictureImportRGB(&state.picture, pixels->data(), stride);
    if (!imported) {
        return fail(std::string("WebP encoding failed: ") + encoding_error_text(state.picture.error_code));
    }
    // WebPEncode hands its output over in pieces; WebPMemoryWrite appends each to the writer that
    // custom_ptr names, so both are set before the call.
    state.picture.writer = WebPMemoryWrite;
    state.picture.custom_ptr = &state.writer;
    if (!WebPEncode(&config, &state.picture)) {
        return fail(std::string("WebP encoding failed: ") + encoding_error_text(state.picture.error_code));
    }
    // The bytes are copied out because the writer's memory is freed when state goes out of scope.
    return std::vector<std::uint8_t>(state.writer.mem, state.writer.mem + state.writer.size);
}

WebpDelivery choose_webp_delivery(const WebpDeliveryFacts& facts) {
    // Strictly smaller: with 100,000 bytes on both sides this test fails and the source can still
    // be kept.
    if (facts.encoded_size < facts.original_size) return WebpDelivery::encoded;
    // A larger encoding still wins when the source cannot stand in for it. A JPEG of 100 KB
    // explicitly asked to become WebP is delivered as WebP even at 120 KB; a WebP source with the
    // same request goes on to the tests below.
    if (facts.geometry_changed || (facts.format_explicitly_requested && !facts.source_is_webp)) {
        return WebpDelivery::encoded;
    }
    // Orientation does not matter on this path: the kept file still has the EXIF tag that turns it
    // upright.
    if (!facts.strip_exif) return WebpDelivery::source_unchanged;
    if (!facts.source_strippable || facts.orientation_applied) return WebpDelivery::encoded;
    return WebpDelivery::source_stripped;
}

namespace {

// The size fit_in_box gives a photo of size `photo`; nullopt when it keeps it.
std::optional<Dimensions> fitted_size(Dimensions photo, std::optional<std::uint32_t> max_width,
                                      std::optional<std::uint32_t> max_height) {
    if (!max_width && !max_height) return std::nullopt;
    // A missing side must never be the limiting one. For 4000 x 3000 with only a width of 1000,
    // the width ratio is 0.25 and the height ratio over a million, so the result is 1000 x 750.
    const std::uint32_t box_width = max_width.value_or(std::numeric_limits<std::uint32_t>::max());
    const std::uint32_t box_height = max_height.value_or(std::numeric_limits<std::uint32_t>::max());
    // This test is what prevents enlarging, since fit_box_size does not cap its scale: 800 x 600
    // in a 1000 x 1000 box would come out as 1000 x 750.
    if (photo.width <= box_width && photo.height <= box_height) return std::nullopt;
    const Dimensions n = fit_box_size(photo, box_width, box_height);
    // Sizes are at least 1, so a 1 x 1 photo with a zero box side exceeds the box and yet keeps
    // its size; no resample is needed then.
    if (n == photo) return std::nullopt;
    return n;
}

}  // namespace

Image fit_in_box(Image image, std::optional<std::uint32_t> max_width, std::optional<std::uint32_t> max_height) {
    const auto n = fitted_size({image.width(), image.height()}, max_width, max_height);
    if (!n) return image;
    return resize_lanczos3(image, n->width, n->height);
}

Image fit_in_box(DecodedPhoto photo, std::optional<std::uint32_t> max_width, std::optional<std::uint32_t> max_height,
                 const std::function<bool()>& spare_thread) {
    // Sized from the whole photo, not from the pixels held. A 4000 x 3000 photo held at 2000 x
    // 1500 still becomes 1000 x 750 in a box of 1000, without the rounding of the reduction
    // entering the result.
    const auto n = fitted_size(photo.full_size, max_width, max_height);
    if (!n) return std::move(photo.image);
    if (spare_thread && spare_thread()) return resize_lanczos3_in_bands(photo.image, n->width, n->height, photo.span, 1);
    return resize_lanczos3(photo.image, n->width, n->height, photo.span);
}

ResampleTarget fit_in_box_target(std::optional<std::uint32_t> max_width, std::optional<std::uint32_t> max_height) {
    // The box is captured by value, so the target stays valid after this call returns.
    return [max_width, max_height](Dimensions upright) { return fitted_size(upright, max_width, max_height); };
}

std::string kept_source_extension(std::span<const std::uint8_t> source_bytes, const std::filesystem::path& source) {
    // Content goes before the name: a PNG called photo.jpg is kept as "png". A recognised format
    // without a case here falls back to the path's extension.
    if (const auto format = guess_format_by_signature(source_bytes)) {
        switch (*format) {
            case ImageFormat::png: return "png";
            case ImageFormat::jpeg: return "jpg";
            case ImageFormat::gif: return "gif";
            case ImageFormat::webp: return "webp";
            case ImageFormat::tiff: return "tiff";
            case ImageFormat::bmp: return "bmp";
            default: break;
        }
    }
    const auto extension = util::path_extension(source.native());
    if (extension && util::is_valid_utf8(*extension)) return std::string(*extension);
    return "img";
}

Result<model::CompressionResult> compress_webp_file(const WebpJob& job) {
    // A picture handed over by the resize pass is what decoding its PNG
    // working copy gives; the file's bytes are then read only if they are
    // to be delivered.
    SizedPicture* handed = current_picture(job.sized, job.source);
    auto source = read_unless_handed(handed, job.source);
    if (!source) return fail("Failed to read image: " + source.error().message);

    // The profile travels whatever stripExif says: it is colour, not personal
    // data, and dropping it shifts the colours of wide-gamut photos. A grey or
    // CMYK profile does not describe the RGB pixels we write, so it stays.
    std::optional<std::vector<std::uint8_t>> profile;
    if (handed) {
        profile = handed->profile;
    } else if (source->size() >= 2) {
        profile = extract_icc_profile(*source);
    }
    if (profile && !icc_profile_fits_rgb(*profile)) profile.reset();

    auto decoded = handed ? Result<DecodedPhoto>(take_decoded(*handed))
                          : decode_source_toward(*source, fit_in_box_target(job.max_width, job.max_height));
    if (!decoded) return fail("Failed to decode image: " + decoded.error().message);
    // Orientation and full size are noted now because the decoded photo is moved into fit_in_box
    // below. The full size is needed since the image may hold fewer pixels, and comparing with
    // those could hide a shrink.
    const bool oriented = decoded->orientation != 1;
    const std::uint32_t source_width = decoded->full_size.width;
    const std::uint32_t source_height = decoded->full_size.height;

    // The byte count already read stands in when the file system cannot say:
    // 0 would make every encoding look larger than its source.
    std::error_code size_error;
    std::uint64_t original_size = std::filesystem::file_size(job.source, size_error);
    if (size_error) original_size = handed ? handed->stamp.size : source->size();

    Image resized = fit_in_box(std::move(*decoded), job.max_width, job.max_height, job.spare_thread);
    const bool geometry_changed = resized.width() != source_width || resized.height() != source_height;
    // The resize pass writes its working copies as PNG.
    const bool source_is_webp = !handed && guess_format_by_signature(*source) == ImageFormat::webp;

    const bool extra_thread = job.spare_thread && job.spare_thread();
    auto encoded = encode_webp(resized, {.quality = job.quality, .lossless = job.lossless, .extra_thread = extra_thread});
    if (!encoded) return fail(encoded.error());
    // libwebp and the profile writer add no EXIF, so the encoding needs no
    // stripping (and so keeps the extended header given here).
    std::vector<std::uint8_t> bytes = ensure_vp8x_for_alpha(*encoded, resized.width(), resized.height());
    if (profile) bytes = inject_icc_profile(bytes, *profile, resized.width(), resized.height());

    auto output = output_path(job.source, job.output_folder, "webp");
    if (!output) return fail(output.error());
    if (bytes.empty()) return fail("WebP encoder returned empty output");

    // Counted after header and profile are added, so the comparison is between files as delivered:
    // 9,000 encoded bytes with a 3,000-byte profile lose to a source of 11,000.
    const std::uint64_t encoded_size = bytes.size();
    std::fputs(size_line("webp_compress", original_size, encoded_size, job.source).c_str(), stderr);

    if (auto created = create_output_folder(output->parent_path()); !created) return fail(created.error());

    model::CompressionResult result = source_result(job.source, original_size, job.run_id);

    // source_strippable keeps its default of true, as stripping has not been tried yet; the branch
    // below clears it if the container cannot be parsed.
    WebpDeliveryFacts facts{.original_size = original_size,
                            .encoded_size = encoded_size,
                            .geometry_changed = geometry_changed,
                            .format_explicitly_requested = job.format_explicitly_requested,
                            .source_is_webp = source_is_webp,
                            .strip_exif = job.strip_exif,
                            .orientation_applied = oriented};
    WebpDelivery delivery = choose_webp_delivery(facts);
    std::vector<std::uint8_t> kept_bytes;
    // With a handed picture the file has not been read so far; stripping, comparing and naming the
    // kept source all need its bytes.
    if (delivery != WebpDelivery::encoded && handed) {
        source = read_source_for_compress(job.source);
        if (!source) return fail("Failed to read image: " + source.error().message);
    }
    if (delivery != WebpDelivery::encoded) {
        // The source's bytes were read whole; they are what is kept.
        StrippedBytes stripped = strip_metadata_checked(*source, job.strip_exif);
        // The second verdict here is sure to be the encoding: the size and conversion tests
        // already failed once, and strip_exif with an unstrippable source then selects it. Without
        // strip_exif an unparsed container does no harm, as nothing has to be removed.
        if (stripped.outcome == StripOutcome::unparsed && job.strip_exif) {
            facts.source_strippable = false;
            delivery = choose_webp_delivery(facts);
        } else {
            kept_bytes = std::move(stripped.bytes);
            // Stripping a source that had nothing to remove can give back identical bytes, so a
            // planned source_stripped may end as source_unchanged.
            delivery = kept_bytes == *source ? WebpDelivery::source_unchanged : WebpDelivery::source_stripped;
        }
    }

    if (delivery == WebpDelivery::encoded) {
        auto written = write_to_claimed_path(*output, bytes);
        if (!written) return fail("Failed to write output: " + written.error().message);
        // The path recorded is the one actually claimed, which may differ from the one proposed
        // when that name was taken.
        record_delivery(result, *written, encoded_size, model::DeliveredSource::encoded);
        result.compressedWidth = resized.width();
        result.compressedHeight = resized.height();
        result.geometryChanged = geometry_changed;
        result.formatChanged = !source_is_webp;
    } else {
        const bool unchanged = delivery == WebpDelivery::source_unchanged;
        // Named like the WebP, so it cannot fail where that name did not.
        auto kept = output_path(job.source, job.output_folder, kept_source_extension(*source, job.source));
        if (!kept) return fail(kept.error());
        auto written = write_to_claimed_path(*kept, kept_bytes);
        // The wording follows the request, not the outcome: with strip_exif set, a source that
        // came through unchanged is still reported as stripped output.
        if (!written) {
            return fail((job.strip_exif ? "Failed to write stripped output: " : "Failed to write fallback output: ") +
                        written.error().message);
        }
        record_delivery(result, *written, kept_bytes.size(),
                        unchanged ? model::DeliveredSource::unchanged : model::DeliveredSource::metadata_stripped);
        // A source is kept only when the geometry did not change, so these equal the resized
        // image's sides.
        result.compressedWidth = source_width;
        result.compressedHeight = source_height;
        // The delivered bytes are the source's, in the source's format.
        result.formatChanged = false;
    }
    return result;
}

Result<model::CompressionResult> compress_webp_file_dispatch(const WebpJob& job) { return compress_webp_file(job); }

}  // namespace prv::imaging
