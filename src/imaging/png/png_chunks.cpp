/*
 * Splits a PNG held in memory into CRC-checked chunk views, decodes and checks the header,
 * computes the inflated size of the image data, and frames chunks for output. A reader calls
 * read_chunks, gives the first chunk's data to parse_header, then passes the result to
 * check_header_limits before it allocates pixel memory. The views point into the caller's buffer,
 * which must outlive them. On the way out, append_chunk computes the same CRC, over type and data,
 * that read_chunks checks.
 */
#include "imaging/png/png_chunks.h"

#include <libdeflate.h>

#include <string>

#include "imaging/decode.h"
#include "util/byte_order.h"

namespace prv::imaging::png {
namespace {



bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Also the cap on width and height in parse_header.
constexpr std::uint32_t k_max_chunk_length = 0x7FFFFFFF;

}  // namespace

int channel_count(ColourType type) {
    switch (type) {
        case ColourType::grey: return 1;
        case ColourType::rgb: return 3;
        case ColourType::palette: return 1;
        case ColourType::grey_alpha: return 2;
        case ColourType::rgba: return 4;
    }
    return 1;
}

Result<std::vector<ChunkView>> read_chunks(std::span<const std::uint8_t> file) {
    if (file.size() < k_signature.size() || !std::equal(k_signature.begin(), k_signature.end(), file.begin())) {
        return fail("Not a PNG file");
    }
    std::vector<ChunkView> chunks;
    std::size_t pos = k_signature.size();
    for (;;) {
        // 12 bytes is the smallest chunk: length, type and CRC around no data. `pos` never passes
        // the end of the file, so the subtraction cannot wrap.
        if (file.size() - pos < 12) return fail(chunks.empty() ? "Truncated PNG chunk" : "Missing IEND chunk");
        const std::uint32_t length = util::load_be32(file.data() + pos);
        if (length > k_max_chunk_length) return fail("PNG chunk too long");
        const std::uint8_t* type = file.data() + pos + 4;
        if (!is_letter(type[0]) || !is_letter(type[1]) || !is_letter(type[2]) || !is_letter(type[3])) {
            return fail("Invalid PNG chunk type");
        }
        // At least 12 bytes are known to be left, so comparing this way round cannot overflow as
        // adding to `length` might. With 20 bytes left, a length of 8 fits and 9 is refused.
        if (file.size() - pos - 12 < length) return fail("Truncated PNG chunk");
        ChunkView chunk;
        std::copy(type, type + 4, chunk.type.begin());
        chunk.data = file.subspan(pos + 8, length);
        const std::uint32_t stored = util::load_be32(file.data() + pos + 8 + length);
        // Type and data lie side by side in the file, so one call covers both; the length field is
        // not part of the CRC.
        const std::uint32_t actual = static_cast<std::uint32_t>(libdeflate_crc32(0, type, 4 + std::size_t{length}));
        if (stored != actual) return fail("CRC mismatch in PNG chunk " + std::string(chunk.type_text()));
        // Ensures that a returned list is never empty and starts with IHDR, which optimise relies
        // on when it takes front().
        if (chunks.empty() && !chunk.is("IHDR")) return fail("First PNG chunk is not IHDR");
        chunks.push_back(chunk);
        pos += 12 + std::size_t{length};
        if (chunk.is("IEND")) return chunks;
    }
}

Result<Header> parse_header(std::span<const std::uint8_t> data) {
    // The exact size lets the fixed offsets below, up to data[12], be read without further checks.
    if (data.size() != 13) return fail("Invalid PNG header: IHDR must be 13 bytes");
    Header h;
    h.width = util::load_be32(data.data());
    h.height = util::load_be32(data.data() + 4);
    if (h.width == 0 || h.height == 0 || h.width > k_max_chunk_length || h.height > k_max_chunk_length) {
        return fail("Invalid PNG header: width or height out of range");
    }
    h.bit_depth = data[8];
    const std::uint8_t colour = data[9];
    const std::uint8_t d = h.bit_depth;
    bool ok = false;
    // The raw byte is tested before the cast, so colour_type only ever receives a named
    // enumerator.
    switch (colour) {
        case 0: ok = d == 1 || d == 2 || d == 4 || d == 8 || d == 16; break;
        case 3: ok = d == 1 || d == 2 || d == 4 || d == 8; break;
        case 2:
        case 4:
        case 6: ok = d == 8 || d == 16; break;
        default: return fail("Invalid PNG header: unknown colour type");
    }
    if (!ok) return fail("Invalid PNG header: bit depth not allowed for the colour type");
    h.colour_type = static_cast<ColourType>(colour);
    if (data[10] != 0) return fail("Invalid PNG header: unknown compression method");
    if (data[11] != 0) return fail("Invalid PNG header: unknown filter method");
    if (data[12] > 1) return fail("Invalid PNG header: unknown interlace method");
    h.interlaced = data[12] == 1;
    return h;
}

std::uint64_t inflated_size(const Header& h) {
    if (!h.interlaced) return (h.row_bytes(h.width) + 1) * h.height;
    static constexpr int k_x0[7] = {0, 4, 0, 2, 0, 1, 0};
    static constexpr int k_y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static constexpr int k_dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int k_dy[7] = {8, 8, 8, 4, 4, 2, 2};
    std::uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        // Rounds (width - x0) / dx up without going negative. In the second pass (x0 4, dx 8),
        // width 5 gives 8 / 8 = 1 column and width 4 gives 7 / 8 = 0.
        const std::uint64_t cols = (std::uint64_t{h.width} + k_dx[p] - 1 - k_x0[p]) / k_dx[p];
        const std::uint64_t rows = (std::uint64_t{h.height} + k_dy[p] - 1 - k_y0[p]) / k_dy[p];
        // A pass without columns has no filter bytes either; without this skip it would add one
        // byte per row.
        if (cols == 0 || rows == 0) continue;
        total += (h.row_bytes(static_cast<std::uint32_t>(cols)) + 1) * rows;
    }
    return total;
}

Result<void> check_header_limits(const Header& h) {
    // Sides beyond 32 bits never reach here: parse_header caps them at 2^31-1.
    if (auto limits = check_decode_limits(Dimensions{h.width, h.height}); !limits) return limits;
    // The unfiltered image is held once beside its filtered form only for
    // interlaced files; the limit is on the larger of the two buffers.
    const std::uint64_t bytes = inflated_size(h);
    // Bites on deep images within the pixel limit: 10,000 x 10,000 RGBA needs 400,010,000 bytes at
    // 8 bits and passes, but 800,010,000 at 16 bits.
    if (bytes > k_max_decoder_bytes) {
        return fail("Image too large: its pixel data needs " + std::to_string(bytes) +
                    " bytes, over the 536870912-byte decoder memory limit.");
    }
    return {};
}

std::uint32_t chunk_crc(std::string_view type, std::span<const std::uint8_t> data) {
    const auto crc = static_cast<std::uint32_t>(libdeflate_crc32(0, type.data(), type.size()));
    // libdeflate answers 0 for a null buffer, whatever the running value.
    if (data.empty()) return crc;
    return static_cast<std::uint32_t>(libdeflate_crc32(crc, data.data(), data.size()));
}

// The length field counts the data alone, not type or CRC. `data` must not point into `out`, whose
// storage may move as it grows.
void append_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data) {
    util::append_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    util::append_be32(out, chunk_crc(type, data));
}

}  // namespace prv::imaging::png
