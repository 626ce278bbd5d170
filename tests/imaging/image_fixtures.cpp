/*
 * Makes the images and files that imaging tests feed to the code they check. Some functions fill
 * an Image by formula from a seed or steps, so the same arguments give the same pixels. Others
 * encode an Image through libjpeg, libpng, libwebp, libtiff or giflib, or write BMP, EXIF, ICC and
 * bare container chunks byte by byte. The hand-written formats share small helpers: put16 and
 * put32 append numbers in either byte order, and cat joins parts. Encoders return the finished
 * file as bytes in memory.
 */
#include "image_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include "support/temp_dir.h"

namespace prv::imaging::fixtures {

namespace {

// Appends the low 16 bits; the casts cut off higher ones. 0x0112 becomes 01 12 when be is set and
// 12 01 when it is not.
void put16(Bytes& b, std::uint32_t v, bool be) {
    if (be) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    } else {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}
void put32(Bytes& b, std::uint32_t v, bool be) {
    if (be) {
        put16(b, v >> 16, true);
        put16(b, v & 0xffff, true);
    } else {
        put16(b, v & 0xffff, false);
        put16(b, v >> 16, false);
    }
}

// v01 must lie in 0 to 1, since the integer types scale it to their full range without clamping:
// 0.5 is stored as 128 in u8 and 32768 in u16. Floats are stored as they come.
void set_sample(Image& img, std::uint32_t x, std::uint32_t y, int c, float v01) {
    const std::size_t i = static_cast<std::size_t>(x) * img.channels() + c;
    switch (img.sample_type()) {
        case SampleType::u8: img.row<std::uint8_t>(y)[i] = static_cast<std::uint8_t>(std::lround(v01 * 255.0f)); break;
        case SampleType::u16: img.row<std::uint16_t>(y)[i] = static_cast<std::uint16_t>(std::lround(v01 * 65535.0f)); break;
        case SampleType::f32: img.row<float>(y)[i] = v01; break;
    }
}

}  // namespace

// A sine across times a cosine down, shifted per channel so the channels differ, with a little
// repeatable noise on top.
Image gradient(std::uint32_t width, std::uint32_t height, int channels, SampleType type, std::uint32_t seed) {
    Image img(width, height, channels, type);
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                // Taken from the top byte, as the low bits of such a generator repeat quickly.
                // Together with the 0.03 taken off below, it moves a value by about 0.03 either
                // way.
                const float noise = static_cast<float>((state >> 24) & 0x0f) / 255.0f;
                float v = 0.5f + 0.4f * std::sin(0.05f * x + 1.3f * c) * std::cos(0.04f * y + 0.7f * c) + noise - 0.03f;
                // Alpha rises from 0.25 at the top left and stays short of 1, so no pixel is fully
                // transparent.
                if (channels_have_alpha(channels) && c == channels - 1) v = 0.25f + 0.75f * (x + y) / float(width + height);
                // Waves and noise stay between about 0.07 and 0.93, so the clamp matters only if
                // the formula changes; set_sample relies on the range.
                set_sample(img, x, y, c, std::fmin(std::fmax(v, 0.0f), 1.0f));
            }
        }
    }
    return img;
}

// Fields not set here keep the defaults of SizingOptions.
SizingOptions sizing_options(SizingMode mode, std::uint32_t bw, std::uint32_t bh, bool enlarge, PaddingColor padding,
                             bool keeps_transparency) {
    SizingOptions o;
    o.mode = mode;
    o.max_width = bw;
    o.max_height = bh;
    o.allow_enlarge = enlarge;
    o.padding = padding;
    o.keeps_transparency = keeps_transparency;
    return o;
}

// Alpha gets the same value as the colours. For the integer types the value has to be within 0 to
// 1.
Image constant(std::uint32_t width, std::uint32_t height, int channels, SampleType type, float value) {
    Image img(width, height, channels, type);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) set_sample(img, x, y, c, value);
    return img;
}

