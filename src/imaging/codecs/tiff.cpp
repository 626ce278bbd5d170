#include "imaging/codecs/tiff.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imaging/codecs/codec_common.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "Tiff";

struct Memory {
    std::span<const std::uint8_t> bytes;
    toff_t offset = 0;
    std::string error;
};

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

toff_t mem_seek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<Memory*>(h);
    toff_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->bytes.size() : 0;
    // Offsets past the end are allowed (reads there answer nothing) but a
    // wrap-around is not.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    m->offset = base + offset;
    return m->offset;
}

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

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    auto* m = static_cast<Memory*>(user);
    if (m->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        m->error = text;
    }
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct Handle {
    Memory memory;
    TIFFOpenOptions* options = nullptr;
    TIFF* tif = nullptr;
    ~Handle() {
        if (tif != nullptr) TIFFClose(tif);
        if (options != nullptr) TIFFOpenOptionsFree(options);
    }
};

Result<void> open(Handle& h, std::span<const std::uint8_t> bytes) {
    h.memory.bytes = bytes;
    h.options = TIFFOpenOptionsAlloc();
    if (h.options == nullptr) return fail("Memory limit exceeded");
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

Error tiff_error(const Handle& h, const char* fallback) {
    return format_error(k_format, h.memory.error.empty() ? fallback : h.memory.error);
}

Result<Dimensions> size_of(Handle& h) {
    std::uint32_t w = 0, l = 0;
    if (!TIFFGetField(h.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.tif, TIFFTAG_IMAGELENGTH, &l) || w == 0 ||
        l == 0) {
        return fail(tiff_error(h, "missing or invalid image size"));
    }
    return Dimensions{w, l};
}

// Plain layouts are read row by row straight into the photo's own type.
Result<Image> read_plain(Handle& h, std::uint32_t w, std::uint32_t l, int channels, SampleType type) {
    if (auto ok = check_before_allocation(w, l, channels, sample_size(type)); !ok) return fail(ok.error());
    Image image(w, l, channels, type);
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(h.tif)) != image.row_bytes()) {
        return fail(tiff_error(h, "unexpected scanline size"));
    }
    for (std::uint32_t y = 0; y < l; ++y) {
        if (TIFFReadScanline(h.tif, image.row<std::uint8_t>(y), y, 0) < 0) {
            return fail(tiff_error(h, "cannot read scanline"));
        }
    }
    return image;
}

Result<Image> read_rgba(Handle& h, std::uint32_t w, std::uint32_t l, bool alpha) {
    const int channels = alpha ? 4 : 3;
    if (auto ok = check_before_allocation(w, l, channels, 1, std::uint64_t{w} * l * 4); !ok) return fail(ok.error());
    char why[1024] = {0};
    if (!TIFFRGBAImageOK(h.tif, why)) return fail(format_error(k_format, why));
    // The RGBA reader would mirror by the orientation tag itself; we apply
    // the orientation afterwards for every format, so it reads rows as
    // stored.
    TIFFSetField(h.tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * l);
    if (!TIFFReadRGBAImageOriented(h.tif, w, l, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        return fail(tiff_error(h, "cannot read image"));
    }
    Image image(w, l, channels, SampleType::u8);
    for (std::uint32_t y = 0; y < l; ++y) {
        const std::uint32_t* s = raster.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t* d = image.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < w; ++x, d += channels) {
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
    if (!TIFFGetField(h.tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || (spp == 2 && extra_count == 1));
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || (spp == 4 && extra_count == 1));
    std::optional<SampleType> type;
    if (format == SAMPLEFORMAT_UINT && bps == 8) type = SampleType::u8;
    if (format == SAMPLEFORMAT_UINT && bps == 16) type = SampleType::u16;
    if (format == SAMPLEFORMAT_IEEEFP && bps == 32) type = SampleType::f32;

    DecodedPhoto photo;
    photo.orientation = orientation >= 1 && orientation <= 8 ? static_cast<std::uint8_t>(orientation) : 1;
    if ((grey || rgb) && type && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(h.tif)) {
        auto image = read_plain(h, w, l, spp, *type);
        if (!image) return fail(image.error());
        // Float photos are kept as RGB or RGBA.
        if (*type == SampleType::f32 && grey) *image = convert(*image, spp + 2, SampleType::f32);
        photo.image = std::move(*image);
        return photo;
    }
    if (type == SampleType::f32) return fail(format_error(k_format, "unsupported floating-point layout"));
    auto image = read_rgba(h, w, l, extra_count > 0);
    if (!image) return fail(image.error());
    photo.image = std::move(*image);
    return photo;
}

}  // namespace prv::imaging::codecs
