/*
 * Allocates and copies pixel buffers, looks for transparency, and converts between channel counts
 * and sample types. convert sends the frequent 8-bit outputs through integer loops and the
 * remaining combinations through a float loop, where load and store hide the sample type. Samples
 * are interleaved: one or two channels mean grey, three or four mean colour, and with two or four
 * the last one is alpha. Conversion leaves the source untouched and returns a new image.
 */
#include "imaging/image.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace prv::imaging {

std::size_t sample_size(SampleType type) {
    switch (type) {
        case SampleType::u8: return 1;
        case SampleType::u16: return 2;
        case SampleType::f32: return 4;
    }
    return 1;
}

Image::Image(std::uint32_t width, std::uint32_t height, int channels, SampleType type)
    : m_width(width), m_height(height), m_channels(channels), m_type(type) {
    // The loops in this file choose their layout from the channel count alone, so a bad count
    // stops the program here before it can cause reads or writes outside a pixel.
    if (channels < 1 || channels > 4) {
        std::fputs("prv::imaging::Image: channel count outside 1..4\n", stderr);
        std::abort();
    }
    // The size comes from the members set above. The buffer is left uninitialised, so whoever
    // creates an image must write each sample before reading it; an image of zero bytes allocates
    // nothing.
    std::size_t n = size_bytes();
    if (n > 0) m_data = std::make_unique_for_overwrite<std::uint8_t[]>(n);
}

Image Image::clone() const {
    Image copy(m_width, m_height, m_channels, m_type);
    // The test keeps memcpy away from the missing buffer of an empty image: null pointers are not
    // allowed there even for zero bytes.
    if (size_bytes() > 0) std::memcpy(copy.data(), data(), size_bytes());
    return copy;
}

bool has_transparent_pixel(const Image& image) {
    if (!image.has_alpha() || image.empty()) return false;
    const int c = image.channels();
    const std::uint32_t w = image.width();
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        switch (image.sample_type()) {
            case SampleType::u8: {
                const std::uint8_t* p = image.row<std::uint8_t>(y) + (c - 1);
                std::uint8_t all = 255;
                // ANDs the row's alpha values together: the result stays 255 only if all of them
                // are 255, so one comparison per row is enough. A single 254 leaves 254.
                for (std::uint32_t x = 0; x < w; ++x) all &= p[x * c];
                if (all != 255) return true;
                break;
            }
            case SampleType::u16: {
                const std::uint16_t* p = image.row<std::uint16_t>(y) + (c - 1);
                for (std::uint32_t x = 0; x < w; ++x)
                    if (p[x * c] < 65535) return true;
                break;
            }
            case SampleType::f32: {
                const float* p = image.row<float>(y) + (c - 1);
                // Written as a negated >= so that NaN counts as transparent; values above 1 count
                // as opaque.
                for (std::uint32_t x = 0; x < w; ++x)
                    if (!(p[x * c] >= 1.0f)) return true;
                break;
            }
        }
    }
    return false;
}

namespace {

// Every sample is carried through float in 0..1: exact for 8- and 16-bit
// values and cheap next to decoding or encoding.
float load(const std::uint8_t* row, SampleType type, std::size_t i) {
    switch (type) {
        case SampleType::u8: return row[i] * (1.0f / 255.0f);
        case SampleType::u16: return reinterpret_cast<const std::uint16_t*>(row)[i] * (1.0f / 65535.0f);
        case SampleType::f32: return reinterpret_cast<const float*>(row)[i];
    }
    return 0.0f;
}

void store(std::uint8_t* row, SampleType type, std::size_t i, float v) {
    switch (type) {
        case SampleType::u8: {
            // NaN becomes 0 and the rest is clamped, because casting NaN or an out-of-range float
            // to an integer is undefined. Adding 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 =
            // 128.
            float c = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
            row[i] = static_cast<std::uint8_t>(c * 255.0f + 0.5f);
            break;
        }
        case SampleType::u16: {
            float c = std::isnan(v) ? 0.0f : std::fmin(std::fmax(v, 0.0f), 1.0f);
            reinterpret_cast<std::uint16_t*>(row)[i] = static_cast<std::uint16_t>(c * 65535.0f + 0.5f);
            break;
        }
        // Floats are stored unclamped, so values outside 0..1 survive a conversion from float to
        // float.
        case SampleType::f32: reinterpret_cast<float*>(row)[i] = v; break;
    }
}

// 16 to 8 bit the exact integer way, so that round trips are stable.
inline std::uint8_t u16_to_u8(std::uint16_t v) { return static_cast<std::uint8_t>((v + 128u) / 257u); }

}  // namespace