Image ramp(std::uint32_t width, std::uint32_t height, int channels, std::uint8_t alpha, RampSteps steps) {
    Image image(width, height, channels, SampleType::u8);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const bool is_alpha = channels_have_alpha(channels) && c == channels - 1;
                // Sums wrap at 256: with steps 3, 5 and 7, the sample at x 90, y 2, channel 1 is
                // 287, stored as 31.
                const std::uint32_t v = x * steps.x + y * steps.y + static_cast<std::uint32_t>(c) * steps.channel;
                row[x * channels + c] = is_alpha ? alpha : static_cast<std::uint8_t>(v & 0xFF);
            }
        }
    }
    return image;
}

Image noise(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed,
            std::optional<std::uint8_t> alpha) {
    Image image(width, height, channels, SampleType::u8);
    std::uint32_t state = seed;
    std::span<std::uint8_t> samples = image.bytes();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The state moves on for alpha samples too, so fixing alpha leaves the colour samples as
        // they would be without it.
        state = state * 1103515245u + 12345u;
        // The channel comes from i alone, which needs samples that follow each other with no
        // padding at row ends.
        const bool is_alpha = channels_have_alpha(channels) && static_cast<int>(i % channels) == channels - 1;
        samples[i] = alpha && is_alpha ? *alpha : static_cast<std::uint8_t>(state >> 16);
    }
    return image;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the view as it stands, NULs included. A literal with a NUL inside needs the sv suffix or
// an explicit length, or the conversion to a view stops at the NUL.
Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Lowest byte first: 1000 becomes E8 03 00 00.
Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

Bytes be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// The length field counts itself but not the marker, so a 14-byte payload gives 00 10. It has 16
// bits, which limits the payload to 65533 bytes.
Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    return cat({{0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}, payload});
}

// The size field leaves out the padding: three payload bytes give size 3, and a zero byte follows
// so that the next chunk starts at an even offset. The tag must be four characters.
Bytes riff_chunk(std::string_view tag, const Bytes& payload) {
    Bytes out = cat({bytes(tag), le32(static_cast<std::uint32_t>(payload.size())), payload});
    if (payload.size() % 2 == 1) out.push_back(0);
    return out;
}

// The size counts the WEBP tag and the chunks: one 14-byte chunk gives 18 in a file of 26 bytes.
// Chunks must come already padded, as riff_chunk leaves them.
Bytes webp_riff(std::initializer_list<Bytes> chunks) {
    Bytes body = cat(chunks);
    return cat({bytes("RIFF"), le32(static_cast<std::uint32_t>(body.size() + 4)), bytes("WEBP"), body});
}

// A TIFF structure with a single directory, 38 bytes long, or 44 with the prefix that a JPEG APP1
// segment needs.
Bytes exif_block(std::uint16_t orientation, bool be, bool with_prefix) {
    Bytes b;
    if (with_prefix) b = {'E', 'x', 'i', 'f', 0, 0};
    // The mark is one letter twice, so it can be read before the byte order is known.
    b.push_back(be ? 'M' : 'I');
    b.push_back(be ? 'M' : 'I');
    put16(b, 42, be);
    // Offset of the directory, counted from the byte-order mark and not from the prefix: 2 + 2 + 4
    // = 8.
    put32(b, 8, be);
    put16(b, 2, be);  // two entries: an unrelated one, then the orientation
    put16(b, 0x010f, be);  // Make, ASCII, 4 bytes inline
    put16(b, 2, be);
    put32(b, 4, be);
    // Four bytes fit in the entry's value field, so the text stands there in place of an offset.
    b.insert(b.end(), {'A', 'B', 'C', 0});
    put16(b, 0x0112, be);
    put16(b, 3, be);
    put32(b, 1, be);
    // A 16-bit value fills the first two bytes of its four-byte field in either byte order, so the
    // zeros come after it.
    put16(b, orientation, be);
    put16(b, 0, be);
    // Offset of the next directory; 0 means there is none.
    put32(b, 0, be);
    return b;
}

