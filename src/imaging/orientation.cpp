/*
 * Reads the orientation value out of an EXIF block and moves pixels to their upright places. The
 * two public functions share no state: exif_orientation turns bytes into a value from 1 to 8, and
 * apply_orientation turns such a value into a coordinate map and a new image. Pixels are moved as
 * opaque groups of bytes, so the sample type plays no part in the copying.
 */
#include "imaging/orientation.h"

#include <algorithm>
#include <cstring>

namespace prv::imaging {

std::uint8_t exif_orientation(std::span<const std::uint8_t> exif) {
    // Offsets inside the block count from the byte-order mark, so the prefix has to go before
    // anything is located.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
    const std::size_t n = exif.size();
    if (n < 8) return 1;
    bool little;
    if (exif[0] == 'I' && exif[1] == 'I') {
        little = true;
    } else if (exif[0] == 'M' && exif[1] == 'M') {
        little = false;
    } else {
        return 1;
    }
    // Neither reader checks bounds; each use follows a size test that covers the bytes it reads.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? (exif[at] | (exif[at + 1] << 8)) : ((exif[at] << 8) | exif[at + 1]);
    };
    // The 64-bit result keeps the sums below from wrapping, even for a directory offset of
    // 0xFFFFFFFF.
    auto u32 = [&](std::size_t at) -> std::uint64_t {
        return little ? (std::uint64_t{exif[at]} | (std::uint64_t{exif[at + 1]} << 8) |
                         (std::uint64_t{exif[at + 2]} << 16) | (std::uint64_t{exif[at + 3]} << 24))
                      : ((std::uint64_t{exif[at]} << 24) | (std::uint64_t{exif[at + 1]} << 16) |
                         (std::uint64_t{exif[at + 2]} << 8) | std::uint64_t{exif[at + 3]});
    };
    // 42 is TIFF's fixed check number, read in the byte order just chosen. The bytes 2A 00 after
    // "MM" read as 10752 and are refused.
    if (u16(2) != 42) return 1;
    std::uint64_t ifd = u32(4);
    if (ifd + 2 > n) return 1;
    std::uint32_t entries = u16(static_cast<std::size_t>(ifd));
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each, behind the 2-byte count. With the directory at 8, entry 3
        // starts at 8 + 2 + 36 = 46.
        std::uint64_t at = ifd + 2 + 12ull * i;
        // Tested entry by entry, so a truncated directory still answers when the tag comes before
        // the cut.
        if (at + 12 > n) return 1;
        std::size_t e = static_cast<std::size_t>(at);
        if (u16(e) != 0x0112) continue;
        std::uint32_t type = u16(e + 2);
        std::uint64_t value;
        if (type == 3) {  // SHORT, stored in the first two bytes of the value field
            // The width matters in big-endian blocks: 00 06 00 00 is 6 as a SHORT but 0x60000 when
            // read as a LONG.
            value = u16(e + 8);
        } else if (type == 4) {  // LONG, tolerated
            value = u32(e + 8);
        } else {
            return 1;
        }
        // The first orientation entry decides, even when its value is out of range and becomes 1.
        return (value >= 1 && value <= 8) ? static_cast<std::uint8_t>(value) : 1;
    }
    return 1;
}

namespace {

// Moves pixels of `pixel_bytes` bytes from `src` to `dst` where each source
// pixel (x, y) lands at map(x, y). Dispatching on the pixel size lets the
// compiler copy with single loads and stores.
template <std::size_t N, typename Map>
void remap_fixed(const Image& src, Image& dst, Map map) {
    // Holding bytes only, Px has no padding and no alignment needs, so rows can be viewed as
    // arrays of it.
    struct Px {
        std::uint8_t b[N];
    };
    const std::uint32_t w = src.width();
    const std::uint32_t dw = dst.width();
    for (std::uint32_t y = 0; y < src.height(); ++y) {
        const Px* s = reinterpret_cast<const Px*>(src.row<std::uint8_t>(y));
        Px* d = reinterpret_cast<Px*>(dst.data());
        for (std::uint32_t x = 0; x < w; ++x) {
            auto [dx, dy] = map(x, y);
            // The index spans the whole image, which relies on `dst` rows following each other
            // without gaps. The cast comes before the multiplication so that a large image does
            // not wrap in 32 bits.
            d[static_cast<std::size_t>(dy) * dw + dx] = s[x];
        }
    }
}

template <typename Map>
void remap(const Image& src, Image& dst, Map map) {
    switch (src.pixel_bytes()) {
        case 1: remap_fixed<1>(src, dst, map); break;
        case 2: remap_fixed<2>(src, dst, map); break;
        case 3: remap_fixed<3>(src, dst, map); break;
        case 4: remap_fixed<4>(src, dst, map); break;
        case 6: remap_fixed<6>(src, dst, map); break;
        case 8: remap_fixed<8>(src, dst, map); break;
        case 12: remap_fixed<12>(src, dst, map); break;
        // Any size not listed is copied as 16 bytes, such as four float samples, so a new pixel
        // size needs a case of its own.
        default: remap_fixed<16>(src, dst, map); break;
    }
}

struct Point {
    std::uint32_t x, y;
};

}  // namespace

Image apply_orientation(Image image, std::uint8_t orientation) {
    if (orientation < 2 || orientation > 8 || image.empty()) return image;
    const std::uint32_t w = image.width();
    const std::uint32_t h = image.height();
    const bool swap = orientation >= 5;
    Image out(swap ? h : w, swap ? w : h, image.channels(), image.sample_type());
    switch (orientation) {
        case 2: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{w - 1 - x, y}; }); break;
        case 3: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{w - 1 - x, h - 1 - y}; }); break;
        case 4: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{x, h - 1 - y}; }); break;
        case 5: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{y, x}; }); break;
        // For a photo 4 wide and 3 high the output is 3 wide and 4 high: (0, 0) lands at (2, 0),
        // the top right corner, and (3, 2) lands at (0, 3).
        case 6: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{h - 1 - y, x}; }); break;
        case 7: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{h - 1 - y, w - 1 - x}; }); break;
        case 8: remap(image, out, [&](std::uint32_t x, std::uint32_t y) { return Point{y, w - 1 - x}; }); break;
    }
    return out;
}

}  // namespace prv::imaging
