/*
 * Header reads and decodes here start from the same parsed bitstream header, whose failures come
 * back as format errors. Decoding then takes one of three routes: the animation decoder for
 * animated files, libwebp's scaler for opaque stills whose target is small enough, or a whole
 * decode straight into the image's own memory. Each route passes a memory check on the photo's own
 * size before its pixels are allocated. Orientation is read separately through the demuxer and
 * only stored in the result, so the pixels leave here as the file holds them.
 */
#include "imaging/codecs/webp.h"

#include <cstring>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "imaging/codecs/codec_common.h"
#include "imaging/orientation.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "WebP";

// Used for header failures only; the decode routes answer with a fixed text. VP8_STATUS_OK would
// fall to the default, so call this after a failed status.
const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "unknown error";
    }
}

// Releases the demuxer on each way out of read_orientation. One owner per handle: a copy would
// delete it twice.
struct Demuxer {
    WebPDemuxer* demux = nullptr;
    ~Demuxer() { WebPDemuxDelete(demux); }
};

// Owns the decoder and, through it, the frame buffer it hands out, so pixels must be copied out
// before this goes out of scope.
struct AnimDecoder {
    WebPAnimDecoder* dec = nullptr;
    ~AnimDecoder() { WebPAnimDecoderDelete(dec); }
};

// Falls back to 1, the orientation that changes nothing, when the container cannot be parsed or
// carries no EXIF, so bad metadata alone does not fail a decode.
std::uint8_t read_orientation(std::span<const std::uint8_t> bytes) {
    WebPData data{bytes.data(), bytes.size()};
    Demuxer d;
    // The demuxer points into `bytes` without copying them, so they must outlive it.
    d.demux = WebPDemux(&data);
    if (d.demux == nullptr) return 1;
    // The container's flag decides first: an EXIF chunk in a file that does not set the flag is
    // ignored.
    if ((WebPDemuxGetI(d.demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) == 0) return 1;
    WebPChunkIterator it;
    std::uint8_t orientation = 1;
    // Chunk numbers count from 1. The iterator needs releasing only after a successful get, and
    // its chunk is read before that release.
    if (WebPDemuxGetChunk(d.demux, "EXIF", 1, &it)) {
        orientation = exif_orientation({it.chunk.bytes, it.chunk.size});
        WebPDemuxReleaseChunkIterator(&it);
    }
    return orientation;
}

// `w` and `h` must be the canvas size from the header, because the copy at the end reads w × h × 4
// bytes from a canvas-sized frame: 20,000 bytes for 100×50.
Result<Image> decode_animation_first_frame(std::span<const std::uint8_t> bytes, std::uint32_t w, std::uint32_t h) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail(format_error(k_format, "decoder version mismatch"));
    // Four bytes per pixel with straight alpha, matching the four-channel image filled below.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{bytes.data(), bytes.size()};
    AnimDecoder a;
    a.dec = WebPAnimDecoderNew(&data, &options);
    if (a.dec == nullptr) return fail(format_error(k_format, "invalid animation"));
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(a.dec, &frame, &timestamp) || frame == nullptr) {
        return fail(format_error(k_format, "invalid animation frame"));
    }
    Image image(w, h, 4, SampleType::u8);
    // The frame belongs to the decoder and dies with it, hence the copy. A single block copy
    // relies on both buffers having rows without padding.
    std::memcpy(image.data(), frame, image.size_bytes());
    return image;
}

// Frees a decode buffer libwebp may have allocated (none when the output
// memory is ours, as here).
struct DecoderConfig {
    WebPDecoderConfig config;
    ~DecoderConfig() { WebPFreeDecBuffer(&config.output); }
};

// An opaque still photo decoded by libwebp's scaler to `size`. The scaler
// averages areas, which at a reduction to twice the target keeps what the
// final Lanczos3 step keeps; it is not used for alpha, whose averages could
// turn a nearly opaque edge opaque.
Result<Image> decode_scaled(std::span<const std::uint8_t> bytes, Dimensions size) {
    DecoderConfig d;
    if (!WebPInitDecoderConfig(&d.config)) return fail(format_error(k_format, "decoder version mismatch"));
    // Allocated before decoding because libwebp writes directly into it; three channels match
    // MODE_RGB below.
    Image image(size.width, size.height, 3, SampleType::u8);
    d.config.options.use_scaling = 1;
    d.config.options.scaled_width = static_cast<int>(size.width);
    d.config.options.scaled_height = static_cast<int>(size.height);
    d.config.output.colorspace = MODE_RGB;
    // Makes libwebp write into the image instead of allocating a buffer. The stride and size must
    // describe that image exactly, since libwebp checks them against the scaled size before it
    // writes.
    d.config.output.is_external_memory = 1;
    d.config.output.u.RGBA.rgba = image.data();
    d.config.output.u.RGBA.stride = static_cast<int>(image.row_bytes());
    d.config.output.u.RGBA.size = image.size_bytes();
    // The same text as the whole decode's, whatever libwebp's status.
    if (WebPDecode(bytes.data(), bytes.size(), &d.config) != VP8_STATUS_OK) {
        return fail(format_error(k_format, "bitstream error"));
    }
    return image;
}