namespace {

// One JPEG from rows that `row` answers, through libjpeg with its defaults at
// `quality`; `orientation` > 0 adds an APP1 EXIF segment.
Bytes jpeg_of_rows(std::uint32_t width, std::uint32_t height, int components, J_COLOR_SPACE space, int quality,
                   std::uint16_t orientation, const std::function<const std::uint8_t*(std::uint32_t)>& row) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // Must be in place before jpeg_create_compress, which can already report through it. The
    // standard handler ends the process on a fatal error, so a failure does not return here.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null, libjpeg allocates the buffer and grows it as needed. out and size are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Picks the stored colour space from in_color_space, so the fields above have to be set first.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (orientation > 0) {
        Bytes exif = exif_block(orientation, true, true);
        // Extra markers have to be written between jpeg_start_compress and the first scanline.
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, though compression only reads the row. Each write moves
        // next_scanline on, which ends the loop.
        JSAMPROW r = const_cast<JSAMPROW>(row(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(out, out + size);
    // jpeg_mem_dest allocates with malloc and leaves the buffer to its caller.
    std::free(out);
    return bytes;
}

}  // namespace

Bytes encode_jpeg(const Image& image, int quality, std::uint16_t orientation) {
    if (image.sample_type() != SampleType::u8 || (image.channels() != 1 && image.channels() != 3)) {
        throw std::invalid_argument("encode_jpeg needs 8-bit grey or RGB");
    }
    return jpeg_of_rows(image.width(), image.height(), image.channels(),
                        image.channels() == 1 ? JCS_GRAYSCALE : JCS_RGB, quality, orientation,
                        [&](std::uint32_t y) { return image.row<std::uint8_t>(y); });
}

// The four values go to libjpeg as given, without inversion. All lines are alike, so one row
// buffer serves the whole picture.
Bytes encode_cmyk_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t, 4> cmyk, int quality) {
    Bytes row(std::size_t{width} * 4);
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(&row[4 * x], cmyk.data(), 4);
    return jpeg_of_rows(width, height, 4, JCS_CMYK, quality, 0, [&](std::uint32_t) { return row.data(); });
}

namespace {

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passed so that libpng does not fall back on its default flush, which would treat the io pointer
// as a FILE.
void png_flush_nothing(png_structp) {}

}  // namespace

