/*
 * Reads TIFF photos from a byte span through libtiff, whose file callbacks are answered from
 * memory. Each public function opens its own Handle, which holds the read position, the first
 * error text and the libtiff objects, and closes them when it goes out of scope. Decoding reads
 * the tags, then takes one of two paths: common grey and RGB layouts are read straight into an
 * image of their own sample type, and what remains goes through libtiff's 8-bit RGBA reader,
 * except 32-bit float, which is refused. Both paths check memory before allocating pixels and end
 * in straight alpha, with the orientation reported but not applied.
 */
#include "imaging/codecs/tiff.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <tiffio.h>

#include "imaging/codecs/codec_common.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "Tiff";

// The client data behind the libtiff callbacks and also the user pointer of the error handler. It
// views the caller's bytes without owning them, so they must outlive the Handle.
struct Memory {
    std::span<const std::uint8_t> bytes;
    toff_t offset = 0;
    // Empty means that libtiff has reported nothing yet; on_error and tiff_error both rely on
    // that.
    std::string error;
};

// Reads near the end come back short: with 10 bytes left, a request for 16 copies 10 and returns
// 10. The offset test comes first because a seek may have gone past the end, where the subtraction
// below would wrap.
tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<Memory*>(h);
    if (size < 0 || m->offset >= m->bytes.size()) return 0;
    toff_t left = m->bytes.size() - m->offset;
    toff_t n = std::min<toff_t>(left, static_cast<toff_t>(size));
    std::memcpy(buf, m->bytes.data() + m->offset, n);
    m->offset += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t mem_write(thandle_t, void*, tmsize_t) { return -1; }

// The offset is unsigned, so the bound is tested by subtraction before adding: with base 10,
// offsets up to UINT64_MAX - 10 pass and a larger one returns -1 with the position unchanged. A
// whence other than SEEK_CUR or SEEK_END counts from the start.
toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    toff_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->bytes.size() : 0;
    // Offsets past the end are allowed (reads there answer nothing) but a
    // wrap-around is not.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    m->offset = base + offset;
    return m->offset;
}

// Nothing to release, as the bytes belong to the caller; the same goes for mem_unmap.
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<Memory*>(h)->bytes.size(); }
// The bytes are already in memory, so libtiff may read them as a mapped file
// (its non-mapped tile path also refuses some valid tiled files).
int mem_map(thandle_t h, void** base, toff_t* size) {
    auto* m = static_cast<Memory*>(h);
    *base = const_cast<std::uint8_t*>(m->bytes.data());
    *size = m->bytes.size();
    return 1;
}
void mem_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message, which usually names the cause, while later ones tend to be consequences
// of it. The nonzero result tells libtiff that the error is handled, so its global handlers are
// not called as well.
int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* m = static_cast<Memory*>(user);
    if (m->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        m->error = text;
    }
    return 1;
}

// Returning nonzero swallows the warning here; otherwise libtiff would pass it to its global
// handler, which prints to stderr by default.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff keeps pointers to `memory` from open() on, so a Handle must stay at its address once
// opened. The destructor body runs before the members are destroyed, so `memory` is still alive
// while TIFFClose makes its last callbacks.
struct Handle {
    Memory memory;
    TIFFOpenOptions* options = nullptr;
    TIFF* tif = nullptr;
    ~Handle() {
        if (tif != nullptr) TIFFClose(tif);
        if (options != nullptr) TIFFOpenOptionsFree(options);
    }
};

// Fills the handle step by step; after a failure at any step the Handle's destructor frees what
// was already made. Opening for reading also loads the first directory, and that is the one the
// later tag and pixel calls refer to.
Result<void> open(Handle& h, std::span<const std::uint8_t> bytes) {
    h.memory.bytes = bytes;
    h.options = TIFFOpenOptionsAlloc();
    if (h.options == nullptr) return fail("Memory limit exceeded");
    // Caps each single allocation libtiff makes, so a tag or strip claiming a huge size fails with
    // an error instead of taking the memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(h.options, static_cast<tmsize_t>(k_max_decoder_bytes));
    TIFFOpenOptionsSetErrorHandlerExtR(h.options, on_error, &h.memory);
    TIFFOpenOptionsSetWarningHandlerExtR(h.options, on_warning, &h.memory);
    h.tif = TIFFClientOpenExt("memory", "r", &h.memory, mem_read, mem_write, mem_seek, mem_close, mem_size, mem_map,
                              mem_unmap, h.options);
    if (h.tif == nullptr) {
        return fail(format_error(k_format, h.memory.error.empty() ? "cannot open TIFF" : h.memory.error));
    }
    return {};
}

// The text is the first message since the file was opened, so it can stem from an earlier step
// than the one that failed; the fallback serves when libtiff gave none.
Error tiff_error(const Handle& h, const char* fallback) {
    return format_error(k_format, h.memory.error.empty() ? fallback : h.memory.error);
}

