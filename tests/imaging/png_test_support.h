#pragma once
// Test helpers for the PNG code: files written and read by libpng, so the
// optimiser is judged by an independent decoder, plus a few image makers.
// Thread safety: none needed (tests).

#include <cstdint>
#include <string>
#include <vector>

namespace prv::testing {

// A PNG to be written by libpng: packed rows as PNG lays them out.
struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = 2;  // PNG colour type number
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<std::uint8_t> rows;  // height * row_bytes
    std::vector<std::uint8_t> palette;       // RGB triples
    std::vector<std::uint8_t> transparency;  // tRNS body (palette alphas, or the key colour)
    std::vector<std::uint8_t> iccp;          // an ICC profile to embed (uncompressed)
    std::vector<std::uint8_t> exif;          // an eXIf body
    std::string text;                        // a tEXt "Comment"
    bool phys = false;                       // a pHYs of 2835 x 2835 per metre
};

std::size_t png_row_bytes(const PngLayout& layout);

// The file libpng writes for the layout (aborts the test on a libpng error).
std::vector<std::uint8_t> write_with_libpng(const PngLayout& layout);

// Every pixel as RGBA with 16-bit samples, decoded by libpng with its
// expansions (palette, tRNS, low bit depths, grey to RGB, 8 to 16 bits).
struct Rgba16 {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> samples;
    std::string error;  // libpng's complaint, empty on success
};
Rgba16 decode_with_libpng(const std::vector<std::uint8_t>& file);

// The IHDR colour type and bit depth of a file (reads bytes 24 and 25).
int file_colour_type(const std::vector<std::uint8_t>& file);
int file_bit_depth(const std::vector<std::uint8_t>& file);
bool file_interlaced(const std::vector<std::uint8_t>& file);

// The chunk types of a file in order (no CRC check).
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& file);

// Recomputes the CRC of every chunk (after a test edited a chunk).
void fix_crcs(std::vector<std::uint8_t>& file);

// A chunk framed with its length and CRC.
std::vector<std::uint8_t> framed_chunk(const std::string& type, const std::vector<std::uint8_t>& data);

// Inserts framed chunk bytes before the first chunk of type `before`.
void insert_before(std::vector<std::uint8_t>& file, const std::string& before, const std::vector<std::uint8_t>& chunk);

// Removes the first chunk of type `type` and answers it framed.
std::vector<std::uint8_t> take_chunk(std::vector<std::uint8_t>& file, const std::string& type);

// `data` as a zlib stream (the body of a compressed PNG chunk).
std::vector<std::uint8_t> zlib_stream(const std::vector<std::uint8_t>& data);

// Deterministic pseudo-random bytes.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed);

}  // namespace prv::testing
