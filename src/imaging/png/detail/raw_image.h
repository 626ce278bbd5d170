#pragma once
// Inside the PNG code: an image held as PNG packs it (rows of packed
// samples, sub-byte pixels most significant bits first, 16-bit samples
// big-endian), and the two directions between it and a zlib stream of
// filtered rows.
// Thread safety: pure functions; the deflate state is per thread.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/png/png_chunks.h"
#include "imaging/png/png_writer.h"
#include "util/result.h"

namespace prv::imaging::png::detail {

struct RawImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColourType colour_type = ColourType::rgba;
    std::uint8_t bit_depth = 8;
    std::size_t stride = 0;  // packed row bytes; rows follow each other without gaps
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> palette;       // RGB triples
    std::vector<std::uint8_t> transparency;  // tRNS body as stored

    int bits_per_pixel() const { return bit_depth * channel_count(colour_type); }
    PngPixels view() const;
};

// Inflates the joined IDAT data into exactly inflated_size(header) bytes
// (more or fewer is an error, so a small file cannot inflate without bound),
// then undoes the row filters and the interlacing. The caller has checked
// the header's limits.
Result<RawImage> decode_image_data(const Header& header, std::span<const std::uint8_t> zlib_stream);

// The steps of decode_image_data, for a reader that keeps the rows where
// they are inflated. check_inflatable refuses a stream too short for the
// header before anything is allocated; inflate_exactly fills `out` (of
// inflated_size bytes) exactly, or fails; unfilter_rows undoes the filters
// of a non-interlaced image in place, leaving row y's packed bytes at
// y * (row bytes + 1) + 1, after its filter byte.
Result<void> check_inflatable(const Header& header, std::span<const std::uint8_t> zlib_stream);
Result<void> inflate_exactly(std::span<const std::uint8_t> zlib_stream, std::span<std::uint8_t> out);
Result<void> unfilter_rows(const Header& header, std::span<std::uint8_t> filtered);

// One row filtered with the PNG filter type `filter` (0 none, 1 sub, 2 up,
// 3 average, 4 Paeth) into `out`, n bytes of bpp-byte pixels; `prev` is the
// unfiltered row above, needed by types 2 to 4.
void filter_row(int filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out);

// The sum rule's score of a filtered row: the sum of its bytes' magnitudes,
// each byte read as a signed number (0x80 counts 128).
std::uint64_t row_sum_score(const std::uint8_t* row, std::size_t n);

// Filters the rows with `filter` and compresses them as one zlib stream.
Result<std::vector<std::uint8_t>> encode_image_data(const PngPixels& pixels, int deflate_level, RowFilter filter);

// The 13-byte IHDR body for the pixels (not interlaced).
std::vector<std::uint8_t> header_chunk_data(const PngPixels& pixels);

// Appends the zlib stream as IDAT chunks.
void append_idat(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream);

}  // namespace prv::imaging::png::detail