Image convert(const Image& image, int channels, SampleType type) {
    // The new buffer is uninitialised, so each path below has to fill every sample of every row.
    Image out(image.width(), image.height(), channels, type);
    const int ci = image.channels();
    const SampleType ti = image.sample_type();
    const std::uint32_t w = image.width();

    // The common 8-bit and 16-to-8-bit cases get integer paths.
    if (ti == SampleType::u8 && type == SampleType::u8 && ci >= 3 && channels >= 3) {
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            const std::uint8_t* s = image.row<std::uint8_t>(y);
            std::uint8_t* d = out.row<std::uint8_t>(y);
            if (ci == channels) {
                // Width, channels and sample type all agree here, so both rows have the same
                // length.
                std::memcpy(d, s, image.row_bytes());
                continue;
            }
            for (std::uint32_t x = 0; x < w; ++x) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                // Equal channel counts were handled above, so four output channels mean a source
                // of three, which has no alpha to copy. In the other direction alpha is dropped
                // without blending the colour.
                if (channels == 4) d[3] = 255;
                s += ci;
                d += channels;
            }
        }
        return out;
    }
    if (ti == SampleType::u8 && type == SampleType::u8 && ci <= 2) {
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            const std::uint8_t* s = image.row<std::uint8_t>(y);
            std::uint8_t* d = out.row<std::uint8_t>(y);
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t g = s[0];
                // Grey without alpha counts as opaque.
                std::uint8_t a = ci == 2 ? s[1] : 255;
                switch (channels) {
                    case 1: d[0] = g; break;
                    case 2: d[0] = g; d[1] = a; break;
                    case 3: d[0] = d[1] = d[2] = g; break;
                    default: d[0] = d[1] = d[2] = g; d[3] = a; break;
                }
                s += ci;
                d += channels;
            }
        }
        return out;
    }
    if (ti == SampleType::u16 && type == SampleType::u8 && ci >= 3 && channels >= 3) {
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            const std::uint16_t* s = image.row<std::uint16_t>(y);
            std::uint8_t* d = out.row<std::uint8_t>(y);
            for (std::uint32_t x = 0; x < w; ++x) {
                // Since 65535 = 255 * 257, dividing by 257 maps the full range, and the 128 added
                // first rounds to nearest: 128 gives 0, 129 gives 1 and 65535 gives 255. An 8-bit
                // value widened by 257 comes back unchanged.
                d[0] = u16_to_u8(s[0]);
                d[1] = u16_to_u8(s[1]);
                d[2] = u16_to_u8(s[2]);
                if (channels == 4) d[3] = ci == 4 ? u16_to_u8(s[3]) : 255;
                s += ci;
                d += channels;
            }
        }
        return out;
    }

    // Takes whatever is left, such as colour to grey, widening to 16 bits, or float on either
    // side. An 8-bit 128 becomes 32896 in 16 bits.
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        // Rows are fetched as plain bytes whatever the sample type; load and store cast them back,
        // so `i` and `o` count samples and not bytes.
        const std::uint8_t* s = image.row<std::uint8_t>(y);
        std::uint8_t* d = out.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(x) * ci;
            float r, g, b, a = 1.0f;
            if (ci <= 2) {
                r = g = b = load(s, ti, i);
                if (ci == 2) a = load(s, ti, i + 1);
            } else {
                r = load(s, ti, i);
                g = load(s, ti, i + 1);
                b = load(s, ti, i + 2);
                if (ci == 4) a = load(s, ti, i + 3);
            }
            const std::size_t o = static_cast<std::size_t>(x) * channels;
            if (channels <= 2) {
                // The weights add up to 1, so white stays white; pure red in 8 bits becomes 54. A
                // grey source skips the sum and keeps its value.
                float luma = ci <= 2 ? r : 0.2126f * r + 0.7152f * g + 0.0722f * b;
                store(d, type, o, luma);
                if (channels == 2) store(d, type, o + 1, a);
            } else {
                store(d, type, o, r);
                store(d, type, o + 1, g);
                store(d, type, o + 2, b);
                if (channels == 4) store(d, type, o + 3, a);
            }
        }
    }
    return out;
}

// An image already in the requested layout is still copied, so the result never shares pixels with
// the source.
Image to_rgba8(const Image& image) { return convert(image, 4, SampleType::u8); }
Image to_rgb8(const Image& image) { return convert(image, 3, SampleType::u8); }

}  // namespace prv::imaging