// Either a palette or direct colour: each path sets its own header and fills rows, then both share
// the EXIF, filter and write steps. The palette path reads three colour bytes per pixel, so it
// needs 8-bit RGB or RGBA.
Bytes encode_png(const Image& image, const PngOptions& o) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, where the structs are freed and the failure
    // becomes an exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("encode_png failed");
    }
    png_set_write_fn(png, &out, png_write_to_vector, png_flush_nothing);
    const int depth = image.sample_type() == SampleType::u16 ? 16 : 8;
    static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    const int c = image.channels();
    std::vector<std::vector<std::uint8_t>> rows(image.height());
    if (o.palette) {
        std::map<std::uint32_t, int> index;
        std::vector<png_color> colours;
        std::vector<png_byte> alphas;
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            const std::uint8_t* s = image.row<std::uint8_t>(y);
            for (std::uint32_t x = 0; x < image.width(); ++x, s += c) {
                // Alpha is part of the key, so one colour with two alphas takes two entries.
                // Indices follow first appearance.
                const std::uint32_t key = s[0] | (s[1] << 8) | (s[2] << 16) | ((c == 4 ? s[3] : 255u) << 24);
                auto [it, fresh] = index.emplace(key, static_cast<int>(colours.size()));
                if (fresh) {
                    colours.push_back({s[0], s[1], s[2]});
                    alphas.push_back(c == 4 ? s[3] : 255);
                }
                // Past 256 colours the index wraps, but the check after the loops rejects the
                // image before these rows are written.
                rows[y].push_back(static_cast<std::uint8_t>(it->second));
            }
        }
        if (colours.size() > 256) throw std::invalid_argument("too many colours for a palette");
        png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_PALETTE,
                     o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
        if (o.trns) png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    } else {
        png_set_IHDR(png, info, image.width(), image.height(), depth, types[c - 1],
                     o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                     PNG_FILTER_TYPE_BASE);
        if (o.trns) {
            // An all-zero key makes exactly black pixels transparent. PNG allows such a key for
            // grey and RGB, not together with an alpha channel.
            png_color_16 key{};
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
        if (!o.icc_profile.empty()) {
            png_set_iCCP(png, info, "ICC", 0, o.icc_profile.data(), static_cast<png_uint_32>(o.icc_profile.size()));
        }
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            const std::uint8_t* s = image.row<std::uint8_t>(y);
            rows[y].assign(s, s + image.row_bytes());
            if (depth == 16) {
                // PNG stores 16-bit samples high byte first. The image holds them in host order,
                // taken here as little-endian, so 34 12 for 0x1234 becomes 12 34.
                for (std::size_t i = 0; i + 1 < rows[y].size(); i += 2) std::swap(rows[y][i], rows[y][i + 1]);
            }
        }
    }
    // No prefix, since a PNG eXIf chunk starts at the byte-order mark.
    Bytes exif = exif_block(o.orientation, false, false);
    if (o.orientation > 0 && !o.exif_after_idat) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    if (o.filter != PngRowFilter::chosen_by_libpng) {
        // Indexed by the numeric value of PngRowFilter, so the table has to keep the order of that
        // enum.
        static const int k_filters[] = {0, PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                        PNG_FILTER_PAETH};
        png_set_filter(png, PNG_FILTER_TYPE_BASE, k_filters[static_cast<int>(o.filter)]);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Takes all rows at once, because Adam7 goes over the picture in seven passes.
    png_write_image(png, pointers.data());
    // png_write_end with the info struct writes what was set after png_write_info, so the EXIF
    // chunk lands behind the image data.
    if (o.orientation > 0 && o.exif_after_idat) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
        png_write_end(png, info);
    } else {
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// A signature and an IHDR chunk, 33 bytes in all, so a header can claim any size with no pixels
// behind it.
Bytes png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put32(b, 13, true);
    const std::size_t type_at = b.size();
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    put32(b, width, true);
    put32(b, height, true);
    b.push_back(static_cast<std::uint8_t>(bit_depth));
    b.push_back(static_cast<std::uint8_t>(color_type));
    b.insert(b.end(), {0, 0, 0});
    // The CRC covers the four type bytes and the 13 data bytes, but not the length field.
    const unsigned long crc = crc32(0, b.data() + type_at, 17);
    put32(b, static_cast<std::uint32_t>(crc), true);
    return b;
}

// Lossless, so opaque pixels come back unchanged, but libwebp's defaults may alter the colour
// under fully transparent ones. Channel counts other than 4 are read as RGB.
Bytes encode_webp(const Image& image, std::uint16_t orientation) {
    std::uint8_t* out = nullptr;
    const int stride = static_cast<int>(image.row_bytes());
    std::size_t size = image.channels() == 4
                           ? WebPEncodeLosslessRGBA(image.data(), image.width(), image.height(), stride, &out)
                           : WebPEncodeLosslessRGB(image.data(), image.width(), image.height(), stride, &out);
    if (size == 0) throw std::runtime_error("WebP encode failed");
    Bytes bytes(out, out + size);
    WebPFree(out);
    if (orientation == 0) return bytes;
    WebPData plain{bytes.data(), bytes.size()};
    WebPMux* mux = WebPMuxCreate(&plain, 1);
    Bytes exif = exif_block(orientation, false, false);
    WebPData exif_data{exif.data(), exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &exif_data, 1);
    WebPData assembled;
    // Assembling also adds the extended header that a file with an EXIF chunk needs.
    WebPMuxAssemble(mux, &assembled);
    Bytes result(assembled.bytes, assembled.bytes + assembled.size);
    // The assembled buffer belongs to the caller, so deleting the mux would not release it.
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
    return result;
}

