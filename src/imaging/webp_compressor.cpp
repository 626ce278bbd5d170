#include "imaging/webp_compressor.h"

#include <cmath>
#include <string>

#include <webp/encode.h>

namespace prv::imaging {

namespace {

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
        WebPPictureInit(&picture);
        WebPMemoryWriterInit(&writer);
    }
    ~EncodeState() {
        WebPPictureFree(&picture);
        WebPMemoryWriterClear(&writer);
    }
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;
};

}  // namespace

float webp_quality(float quality) {
    if (std::isnan(quality) || quality < 0.0f) return 0.0f;
    if (quality > 100.0f) return 100.0f;
    return quality;
}

std::string webp_limit_text(std::uint32_t width, std::uint32_t height) {
    return "Image dimensions " + std::to_string(width) + "\u00D7" + std::to_string(height) +
           " exceed the WebP maximum of " + std::to_string(k_webp_max_side) + " pixels.";
}

Result<std::vector<std::uint8_t>> encode_webp(const Image& image, const WebpEncodeOptions& options) {
    if (image.width() > k_webp_max_side || image.height() > k_webp_max_side) {
        return fail(webp_limit_text(image.width(), image.height()));
    }
    WebPConfig config;
    if (!WebPConfigInit(&config)) return fail("WebP encoding failed: library version mismatch");
    if (options.lossless) {
        config.lossless = 1;
        config.quality = 75.0f;
        config.alpha_compression = 0;
    } else {
        config.lossless = 0;
        config.quality = webp_quality(options.quality);
        config.alpha_compression = 1;
    }
    if (!WebPValidateConfig(&config)) return fail("WebP encoding failed: invalid configuration");

    // libwebp copies the pixels into its own ARGB picture, so an image that is
    // already 8-bit RGBA is imported as it is.
    Image converted;
    const Image* rgba = &image;
    if (image.channels() != 4 || image.sample_type() != SampleType::u8) {
        converted = to_rgba8(image);
        rgba = &converted;
    }
    EncodeState state;
    state.picture.use_argb = 1;
    state.picture.width = static_cast<int>(rgba->width());
    state.picture.height = static_cast<int>(rgba->height());
    if (!WebPPictureImportRGBA(&state.picture, rgba->data(), static_cast<int>(rgba->row_bytes()))) {
        return fail(std::string("WebP encoding failed: ") + encoding_error_text(state.picture.error_code));
    }
    state.picture.writer = WebPMemoryWrite;
    state.picture.custom_ptr = &state.writer;
    if (!WebPEncode(&config, &state.picture)) {
        return fail(std::string("WebP encoding failed: ") + encoding_error_text(state.picture.error_code));
    }
    return std::vector<std::uint8_t>(state.writer.mem, state.writer.mem + state.writer.size);
}

float reduction_percent(std::uint64_t original_size, std::uint64_t delivered_size) {
    if (original_size == 0) return 0.0f;
    const float percent = (static_cast<float>(original_size) - static_cast<float>(delivered_size)) * 100.0f /
                          static_cast<float>(original_size);
    return percent > 0.0f ? percent : 0.0f;
}

WebpDelivery choose_webp_delivery(const WebpDeliveryFacts& facts) {
    if (facts.encoded_size < facts.original_size) return WebpDelivery::encoded;
    if (facts.geometry_changed || (facts.format_explicitly_requested && !facts.source_is_webp)) {
        return WebpDelivery::encoded;
    }
    if (!facts.strip_exif) return WebpDelivery::source_unchanged;
    if (!facts.source_strippable) return WebpDelivery::encoded;
    return WebpDelivery::source_stripped;
}

}  // namespace prv::imaging
