/*
 * Makes PNG files for tests and takes them apart again, at two levels. With libpng it writes a
 * file from a layout of raw rows and decodes any file to 16-bit RGBA as a reference; both
 * directions run through callbacks on byte vectors in memory. libpng errors arrive by longjmp: the
 * writer turns them into an exception, the decoder into a result with its error set. Below that,
 * the chunk functions walk the raw bytes from offset 8, just past the signature, by each chunk's
 * declared length. Moving a whole framed chunk leaves its CRC valid, while edits inside one need
 * fix_crcs afterwards.
 */
#include "imaging/png_test_support.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace prv::testing {
namespace {

// Each byte is widened to 32 unsigned bits before its shift, so a top byte of 0x80 or more can't
// shift into an int's sign bit. The bytes 00 00 01 02 give 258.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void put_be32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// The read position that libpng hands back to read_fn on each call. It only points at the file, so
// the vector must outlive the decode.
struct Reader {
    const std::vector<std::uint8_t>* file;
    std::size_t pos = 0;
};

void read_fn(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes and has no short read, so a truncated file has to end in
    // png_error, which doesn't return.
    if (r->pos + n > r->file->size()) png_error(png, "read past end");
    std::memcpy(out, r->file->data() + r->pos, n);
    r->pos += n;
}

// Appends to the vector given to png_set_write_fn, which grows as needed, so the finished file is
// simply its contents.
void write_fn(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Nothing is buffered: the bytes are in the vector as soon as write_fn returns.
void flush_fn(png_structp) {}

// The reference decode says only whether libpng took the file; its
// complaints would flood the fuzzers' output.
void quiet_warning(png_structp, png_const_charp) {}
// libpng requires an error handler not to return. This one jumps to the setjmp in
// decode_with_libpng, which then takes its failure branch.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

}  // namespace

// Rows are packed and rounded up to whole bytes. Three 4-bit grey pixels take 12 bits, and (12 +
// 7) / 8 gives 2 bytes. Grey and palette images both count as one channel.
std::size_t png_row_bytes(const PngLayout& layout) {
    const int channels = layout.colour_type == 2 ? 3 : layout.colour_type == 4 ? 2 : layout.colour_type == 6 ? 4 : 1;
    return (std::size_t{layout.width} * channels * layout.bit_depth + 7) / 8;
}

std::vector<std::uint8_t> write_with_libpng(const PngLayout& layout) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write failed");
    }
    png_set_write_fn(png, &out, write_fn, flush_fn);
    png_set_IHDR(png, info, layout.width, layout.height, layout.bit_depth, layout.colour_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Plain zlib level 6 with no filters: the optimiser has room to win.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 6);
    std::vector<png_color> palette;
    // Three bytes per entry; an incomplete triple at the end is dropped, so 7 bytes give 2
    // colours.
    for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
        palette.push_back(png_color{layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    // For palette images the bytes are one alpha per palette entry. Otherwise they name the single
    // transparent colour as big-endian 16-bit samples: 2 bytes for grey, 6 for RGB, so 01 02 is
    // the sample 258.
    if (!layout.transparency.empty()) {
        if (layout.colour_type == 3) {
            png_set_tRNS(png, info, layout.transparency.data(), static_cast<int>(layout.transparency.size()), nullptr);
        } else {
            png_color_16 key{};
            const auto& t = layout.transparency;
            if (layout.colour_type == 0) {
                key.gray = static_cast<png_uint_16>((t[0] << 8) | t[1]);
            } else {
                key.red = static_cast<png_uint_16>((t[0] << 8) | t[1]);
                key.green = static_cast<png_uint_16>((t[2] << 8) | t[3]);
                key.blue = static_cast<png_uint_16>((t[4] << 8) | t[5]);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    if (!layout.iccp.empty()) {
        png_set_iCCP(png, info, "test", 0, layout.iccp.data(), static_cast<png_uint_32>(layout.iccp.size()));
    }
    if (!layout.exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(layout.exif.size()),
                       const_cast<png_bytep>(layout.exif.data()));
    }
    png_text text{};
    // png_text wants a non-const key pointer, which a string literal can't give, so the key lives
    // in a local string.
    std::string key = "Comment";
    if (!layout.text.empty()) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = key.data();
        text.text = const_cast<char*>(layout.text.c_str());
        png_set_text(png, info, &text, 1);
    }
    if (layout.phys) png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    // Writes the header and the chunks set so far, so the palette, transparency and metadata must
    // all be set before this call.
    png_write_info(png, info);
    const std::size_t rb = png_row_bytes(layout);
    std::vector<png_bytep> rows(layout.height);
    // The layout's rows lie back to back, rb bytes each and in plain top-to-bottom order even for
    // an interlaced file: png_write_image makes the Adam7 passes itself.
    for (std::uint32_t y = 0; y < layout.height; ++y) rows[y] = const_cast<png_bytep>(layout.rows.data() + y * rb);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Rgba16 decode_with_libpng(const std::vector<std::uint8_t>& file) {
    // Everything that lives across libpng's longjmp is reached through one
    // pointer set before setjmp, so nothing leaks or goes stale on an error.
    struct State {
        Reader reader;
        std::vector<std::uint8_t> bytes;
        std::vector<png_bytep> rows;
        Rgba16 result;
    };
    const auto state = std::make_unique<State>();
    state->reader.file = &file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        Rgba16 failed;
        failed.error = "libpng refused the file";
        return failed;
    }
    png_set_read_fn(png, &state->reader, read_fn);
    png_read_info(png, info);
    // These transformations bring every colour type and depth to one form, four 16-bit channels.
    // Palettes and transparency chunks are expanded, grey becomes RGB, and images without alpha
    // get an opaque 0xFFFF.
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Must follow the transformations: only after this does png_get_rowbytes report the size of
    // the converted rows rather than of those in the file.
    png_read_update_info(png, info);
    state->result.width = png_get_image_width(png, info);
    state->result.height = png_get_image_height(png, info);
    const std::size_t rb = png_get_rowbytes(png, info);
    // Four channels of two bytes make 8 bytes per pixel. The sample loop below relies on that, so
    // any other size goes down the same failure path as a libpng error.
    if (rb != std::size_t{state->result.width} * 8) png_error(png, "unexpected row size");
    state->bytes.resize(rb * state->result.height);
    state->rows.resize(state->result.height);
    // The row pointers point into bytes, so it must have its final size before they are taken.
    for (std::uint32_t y = 0; y < state->result.height; ++y) state->rows[y] = state->bytes.data() + y * rb;
    png_read_image(png, state->rows.data());
    // Reads on to the end chunk, so an error after the pixel data also makes the file count as
    // refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    Rgba16 result = std::move(state->result);
    result.samples.resize(state->bytes.size() / 2);
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        // libpng delivers 16-bit samples high byte first, as PNG stores them: 12 34 in hex becomes
        // 0x1234 on any host.
        result.samples[i] = static_cast<std::uint16_t>((state->bytes[2 * i] << 8) | state->bytes[2 * i + 1]);
    }
    return result;
}

// These three read fixed offsets and rely on the header chunk coming first. Its data starts at 16,
// after the 8-byte signature, length and type; width and height fill 16 to 23, then depth is at
// 24, colour type at 25 and interlacing at 28. A file too short gives -1, or false.
int file_colour_type(const std::vector<std::uint8_t>& file) { return file.size() > 25 ? file[25] : -1; }
int file_bit_depth(const std::vector<std::uint8_t>& file) { return file.size() > 24 ? file[24] : -1; }
bool file_interlaced(const std::vector<std::uint8_t>& file) { return file.size() > 28 && file[28] == 1; }

std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& file) {
    std::vector<std::string> types;
    std::size_t pos = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. A last chunk whose
    // declared length runs past the end is still listed, and then the walk stops.
    while (pos + 12 <= file.size()) {
        const std::uint32_t len = be32(file.data() + pos);
        types.emplace_back(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
        pos += 12 + std::size_t{len};
    }
    return types;
}

void fix_crcs(std::vector<std::uint8_t>& file) {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const std::uint32_t len = be32(file.data() + pos);
        // A chunk that runs past the end has no place for its CRC, so it and whatever follows stay
        // as they are.
        if (pos + 12 + len > file.size()) break;
        // The CRC covers type and data but not the length. For a 13-byte header chunk at 8 that is
        // the 17 bytes from 12, with the result stored at 29 and the next chunk at 33.
        const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + pos + 4, 4 + len));
        put_be32(file.data() + pos + 8 + len, crc);
        pos += 12 + std::size_t{len};
    }
}