namespace {

// One directory of `image` as the options lay it out.
void write_tiff_directory(TIFF* tif, const Image& image, const TiffOptions& options) {
    const int c = image.channels();
    const std::size_t sample = sample_size(image.sample_type());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height());
    const int spot = options.spot_channel ? 1 : 0;
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c + spot);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<int>(sample * 8));
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, image.sample_type() == SampleType::f32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, options.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, options.lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    if (channels_have_alpha(c)) {
        // Listed in storage order: alpha first, then the spot channel. The count passed below
        // decides how many entries libtiff reads.
        const std::uint16_t extra[2] = {static_cast<std::uint16_t>(options.associated_alpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA),
                                        EXTRASAMPLE_UNSPECIFIED};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1 + spot, extra);
    }
    if (options.orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, options.orientation);
    if (!options.icc_profile.empty()) {
        // Variadic arguments are not converted to the type libtiff reads, so the cast has to
        // supply its 32-bit count.
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(options.icc_profile.size()), options.icc_profile.data());
    }
    const int planes = options.planar ? c : 1;
    // Bytes that one pixel takes from the image in one plane: for 16-bit RGB, 6 when interleaved
    // and 2 when planar.
    const std::size_t run_pixel = options.planar ? sample : sample * static_cast<std::size_t>(c);
    // The samples of pixel (x, y) that plane `plane` stores, appended to `out`.
    auto put = [&](Bytes& out, std::uint32_t x, std::uint32_t y, int plane) {
        const std::uint8_t* p = image.row<std::uint8_t>(y) + std::size_t{x} * image.pixel_bytes();
        if (options.planar) p += static_cast<std::size_t>(plane) * sample;
        out.insert(out.end(), p, p + run_pixel);
        if (spot) out.insert(out.end(), sample, 0);
    };
    Bytes buf;
    if (options.tile > 0) {
        // libtiff wants tile sides that are multiples of 16.
        const std::uint32_t t = options.tile;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, t);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, t);
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t ty = 0; ty < image.height(); ty += t)
                for (std::uint32_t tx = 0; tx < image.width(); tx += t) {
                    buf.clear();
                    for (std::uint32_t y = ty; y < ty + t; ++y)
                        for (std::uint32_t x = tx; x < tx + t; ++x) {
                            // Tiles have full size even at the edges: a 20 by 20 image with tiles
                            // of 16 takes four, and the last holds 4 by 4 real pixels with zeros
                            // around them.
                            if (x < image.width() && y < image.height()) {
                                put(buf, x, y, plane);
                            } else {
                                buf.insert(buf.end(), run_pixel, 0);
                            }
                        }
                    TIFFWriteTile(tif, buf.data(), tx, ty, 0, static_cast<std::uint16_t>(plane));
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        // The plane loop is outermost so that the rows of a plane are written in order, as
        // compressed strips require.
        for (int plane = 0; plane < planes; ++plane)
            for (std::uint32_t y = 0; y < image.height(); ++y) {
                buf.clear();
                for (std::uint32_t x = 0; x < image.width(); ++x) put(buf, x, y, plane);
                TIFFWriteScanline(tif, buf.data(), y, static_cast<std::uint16_t>(plane));
            }
    }
    // Closes this directory and leaves the handle ready for another page.
    TIFFWriteDirectory(tif);
}

Bytes write_tiff(int pages, const Image& image, const TiffOptions& options) {
    prv::testing::TempDir dir;
    const std::string path = (dir / "t.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("TIFFOpen failed");
    for (int page = 0; page < pages; ++page) write_tiff_directory(tif, image, options);
    // Closing writes out what libtiff still holds, so the file is read back only afterwards.
    TIFFClose(tif);
    return read_file(path);
}

}  // namespace

Bytes encode_tiff(const Image& image, std::uint16_t orientation, int pages, bool lzw) {
    return write_tiff(pages, image, TiffOptions{.orientation = orientation, .lzw = lzw});
}

Bytes encode_tiff(const Image& image, const TiffOptions& options) { return write_tiff(1, image, options); }

