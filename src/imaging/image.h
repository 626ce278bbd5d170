#pragma once
// The pixel buffer every imaging module shares: a photo of 1 to 4 channels
// (grey, grey + alpha, RGB, RGBA) in 8-bit, 16-bit or 32-bit float samples,
// rows stored contiguously top to bottom with no padding.
// Thread safety: a plain value type; distinct images may be used from any
// threads, one image from one thread at a time (const access may be shared).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace prv::imaging {

enum class SampleType : std::uint8_t { u8, u16, f32 };

// Bytes per sample: 1, 2 or 4.
std::size_t sample_size(SampleType type);

// Channel layouts by count: 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
inline bool channels_have_alpha(int channels) { return channels == 2 || channels == 4; }

class Image {
public:
    // An empty image (0 x 0, no pixels).
    Image() = default;

    // An image of width x height with uninitialised samples. Aborts on a
    // channel count outside 1..4; callers check sizes against the decode
    // limits before they allocate. A zero side gives an image with no pixels.
    Image(std::uint32_t width, std::uint32_t height, int channels, SampleType type);

    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // A deep copy (copies are explicit because photos are large).
    Image clone() const;

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }
    int channels() const { return m_channels; }
    SampleType sample_type() const { return m_type; }
    bool has_alpha() const { return channels_have_alpha(m_channels); }
    bool empty() const { return m_width == 0 || m_height == 0; }

    // Bytes of one pixel, of one row (width x pixel bytes), and of all rows.
    std::size_t pixel_bytes() const { return static_cast<std::size_t>(m_channels) * sample_size(m_type); }
    std::size_t row_bytes() const { return static_cast<std::size_t>(m_width) * pixel_bytes(); }
    std::size_t size_bytes() const { return row_bytes() * m_height; }

    std::uint8_t* data() { return m_data.get(); }
    const std::uint8_t* data() const { return m_data.get(); }
    std::span<std::uint8_t> bytes() { return {m_data.get(), size_bytes()}; }
    std::span<const std::uint8_t> bytes() const { return {m_data.get(), size_bytes()}; }

    // Start of row y (0 = top), typed by the caller: T must match the sample
    // type (std::uint8_t, std::uint16_t or float). Samples are native-endian.
    template <typename T>
    T* row(std::uint32_t y) {
        return reinterpret_cast<T*>(m_data.get() + row_bytes() * y);
    }
    template <typename T>
    const T* row(std::uint32_t y) const {
        return reinterpret_cast<const T*>(m_data.get() + row_bytes() * y);
    }

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_channels = 4;
    SampleType m_type = SampleType::u8;
    std::unique_ptr<std::uint8_t[]> m_data;
};

// True when the image carries alpha and at least one pixel is not fully
// opaque: an 8-bit alpha below 255, a 16-bit alpha below 65,535 or a float
// alpha below 1.0. Grey and RGB images are opaque.
bool has_transparent_pixel(const Image& image);

// A copy converted to `channels` (1..4) and `type`. Grey expands to equal RGB;
// colour reduces to grey with the Rec. 709 luma weights; a missing alpha is
// fully opaque; a dropped alpha is discarded without blending. Samples are
// rescaled between types: 16 to 8 bit rounds v / 257, float is clamped to
// 0..1 before scaling; rounding is half away from zero.
Image convert(const Image& image, int channels, SampleType type);

// Shorthands for the two conversions the encoders use.
Image to_rgba8(const Image& image);
Image to_rgb8(const Image& image);

}  // namespace prv::imaging
