/*
 * Builds the decoders' error text, refuses images whose sides, pixels or buffers go over the
 * limits, and works out resample sizes in the stored orientation.
 */
#include "imaging/codecs/codec_common.h"

namespace prv::imaging::codecs {

Error format_error(std::string_view format, std::string_view detail) {
    std::string text = "Format error decoding ";
    text += format;
    text += ": ";
    text += detail;
    return Error(std::move(text));
}

Result<void> check_decoder_memory(std::uint64_t bytes) {
    if (bytes > k_max_decoder_bytes) return fail("Memory limit exceeded");
    return {};
}

Result<void> check_before_allocation(std::uint32_t width, std::uint32_t height, int channels,
                                     std::size_t sample_bytes, std::uint64_t extra_bytes) {
    // The side limits are tested first, so the product below is formed only for sizes they admit.
    if (auto limits = check_decode_limits({width, height}); !limits) return limits;
    std::uint64_t bytes = std::uint64_t{width} * height * static_cast<std::uint64_t>(channels) * sample_bytes;
    return check_decoder_memory(bytes + extra_bytes);
}

std::optional<Dimensions> stored_resample_target(const ResampleTarget& target, Dimensions stored,
                                                 std::uint8_t orientation) {
    if (!target) return std::nullopt;
    // Stored 4000 x 3000 with orientation 6 is offered to target as 3000 x 4000; an answer of 1500
    // x 2000 comes back as 2000 x 1500.
    const bool turned = orientation >= 5 && orientation <= 8;
    const Dimensions upright = turned ? Dimensions{stored.height, stored.width} : stored;
    auto wanted = target(upright);
    if (!wanted || *wanted == upright) return std::nullopt;
    return turned ? Dimensions{wanted->height, wanted->width} : *wanted;
}

}  // namespace prv::imaging::codecs