namespace {

int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    // giflib takes a count other than the requested length as a write error.
    return length;
}

}  // namespace

// Colours are numbered in order of first appearance, and transparent_index refers to that
// numbering; a negative one means none. Alpha in the image is not looked at.
Bytes encode_gif(const Image& image, int transparent_index, bool interlaced) {
    std::map<std::uint32_t, int> index;
    std::vector<GifColorType> colours;
    std::vector<GifPixelType> pixels;
    const int c = image.channels();
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        const std::uint8_t* s = image.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < image.width(); ++x, s += c) {
            const std::uint32_t key = s[0] | (s[1] << 8) | (s[2] << 16);
            auto [it, fresh] = index.emplace(key, static_cast<int>(colours.size()));
            if (fresh) colours.push_back({s[0], s[1], s[2]});
            pixels.push_back(static_cast<GifPixelType>(it->second));
        }
    }
    if (colours.size() > 256) throw std::invalid_argument("too many colours for GIF");
    // GIF colour tables hold a power of two, at least 2 entries. Five colours give 3 bits and 8
    // entries, the last three black.
    int bits = 1;
    while ((1u << bits) < colours.size()) ++bits;
    colours.resize(1u << bits);
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_write, &error);
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    // The version is part of the header that EGifPutScreenDesc writes, and the transparency
    // extension belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(image.width()), static_cast<int>(image.height()), bits, 0, map);
    if (transparent_index >= 0) {
        // Bit 0 turns transparency on, two delay bytes follow, then the index. The block applies
        // to the next image, so it precedes the image descriptor.
        GifByteType ext[4] = {0x01, 0, 0, static_cast<GifByteType>(transparent_index)};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width()), static_cast<int>(image.height()), interlaced, nullptr);
    const int w = static_cast<int>(image.width()), h = static_cast<int>(image.height());
    if (interlaced) {
        static const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        // giflib only marks the image as interlaced; the rows must arrive in pass order. For
        // height 10 that is 0, 8, then 4, then 2, 6, then the odd rows.
        for (int pass = 0; pass < 4; ++pass)
            for (int y = starts[pass]; y < h; y += steps[pass]) EGifPutLine(gif, pixels.data() + y * w, w);
    } else {
        for (int y = 0; y < h; ++y) EGifPutLine(gif, pixels.data() + y * w, w);
    }
    // Closing writes the trailer, so out is complete only now. giflib made its own copy of the
    // map, which leaves ours to be freed.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Pixels, info header and palette are built apart, because the file header needs their sizes. A