// Refuses a zero side, so callers may count on both being at least 1.
Result<Dimensions> size_of(Handle& h) {
    std::uint32_t w = 0, l = 0;
    if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &l) || w == 0 ||
        l == 0) {
        return fail(tiff_error(h, "missing or invalid image size"));
    }
    return Dimensions{w, l};
}

// Where the samples of a plain layout lie: interleaved in one plane, or one
// plane per channel; in strips of whole rows, or in tiles.
struct Layout {
    // Counts alpha too: 1 grey, 2 grey with alpha, 3 RGB, 4 RGBA.
    int channels = 1;
    SampleType type = SampleType::u8;
    bool separate = false;
    bool tiled = false;
};

// Copies `count` pixels' worth of samples from `src` (interleaved, or the
// samples of one plane) into the interleaved pixels at `dst`, where `dst`
// already points at the plane's channel.
void copy_run(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, const Layout& layout) {
    // In a separate layout the source is packed and the destination is strided. For 16-bit RGB,
    // sample is 2 and pixel is 6, so the green plane, with dst starting at byte 2, lands at bytes
    // 2, 8 and 14.
    const std::size_t sample = sample_size(layout.type);
    const std::size_t pixel = sample * static_cast<std::size_t>(layout.channels);
    if (!layout.separate) {
        std::memcpy(dst, src, count * pixel);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) std::memcpy(dst + i * pixel, src + i * sample, sample);
}

Result<void> read_strips(Handle& h, Image& image, const Layout& layout) {
    const std::size_t sample = sample_size(layout.type);
    const std::size_t run_pixel = layout.separate ? sample : image.pixel_bytes();
    // TIFFReadScanline writes as many bytes as libtiff computes, without knowing the buffer's
    // size, so both must agree beforehand. A 100 pixel wide 8-bit RGB photo needs 300 bytes
    // interleaved, or 100 per row of a separate plane.
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(h.tif)) != std::uint64_t{image.width()} * run_pixel) {
        return fail(tiff_error(h, "unexpected scanline size"));
    }
    // Stays empty for interleaved files, whose rows are decoded directly into the image.
    std::vector<std::uint8_t> row(layout.separate ? image.width() * run_pixel : 0);
    // Compressed strips are read in file order: every row of a plane before
    // the next plane.
    for (int plane = 0; plane < (layout.separate ? layout.channels : 1); ++plane) {
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            std::uint8_t* dst = image.row<std::uint8_t>(y);
            if (TIFFReadScanline(h.tif, layout.separate ? row.data() : dst, y, static_cast<std::uint16_t>(plane)) < 0) {
                return fail(tiff_error(h, "cannot read scanline"));
            }
            if (layout.separate) copy_run(row.data(), dst + plane * sample, image.width(), layout);
        }
    }
    return {};
}

// `tile` must hold a whole tile as libtiff sizes it, and the tile sides must not be zero or the
// loops would not advance. read_plain checks both before calling.
Result<void> read_tiles(Handle& h, Image& image, const Layout& layout, std::vector<std::uint8_t>& tile) {
    std::uint32_t tw = 0, tl = 0;
    TIFFGetField(h.tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(h.tif, TIFFTAG_TILELENGTH, &tl);
    const std::size_t sample = sample_size(layout.type);
    const std::size_t run_pixel = layout.separate ? sample : image.pixel_bytes();
    for (int plane = 0; plane < (layout.separate ? layout.channels : 1); ++plane) {
        for (std::uint32_t ty = 0; ty < image.height(); ty += tl) {
            for (std::uint32_t tx = 0; tx < image.width(); tx += tw) {
                if (TIFFReadTile(h.tif, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane)) < 0) {
                    return fail(tiff_error(h, "cannot read tile"));
                }
                // Tiles at the right and bottom edges hang over the image.
                const std::uint32_t cols = std::min(tw, image.width() - tx);
                // With a height of 100 and tiles 64 rows long, the second row of tiles starts at
                // 64 and gives 36 rows; the columns are cut the same way.
                const std::uint32_t rows = std::min(tl, image.height() - ty);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    // Source rows step by the full tile width even where fewer columns are copied,
                    // because edge tiles are stored padded to full size.
                    const std::uint8_t* src = tile.data() + std::size_t{r} * tw * run_pixel;
                    std::uint8_t* dst = image.row<std::uint8_t>(ty + r) + std::size_t{tx} * image.pixel_bytes() + plane * sample;
                    copy_run(src, dst, cols, layout);
                }
            }
        }
    }
    return {};
}

