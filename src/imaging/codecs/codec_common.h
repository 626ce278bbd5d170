#pragma once
// What every format wrapper shares: the decoder texts and the memory test run
// on the header's numbers before any pixel memory is allocated.
// Thread safety: stateless.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

// The text of a file whose content is malformed: "Format error decoding
// <format>: <detail>". Batch code keys its wrong-file-type message on the
// "Format error decoding" part.
Error format_error(std::string_view format, std::string_view detail);

// "Memory limit exceeded" when `bytes` would exceed k_max_decoder_bytes.
Result<void> check_decoder_memory(std::uint64_t bytes);

// The side and pixel limits plus the memory of a width x height x channels
// buffer of `sample_bytes` samples and `extra_bytes` of scratch.
Result<void> check_before_allocation(std::uint32_t width, std::uint32_t height, int channels,
                                     std::size_t sample_bytes, std::uint64_t extra_bytes = 0);

// The size `target` asks for a photo of stored (not yet upright) size
// `stored` with EXIF `orientation`, in the stored orientation: a quarter turn
// swaps the sides both ways. nullopt when there is no target or it keeps the
// photo's size.
std::optional<Dimensions> stored_resample_target(const ResampleTarget& target, Dimensions stored,
                                                 std::uint8_t orientation);

}  // namespace prv::imaging::codecs