// profile goes on last, and the fields that depend on it are patched afterwards.
Bytes encode_bmp(const Image& image, const BmpOptions& o) {
    const std::uint32_t w = image.width(), h = image.height();
    const int c = image.channels();
    const bool paletted = o.bpp <= 8;
    const int levels = paletted ? (1 << o.bpp) : 0;
    Bytes pixels;
    // Nearest grey level, from the first channel alone: at 4 bits, 128 gives (1920 + 127) / 255 =
    // 8.
    auto index_of = [&](const std::uint8_t* px) { return (px[0] * (levels - 1) + 127) / 255; };
    for (std::uint32_t row = 0; row < h; ++row) {
        const std::uint32_t y = o.top_down ? row : h - 1 - row;
        const std::uint8_t* s = image.row<std::uint8_t>(y);
        if (o.rle != 0) {
            // One run per pixel pair keeps the encoder trivial.
            for (std::uint32_t x = 0; x < w;) {
                const int a = index_of(s + x * c);
                if (o.rle == 8) {
                    pixels.push_back(1);
                    pixels.push_back(static_cast<std::uint8_t>(a));
                    x += 1;
                } else {
                    // An odd width ends in a run of one pixel, whose low half is unused.
                    const int b = x + 1 < w ? index_of(s + (x + 1) * c) : 0;
                    pixels.push_back(static_cast<std::uint8_t>(x + 1 < w ? 2 : 1));
                    pixels.push_back(static_cast<std::uint8_t>((a << 4) | b));
                    x += 2;
                }
            }
            // A zero count is an escape: 0 0 ends a line and 0 1 ends the bitmap. Run data has no
            // four-byte row padding, so the rest of the loop is skipped.
            pixels.push_back(0);
            pixels.push_back(row + 1 == h ? 1 : 0);
            continue;
        }
        Bytes line;
        if (paletted) {
            std::uint32_t acc = 0;
            int filled = 0;
            for (std::uint32_t x = 0; x < w; ++x) {
                acc = (acc << o.bpp) | static_cast<std::uint32_t>(index_of(s + x * c));
                filled += o.bpp;
                if (filled == 8) {
                    line.push_back(static_cast<std::uint8_t>(acc));
                    acc = 0;
                    filled = 0;
                }
            }
            // The first pixel belongs in the high bits, so a part-filled byte is moved up: ten
            // 1-bit pixels leave two, shifted by 6.
            if (filled > 0) line.push_back(static_cast<std::uint8_t>(acc << (8 - filled)));
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint8_t* p = s + x * c;
                const std::uint8_t a = c == 4 ? p[3] : 255;
                if (o.bpp == 24) {
                    line.insert(line.end(), {p[2], p[1], p[0]});
                } else if (o.bpp == 32) {
                    line.insert(line.end(), {p[2], p[1], p[0], static_cast<std::uint8_t>(o.alpha ? a : 0)});
                } else {  // 16: 5-5-5 or 5-6-5
                    // RGB 255, 128, 0 becomes 0xFC00 as 5-6-5 and 0x7E00 as 5-5-5.
                    std::uint32_t v = o.bitfields ? ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)
                                                  : ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3);
                    put16(line, v, false);
                }
            }
        }
        while (line.size() % 4) line.push_back(0);
        // Rows end on a multiple of four bytes: five 24-bit pixels take 15, stored as 16.
        pixels.insert(pixels.end(), line.begin(), line.end());
    }

    Bytes info;
    // The oldest header form, with 16-bit sizes and no compression field.
    if (o.header == 12) {
        put32(info, 12, false);
        put16(info, w, false);
        put16(info, h, false);
        put16(info, 1, false);
        put16(info, static_cast<std::uint32_t>(o.bpp), false);
    } else {
        put32(info, o.header, false);
        put32(info, w, false);
        // A negative height tells the reader that rows run from the top down.
        put32(info, o.top_down ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(h)) : h, false);
        put16(info, 1, false);
        put16(info, static_cast<std::uint32_t>(o.bpp), false);
        const std::uint32_t compression = o.rle == 8 ? 1 : o.rle == 4 ? 2 : o.bitfields ? 3 : 0;
        put32(info, compression, false);
        put32(info, static_cast<std::uint32_t>(pixels.size()), false);
        put32(info, 2835, false);
        put32(info, 2835, false);
        put32(info, 0, false);
        put32(info, 0, false);
        std::uint32_t masks[4] = {0, 0, 0, 0};
        if (o.bpp == 16 && o.bitfields) {
            masks[0] = 0xf800;
            masks[1] = 0x07e0;
            masks[2] = 0x001f;
        } else if (o.bpp == 32) {
            masks[0] = 0xff0000;
            masks[1] = 0xff00;
            masks[2] = 0xff;
            masks[3] = o.alpha ? 0xff000000u : 0;
        }
        if (o.header >= 108) {
            // From 108 bytes on, the masks are part of the header, at bytes 40 to 55, and zeros
            // fill the rest up to the stated size.
            for (std::uint32_t m : masks) put32(info, m, false);
            while (info.size() < o.header) info.push_back(0);
            if (o.header == 124 && !o.icc_profile.empty()) {
                // CSType "MBED"; the profile's offset (from this header) and size are set below.
                const std::uint8_t embedded[4] = {'D', 'E', 'B', 'M'};
                std::copy(std::begin(embedded), std::end(embedded), info.begin() + 56);
            }
        } else if (o.bitfields) {
            // After a 40-byte header the masks come as extra bytes: info grows to 52 while its
            // size field stays 40. The pixel offset below counts them through info.size().
            for (int k = 0; k < 3; ++k) put32(info, masks[k], false);
        }
    }
    Bytes palette;
    for (int i = 0; i < levels; ++i) {
        // Spreads the levels evenly over 0 to 255, undoing index_of: level 8 of 16 gives 136.
        // Direct colour has no levels, so the loop and its division are not reached.
        const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
        palette.insert(palette.end(), {v, v, v});
        // The 12-byte header goes with three-byte palette entries, the others with four.
        if (o.header != 12) palette.push_back(0);
    }
    Bytes file = {'B', 'M'};
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + palette.size());
    put32(file, offset + static_cast<std::uint32_t>(pixels.size()), false);
    put32(file, 0, false);
    put32(file, offset, false);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), palette.begin(), palette.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    if (o.header == 124 && !o.icc_profile.empty()) {
        // Counted from the info header, hence the 14 taken off, and read before the profile is
        // appended. With a 124-byte header and 48 bytes of 24-bit pixels it is 186 - 14 = 172.
        const auto at = static_cast<std::uint32_t>(file.size() - 14);
        for (int i = 0; i < 4; ++i) {
            file[14 + 112 + i] = static_cast<std::uint8_t>(at >> (8 * i));
            file[14 + 116 + i] = static_cast<std::uint8_t>(o.icc_profile.size() >> (8 * i));
        }
        file.insert(file.end(), o.icc_profile.begin(), o.icc_profile.end());
        // The file size written earlier did not include the profile.
        const auto total = static_cast<std::uint32_t>(file.size());
        for (int i = 0; i < 4; ++i) file[2 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    }
    return file;
}

