/*
 * Makes the intake tests' images in memory and writes them to disk. Ordinary photos are generated
 * pixel ramps passed through the imaging fixtures' encoders. The animated, AVIF, JPEG XL and
 * broken files are put together from bytes and chunks, with no complete picture behind them except
 * in the animated PNG.
 */
#include "intake_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "imaging/png/png_chunks.h"

namespace prv::intake::testing {

using namespace imaging::fixtures;

Bytes png_photo(std::uint32_t width, std::uint32_t height, int channels) {
    return encode_png(ramp(width, height, channels, 128));
}

Bytes jpeg_photo(std::uint32_t width, std::uint32_t height, std::uint16_t orientation) {
    return encode_jpeg(ramp(width, height, 3), 90, orientation);
}

Bytes tiff_photo(std::uint32_t width, std::uint32_t height, int pages) {
    return encode_tiff(ramp(width, height, 3), 0, pages);
}

Bytes gif_photo(std::uint32_t width, std::uint32_t height) { return encode_gif(ramp(width, height, 3)); }

Bytes animated_png(std::size_t gap) {
    const Bytes still = png_photo(6, 4);
    // Signature and IHDR are the first 33 bytes.
    Bytes out(still.begin(), still.begin() + 33);
    // A chunk has 12 bytes around its data (length, type and checksum), so the filler takes up
    // exactly `gap` bytes. A gap must be 0 or at least 12, or the unsigned subtraction wraps
    // round.
    if (gap > 0) imaging::png::append_chunk(out, "tEXt", Bytes(gap - 12, 'x'));
    // Two frames, repeated without end: a play count of 0 means for ever.
    imaging::png::append_chunk(out, "acTL", cat({be32(2), be32(0)}));
    out.insert(out.end(), still.begin() + 33, still.end());
    return out;
}

Bytes animated_webp() {
    Bytes vp8x = {0x02, 0, 0, 0};  // animation flag
    // Each side of the canvas is stored less one, in three bytes with the lowest first: 5, 5, 0 is
    // 0x0505 = 1285, so the canvas is 1286 x 1286.
    for (int i = 0; i < 6; ++i) vp8x.push_back(i % 3 == 2 ? 0 : 5);
    return webp_riff({riff_chunk("VP8X", vp8x), riff_chunk("ANIM", Bytes(6, 0))});
}

Bytes avif_start() {
    // The box size covers itself: 4 + 8 + 4 + 12 = 28 bytes. The 40 zeros lie after the box.
    return cat({be32(28), bytes("ftypavif"), be32(0), bytes("avifmif1miaf"), Bytes(40, 0)});
}

Bytes jpeg_xl_codestream() { return {0xFF, 0x0A, 0x7F, 0x00, 0x12, 0x34}; }

Bytes jpeg_xl_container() {
    return cat({Bytes{0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, Bytes(20, 0)});
}

// The first two filler bytes are read as a segment length, 0x5555 = 21,845, far past the end of
// this 204-byte file.
Bytes broken_jpeg() { return cat({Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Bytes(200, 0x55)}); }

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void sparse_file(const std::filesystem::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    // ftruncate extends the file without writing data, so the new range reads as zeros.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot size a file");
    ::close(fd);
}

}  // namespace prv::intake::testing