// Grey or RGB, with or without alpha, in 8 or 16 bits or 32-bit float, in
// any arrangement of planes, strips and tiles: read straight into the
// photo's own type.
Result<Image> read_plain(Handle& h, std::uint32_t w, std::uint32_t l, const Layout& layout) {
    // Remains 0 for strips, so the memory check then counts the image alone and the tile buffer is
    // empty.
    std::uint64_t tile_bytes = 0;
    if (layout.tiled) {
        std::uint32_t tw = 0, tl = 0;
        if (!TIFFGetField(h.tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(h.tif, TIFFTAG_TILELENGTH, &tl) || tw == 0 ||
            tl == 0) {
            return fail(tiff_error(h, "missing or invalid tile size"));
        }
        const std::size_t run_pixel =
            sample_size(layout.type) * static_cast<std::size_t>(layout.separate ? 1 : layout.channels);
        tile_bytes = static_cast<std::uint64_t>(TIFFTileSize64(h.tif));
        // read_tiles finds its rows by this arithmetic, so libtiff's own figure has to match it: a
        // 256 x 256 tile of interleaved 8-bit RGB is 196608 bytes.
        if (tile_bytes != std::uint64_t{tw} * tl * run_pixel) return fail(tiff_error(h, "unexpected tile size"));
    }
    if (auto ok = check_before_allocation(w, l, layout.channels, sample_size(layout.type), tile_bytes); !ok) {
        return fail(ok.error());
    }
    Image image(w, l, layout.channels, layout.type);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_bytes));
    auto read = layout.tiled ? read_tiles(h, image, layout, tile) : read_strips(h, image, layout);
    if (!read) return fail(read.error());
    return image;
}

// Colour stored multiplied by alpha (associated alpha, and everything
// libtiff's RGBA reader hands back) divided out again, since every photo
// here carries straight alpha. A fully transparent pixel keeps colour 0.
template <typename T>
void divide_by_alpha(Image& image, double max) {
    const int c = image.channels();
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        T* p = image.row<T>(y);
        for (std::uint32_t x = 0; x < image.width(); ++x, p += c) {
            const double a = static_cast<double>(p[c - 1]);
            // Zero alpha cannot be divided by, and at full alpha the division would change
            // nothing.
            if (a <= 0 || a >= max) continue;
            for (int k = 0; k < c - 1; ++k) {
                // For 8 bits, colour 64 at alpha 128 gives 127.5 and is rounded to 128. Colour 200
                // at alpha 100 would give 510, more than a premultiplied value can mean, and is
                // held at 255. Floats are capped at 1.0 too but not rounded.
                const double v = std::min(max, static_cast<double>(p[k]) * max / a);
                p[k] = static_cast<T>(std::is_floating_point_v<T> ? v : std::floor(v + 0.5));
            }
        }
    }
}

// The maximum is the value that stands for full opacity in each sample type.
void unpremultiply(Image& image) {
    if (!image.has_alpha()) return;
    switch (image.sample_type()) {
        case SampleType::u8: divide_by_alpha<std::uint8_t>(image, 255.0); break;
        case SampleType::u16: divide_by_alpha<std::uint16_t>(image, 65535.0); break;
        case SampleType::f32: divide_by_alpha<float>(image, 1.0); break;
    }
}

// Lets libtiff convert whatever layout it supports into packed 8-bit pixels, then unpacks them.
// Colour is returned as the reader left it; the caller decides whether alpha must be divided out.
Result<Image> read_rgba(Handle& h, std::uint32_t w, std::uint32_t l, bool alpha) {
    const int channels = alpha ? 4 : 3;
    // The raster of 4 bytes a pixel lives beside the image, so both are counted: 1000 x 1000
    // without alpha needs 3,000,000 bytes plus 4,000,000.
    if (auto ok = check_before_allocation(w, l, channels, 1, std::uint64_t{w} * l * 4); !ok) return fail(ok.error());
    char why[1024] = {0};
    if (!TIFFRGBAImageOK(h.tif, why)) return fail(format_error(k_format, why));
    // The RGBA reader would mirror by the orientation tag itself; we apply
    // the orientation afterwards for every format, so it reads rows as
    // stored.
    TIFFSetField(h.tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * l);
    // The final 0 tells libtiff not to stop at the first read error, so a damaged file can still
    // yield a picture here, whereas read_plain fails on a strip or tile it cannot read.
    if (!TIFFReadRGBAImageOriented(h.tif, w, l, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        return fail(tiff_error(h, "cannot read image"));
    }
    Image image(w, l, channels, SampleType::u8);
    for (std::uint32_t y = 0; y < l; ++y) {
        const std::uint32_t* s = raster.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t* d = image.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < w; ++x, d += channels) {
            // The macros take the channels from the integer's value, so the result does not depend
            // on the host's byte order.
            d[0] = static_cast<std::uint8_t>(TIFFGetR(s[x]));
            d[1] = static_cast<std::uint8_t>(TIFFGetG(s[x]));
            d[2] = static_cast<std::uint8_t>(TIFFGetB(s[x]));
            if (alpha) d[3] = static_cast<std::uint8_t>(TIFFGetA(s[x]));
        }
    }
    return image;
}

}  // namespace