// The bitstream's header facts, with a usable size.
Result<WebPBitstreamFeatures> read_features(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return fail(format_error(k_format, status_text(status)));
    // libwebp reports signed sizes; refusing zero and negative ones here lets the callers cast to
    // unsigned without further tests.
    if (features.width <= 0 || features.height <= 0) return fail(format_error(k_format, "invalid image size"));
    return features;
}

}  // namespace

Result<Dimensions> webp_dimensions(std::span<const std::uint8_t> bytes) {
    auto features = read_features(bytes);
    if (!features) return fail(features.error());
    return Dimensions{static_cast<std::uint32_t>(features->width), static_cast<std::uint32_t>(features->height)};
}

// The alpha flag is the one webp_decode uses to choose between three and four channels, so both
// agree on a file.
Result<HeaderFacts> webp_header_facts(std::span<const std::uint8_t> bytes) {
    auto features = read_features(bytes);
    if (!features) return fail(features.error());
    return HeaderFacts{{static_cast<std::uint32_t>(features->width), static_cast<std::uint32_t>(features->height)},
                       features->has_alpha != 0};
}

// `span` is left at its default on all routes, and decode_source_toward fills it in.
Result<DecodedPhoto> webp_decode(std::span<const std::uint8_t> bytes, const ResampleTarget& target) {
    auto read = read_features(bytes);
    if (!read) return fail(read.error());
    const WebPBitstreamFeatures& features = *read;
    const auto w = static_cast<std::uint32_t>(features.width);
    const auto h = static_cast<std::uint32_t>(features.height);

    DecodedPhoto photo;
    // Read before any pixels because the target is stated for the upright photo, while the scaler
    // needs a size in stored orientation.
    photo.orientation = read_orientation(bytes);
    photo.full_size = {w, h};
    // Animations ignore the target. The 8 bytes per pixel in the check are two RGBA buffers of 4
    // each, 8,000,000 bytes for 1000×1000, and the product is widened to 64 bits before
    // multiplying.
    if (features.has_animation) {
        // The animation decoder keeps a canvas and a previous-frame copy.
        if (auto ok = check_before_allocation(w, h, 4, 1, std::uint64_t{w} * h * 8); !ok) return fail(ok.error());
        auto image = decode_animation_first_frame(bytes, w, h);
        if (!image) return fail(image.error());
        photo.image = std::move(*image);
        return photo;
    }
    const int channels = features.has_alpha ? 4 : 3;
    // The memory test stays on the photo's own size, reduced or not.
    if (auto ok = check_before_allocation(w, h, channels, 1); !ok) return fail(ok.error());
    if (!features.has_alpha) {
        const auto wanted = stored_resample_target(target, photo.full_size, photo.orientation);
        // Passing this test also means that the doubled size is non-zero and no larger than the
        // photo, so it cannot overflow. A 4000×3000 photo wanted at 800×600 is decoded at
        // 1600×1200; wanted at 2500×1875 it is decoded whole.
        if (wanted && worth_reducing(photo.full_size, *wanted)) {
            auto image = decode_scaled(bytes, {wanted->width * 2, wanted->height * 2});
            if (!image) return fail(image.error());
            photo.image = std::move(*image);
            return photo;
        }
    }
    photo.image = Image(w, h, channels, SampleType::u8);
    const int stride = static_cast<int>(photo.image.row_bytes());
    std::uint8_t* out =
        channels == 4
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), photo.image.data(), photo.image.size_bytes(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), photo.image.data(), photo.image.size_bytes(), stride);
    // libwebp returns null on failure, possibly after writing some rows; the partly filled image
    // is dropped with `photo`.
    if (out == nullptr) return fail(format_error(k_format, "bitstream error"));
    return photo;
}

}  // namespace prv::imaging::codecs