std::vector<std::uint8_t> framed_chunk(const std::string& type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(12 + data.size());
    put_be32(out.data(), static_cast<std::uint32_t>(data.size()));
    std::memcpy(out.data() + 4, type.data(), 4);
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!data.empty()) std::memcpy(out.data() + 8, data.data(), data.size());
    // Computed from the output buffer, so type and data must already be in place.
    put_be32(out.data() + 8 + data.size(), static_cast<std::uint32_t>(crc32(0, out.data() + 4, 4 + data.size())));
    return out;
}

// Puts a complete framed chunk, as framed_chunk or take_chunk returns it, in front of the first
// chunk of the given type. Throws, with the file unchanged, when there is none.
void insert_before(std::vector<std::uint8_t>& file, const std::string& before, const std::vector<std::uint8_t>& chunk) {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        if (std::memcmp(file.data() + pos + 4, before.data(), 4) == 0) {
            file.insert(file.begin() + static_cast<std::ptrdiff_t>(pos), chunk.begin(), chunk.end());
            return;
        }
        pos += 12 + std::size_t{be32(file.data() + pos)};
    }
    throw std::runtime_error("chunk not found: " + before);
}

// Cuts out the first chunk of the type, with its length and CRC, so that insert_before can put it
// back elsewhere unchanged.
std::vector<std::uint8_t> take_chunk(std::vector<std::uint8_t>& file, const std::string& type) {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const std::size_t end = pos + 12 + std::size_t{be32(file.data() + pos)};
        if (std::memcmp(file.data() + pos + 4, type.data(), 4) == 0) {
            std::vector<std::uint8_t> chunk(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                            file.begin() + static_cast<std::ptrdiff_t>(end));
            file.erase(file.begin() + static_cast<std::ptrdiff_t>(pos), file.begin() + static_cast<std::ptrdiff_t>(end));
            return chunk;
        }
        pos = end;
    }
    throw std::runtime_error("chunk not found: " + type);
}

std::vector<std::uint8_t> zlib_stream(const std::vector<std::uint8_t>& data) {
    // compressBound gives the worst case, so the buffer is large enough for incompressible data
    // too. compress2 then overwrites size with the length actually used, and out is cut to that.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK) {
        throw std::runtime_error("zlib compress failed");
    }
    out.resize(size);
    return out;
}

// A xorshift generator, so a seed gives the same bytes on every platform. The + 1 makes seed 0
// start from 1; a state of zero would stay zero and yield only zero bytes.
std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

}  // namespace prv::testing