Result<Dimensions> tiff_dimensions(std::span<const std::uint8_t> bytes) {
    Handle h;
    if (auto ok = open(h, bytes); !ok) return fail(ok.error());
    return size_of(h);
}

Result<HeaderFacts> tiff_header_facts(std::span<const std::uint8_t> bytes) {
    Handle h;
    if (auto ok = open(h, bytes); !ok) return fail(ok.error());
    auto size = size_of(h);
    if (!size) return fail(size.error());
    // Every layout the decoder reads keeps extra samples as alpha.
    std::uint16_t extra_count = 0;
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
    return HeaderFacts{*size, extra_count > 0};
}

// A file that cannot be opened and one without a profile both give nullopt.
std::optional<std::vector<std::uint8_t>> tiff_icc_profile(std::span<const std::uint8_t> bytes) {
    Handle h;
    if (!open(h, bytes)) return std::nullopt;
    std::uint32_t count = 0;
    const std::uint8_t* data = nullptr;
    if (!TIFFGetField(h.tif, TIFFTAG_ICCPROFILE, &count, &data) || data == nullptr) return std::nullopt;
    // Copied because libtiff owns the data and frees it when the handle closes on return.
    return std::vector<std::uint8_t>(data, data + count);
}

// Checks the limits, reads the tags and then picks the reader.
Result<DecodedPhoto> tiff_decode(std::span<const std::uint8_t> bytes) {
    Handle h;
    if (auto ok = open(h, bytes); !ok) return fail(ok.error());
    auto size = size_of(h);
    if (!size) return fail(size.error());
    const std::uint32_t w = size->width, l = size->height;
    if (auto ok = check_decode_limits(*size); !ok) return fail(ok.error());

    std::uint16_t spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::uint16_t extra_count = 0;
    std::uint16_t* extra_types = nullptr;
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(h.tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_types);
    // Without a photometric tag the sample count decides: 3 or more samples are taken as RGB,
    // fewer as grey.
    if (!TIFFGetField(h.tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    // A second grey sample or a fourth RGB sample is accepted only when it is declared as the one
    // extra sample. Other counts, such as RGB with two extras, fall through to the RGBA reader.
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || (spp == 2 && extra_count == 1));
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || (spp == 4 && extra_count == 1));
    // Stays empty for other depths and formats, such as 1-bit or signed samples, which rules out
    // the direct path.
    std::optional<SampleType> type;
    if (format == SAMPLEFORMAT_UINT && bps == 8) type = SampleType::u8;
    if (format == SAMPLEFORMAT_UINT && bps == 16) type = SampleType::u16;
    if (format == SAMPLEFORMAT_IEEEFP && bps == 32) type = SampleType::f32;

    DecodedPhoto photo;
    // Values outside 1 to 8 count as upright. This is taken before read_rgba, which overwrites the
    // tag in the open handle.
    photo.orientation = orientation >= 1 && orientation <= 8 ? static_cast<std::uint8_t>(orientation) : 1;
    const bool associated_alpha = extra_count == 1 && extra_types != nullptr && extra_types[0] == EXTRASAMPLE_ASSOCALPHA;
    if ((grey || rgb) && type) {
        const Layout layout{spp, *type, planar == PLANARCONFIG_SEPARATE, TIFFIsTiled(h.tif) != 0};
        auto image = read_plain(h, w, l, layout);
        if (!image) return fail(image.error());
        if (associated_alpha) unpremultiply(*image);
        // Float photos are kept as RGB or RGBA.
        if (*type == SampleType::f32 && grey) *image = convert(*image, spp + 2, SampleType::f32);
        photo.image = std::move(*image);
        return photo;
    }
    // Float samples reach this point only when the layout is neither grey nor RGB; the RGBA
    // reader's 8 bits could not hold their range.
    if (type == SampleType::f32) return fail(format_error(k_format, "unsupported floating-point layout"));
    auto image = read_rgba(h, w, l, extra_count > 0);
    if (!image) return fail(image.error());
    // The RGBA reader multiplies colour by a straight alpha, but hands grey
    // with alpha back as stored.
    const bool grey_photometric = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    // A straight-alpha RGB value of 200 at alpha 128 comes back as 100, and dividing restores 199,
    // one off through rounding. Grey with straight alpha was never multiplied, so dividing would
    // brighten it. Images without alpha pass through unchanged.
    if (associated_alpha || !grey_photometric) unpremultiply(*image);
    photo.image = std::move(*image);
    return photo;
}

}  // namespace prv::imaging::codecs
