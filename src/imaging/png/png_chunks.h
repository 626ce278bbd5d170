#pragma once
// Walking the chunks of a PNG file held in memory: the signature, each
// chunk's length, type and CRC-32, and the header (IHDR) with its field
// rules and the program's size limits.
// Thread safety: pure functions over their arguments; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::imaging::png {

inline constexpr std::array<std::uint8_t, 8> k_signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

enum class ColourType : std::uint8_t { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgba = 6 };

// Samples per pixel of a colour type: 1, 3, 1, 2, 4.
int channel_count(ColourType type);

// One chunk inside the file: its four-letter type and a view of its data.
struct ChunkView {
    std::array<char, 4> type{};
    std::span<const std::uint8_t> data;

    std::string_view type_text() const { return {type.data(), type.size()}; }
    bool is(std::string_view name) const { return type_text() == name; }
    // Critical chunks have an upper-case first letter.
    bool critical() const { return (type[0] & 0x20) == 0; }
};

// The chunks from the first (which must be IHDR) up to and including IEND,
// each with its CRC-32 checked; bytes after IEND are ignored. Errors name
// the fault: "Not a PNG file", "Truncated PNG chunk", "Invalid PNG chunk
// type", "PNG chunk too long", "CRC mismatch in PNG chunk XXXX", "First PNG
// chunk is not IHDR", "Missing IEND chunk".
Result<std::vector<ChunkView>> read_chunks(std::span<const std::uint8_t> file);

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 8;
    ColourType colour_type = ColourType::rgba;
    bool interlaced = false;

    int bits_per_pixel() const { return bit_depth * channel_count(colour_type); }
    // Bytes of one packed row of `columns` pixels (no filter byte).
    std::uint64_t row_bytes(std::uint32_t columns) const {
        return (static_cast<std::uint64_t>(columns) * bits_per_pixel() + 7) / 8;
    }
};

// The 13 bytes of an IHDR chunk, checked: sides 1 .. 2^31-1, a bit depth
// allowed for the colour type, compression and filter method 0, interlace 0
// or 1. Error: "Invalid PNG header: " followed by the fault.
Result<Header> parse_header(std::span<const std::uint8_t> ihdr_data);

// The decode limits (32,768 a side, 100,000,000 pixels, with the decoder's
// texts) and the 512 MiB limit on the inflated image data, tested from the
// header alone so that nothing is allocated for an image that is refused.
Result<void> check_header_limits(const Header& header);

// Bytes of the inflated image data (filter bytes included) for the header,
// summed over the seven interlace passes when interlaced.
std::uint64_t inflated_size(const Header& header);

// The CRC-32 that PNG stores after a chunk, over its type and data.
std::uint32_t chunk_crc(std::string_view type, std::span<const std::uint8_t> data);

// Appends one framed chunk (length, type, data, CRC) to `out`.
void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

}  // namespace prv::imaging::png