// size must be at least 132, the 128-byte header plus the tag count, and colour_space four
// characters, as in "RGB ". What follows is seeded filler, so profiles with different sizes or
// seeds can be told apart.
Bytes icc_profile(std::string_view colour_space, std::size_t size, std::uint32_t seed) {
    Bytes p(size, 0);
    // Writes in place and high byte first, as ICC requires. It hides the outer put32, which
    // appends.
    auto put32 = [&p](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    auto put_text = [&p](std::size_t at, std::string_view text) { std::copy(text.begin(), text.end(), p.begin() + at); };
    put32(0, static_cast<std::uint32_t>(size));
    put32(8, 0x02100000);  // version 2.1
    put_text(12, "mntr");
    put_text(16, colour_space);
    put_text(20, "XYZ ");
    put_text(36, "acsp");
    put32(68, 0x0000F6D6);  // D50: X 0.9642, Y 1.0, Z 0.8249 in s15.16
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0);  // no tags
    std::uint32_t state = seed * 2654435761u + 7;
    for (std::size_t i = 132; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        p[i] = static_cast<std::uint8_t>(state >> 24);
    }
    return p;
}

// The result is in the units of the sample type, so one step is 1 for both u8 and u16.
double max_difference(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels() ||
        a.sample_type() != b.sample_type()) {
        // Far above a usual tolerance, so images of different shape or type fail a comparison
        // before their rows are read side by side.
        return 1e30;
    }
    double worst = 0;
    const std::size_t n = a.row_bytes() / sample_size(a.sample_type());
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        for (std::size_t i = 0; i < n; ++i) {
            double va, vb;
            switch (a.sample_type()) {
                case SampleType::u8: va = a.row<std::uint8_t>(y)[i]; vb = b.row<std::uint8_t>(y)[i]; break;
                case SampleType::u16: va = a.row<std::uint16_t>(y)[i]; vb = b.row<std::uint16_t>(y)[i]; break;
                default: va = a.row<float>(y)[i]; vb = b.row<float>(y)[i]; break;
            }
            worst = std::max(worst, std::fabs(va - vb));
        }
    }
    return worst;
}

}  // namespace prv::imaging::fixtures
