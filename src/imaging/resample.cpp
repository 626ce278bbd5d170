#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "util/hot_clones.h"

namespace prv::imaging {

namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr double k_support = 3.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = k_pi * x;
    return std::sin(px) / px;
}

// Weights for every output coordinate, rounded to float and laid out with a
// fixed stride so that the inner loops index them without indirection.
struct TapTable {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::uint32_t stride = 0;
};

std::vector<ResampleTaps> taps_for(std::uint32_t in_size, double span, std::uint32_t out_size, std::uint32_t begin,
                                   std::uint32_t count);

// The table of output coordinates begin .. begin + count - 1 of a resample
// from in_size samples (of which the photo spans `span`) to out_size.
TapTable make_table(std::uint32_t in_size, double span, std::uint32_t out_size, std::uint32_t begin,
                    std::uint32_t count) {
    std::vector<ResampleTaps> taps = taps_for(in_size, span, out_size, begin, count);
    TapTable t;
    for (const auto& tap : taps) t.stride = std::max<std::uint32_t>(t.stride, static_cast<std::uint32_t>(tap.weights.size()));
    t.first.resize(count);
    t.count.resize(count);
    t.weights.assign(static_cast<std::size_t>(count) * t.stride, 0.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
        t.first[i] = taps[i].first;
        t.count[i] = static_cast<std::uint32_t>(taps[i].weights.size());
        for (std::size_t k = 0; k < taps[i].weights.size(); ++k) {
            t.weights[static_cast<std::size_t>(i) * t.stride + k] = static_cast<float>(taps[i].weights[k]);
        }
    }
    return t;
}

template <typename T>
PRV_HOT_CLONES void load_row(const T* __restrict src, float* __restrict dst, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<float>(src[i]);
}

// dst[i] = sum_k w[k] * rows[k][i]. Four vector accumulators per step keep
// the multiply-add units busy instead of waiting on one dependency chain.
PRV_HOT_CLONES void vertical_sum(const float* const* rows, const float* w, std::uint32_t taps, float* __restrict dst,
                                 std::size_t n) {
    typedef float v8 __attribute__((vector_size(32)));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        v8 a0{}, a1{}, a2{}, a3{};
        for (std::uint32_t k = 0; k < taps; ++k) {
            const float* r = rows[k] + i;
            const float wk = w[k];
            v8 p0, p1, p2, p3;
            std::memcpy(&p0, r, 32);
            std::memcpy(&p1, r + 8, 32);
            std::memcpy(&p2, r + 16, 32);
            std::memcpy(&p3, r + 24, 32);
            a0 += wk * p0;
            a1 += wk * p1;
            a2 += wk * p2;
            a3 += wk * p3;
        }
        std::memcpy(dst + i, &a0, 32);
        std::memcpy(dst + i + 8, &a1, 32);
        std::memcpy(dst + i + 16, &a2, 32);
        std::memcpy(dst + i + 24, &a3, 32);
    }
    for (; i < n; ++i) {
        float acc = 0.0f;
        for (std::uint32_t k = 0; k < taps; ++k) acc += w[k] * rows[k][i];
        dst[i] = acc;
    }
}

// The horizontal pass works on strips of k_lanes rows held column-major
// (sample i of row r at strip[i * k_lanes + r]), so that one vector holds the
// same sample of k_lanes rows and every tap is one multiply-add over whole
// vectors; the taps of one output pixel read C contiguous vectors.
constexpr int k_lanes = 8;
typedef float v8f __attribute__((vector_size(k_lanes * sizeof(float))));

template <typename T>
PRV_HOT_CLONES void load_strip(const T* const* rows, std::size_t n, float* __restrict strip) {
    for (int r = 0; r < k_lanes; ++r) {
        const T* __restrict src = rows[r];
        for (std::size_t i = 0; i < n; ++i) strip[i * k_lanes + r] = static_cast<float>(src[i]);
    }
}

// 8-bit rows are transposed 16 samples at a time with byte shuffles (the
// classic unpack cascade) and then widened to float in one pass.
typedef std::uint8_t v16u8 __attribute__((vector_size(16)));
typedef std::uint16_t v8u16 __attribute__((vector_size(16)));
typedef std::uint32_t v4u32 __attribute__((vector_size(16)));

inline v16u8 lo8(v16u8 a, v16u8 b) { return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23); }
inline v16u8 hi8(v16u8 a, v16u8 b) { return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31); }
inline v16u8 lo16(v16u8 a, v16u8 b) {
    return reinterpret_cast<v16u8>(__builtin_shufflevector(reinterpret_cast<v8u16>(a), reinterpret_cast<v8u16>(b), 0, 8, 1, 9, 2, 10, 3, 11));
}
inline v16u8 hi16(v16u8 a, v16u8 b) {
    return reinterpret_cast<v16u8>(__builtin_shufflevector(reinterpret_cast<v8u16>(a), reinterpret_cast<v8u16>(b), 4, 12, 5, 13, 6, 14, 7, 15));
}
inline v16u8 lo32(v16u8 a, v16u8 b) {
    return reinterpret_cast<v16u8>(__builtin_shufflevector(reinterpret_cast<v4u32>(a), reinterpret_cast<v4u32>(b), 0, 4, 1, 5));
}
inline v16u8 hi32(v16u8 a, v16u8 b) {
    return reinterpret_cast<v16u8>(__builtin_shufflevector(reinterpret_cast<v4u32>(a), reinterpret_cast<v4u32>(b), 2, 6, 3, 7));
}

template <>
PRV_HOT_CLONES void load_strip<std::uint8_t>(const std::uint8_t* const* rows, std::size_t n, float* __restrict strip) {
    static_assert(k_lanes == 8);
    std::size_t i = 0;
    alignas(32) std::uint8_t block[128];
    for (; i + 16 <= n; i += 16) {
        v16u8 r[8];
        for (int k = 0; k < 8; ++k) std::memcpy(&r[k], rows[k] + i, 16);
        const v16u8 ab_l = lo8(r[0], r[1]), ab_h = hi8(r[0], r[1]);
        const v16u8 cd_l = lo8(r[2], r[3]), cd_h = hi8(r[2], r[3]);
        const v16u8 ef_l = lo8(r[4], r[5]), ef_h = hi8(r[4], r[5]);
        const v16u8 gh_l = lo8(r[6], r[7]), gh_h = hi8(r[6], r[7]);
        const v16u8 abcd[4] = {lo16(ab_l, cd_l), hi16(ab_l, cd_l), lo16(ab_h, cd_h), hi16(ab_h, cd_h)};
        const v16u8 efgh[4] = {lo16(ef_l, gh_l), hi16(ef_l, gh_l), lo16(ef_h, gh_h), hi16(ef_h, gh_h)};
        for (int q = 0; q < 4; ++q) {
            const v16u8 lo = lo32(abcd[q], efgh[q]);
            const v16u8 hi = hi32(abcd[q], efgh[q]);
            std::memcpy(block + 32 * q, &lo, 16);
            std::memcpy(block + 32 * q + 16, &hi, 16);
        }
        float* __restrict out = strip + i * k_lanes;
        for (int j = 0; j < 128; ++j) out[j] = static_cast<float>(block[j]);
    }
    for (; i < n; ++i) {
        for (int r = 0; r < k_lanes; ++r) strip[i * k_lanes + r] = static_cast<float>(rows[r][i]);
    }
}

template <int C>
PRV_HOT_CLONES void horizontal_strip(const float* __restrict strip, const TapTable& t, float* __restrict out,
                                     std::uint32_t out_w) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const float* s = strip + static_cast<std::size_t>(t.first[x]) * C * k_lanes;
        const float* w = t.weights.data() + static_cast<std::size_t>(x) * t.stride;
        const std::uint32_t n = t.count[x];
        // Even and odd taps go to separate accumulators: two dependency
        // chains per channel instead of one.
        v8f acc[C], odd[C];
        for (int c = 0; c < C; ++c) acc[c] = odd[c] = v8f{};
        std::uint32_t k = 0;
        for (; k + 2 <= n; k += 2) {
            const float w0 = w[k], w1 = w[k + 1];
            for (int c = 0; c < C; ++c) {
                v8f p0, p1;
                std::memcpy(&p0, s + (static_cast<std::size_t>(k) * C + c) * k_lanes, sizeof p0);
                std::memcpy(&p1, s + (static_cast<std::size_t>(k + 1) * C + c) * k_lanes, sizeof p1);
                acc[c] += w0 * p0;
                odd[c] += w1 * p1;
            }
        }
        if (k < n) {
            for (int c = 0; c < C; ++c) {
                v8f px;
                std::memcpy(&px, s + (static_cast<std::size_t>(k) * C + c) * k_lanes, sizeof px);
                acc[c] += w[k] * px;
            }
        }
        for (int c = 0; c < C; ++c) acc[c] += odd[c];
        for (int c = 0; c < C; ++c) {
            std::memcpy(out + (static_cast<std::size_t>(x) * C + c) * k_lanes, &acc[c], sizeof(v8f));
        }
    }
}

void horizontal(const float* strip, const TapTable& t, float* out, std::uint32_t out_w, int channels) {
    switch (channels) {
        case 1: horizontal_strip<1>(strip, t, out, out_w); break;
        case 2: horizontal_strip<2>(strip, t, out, out_w); break;
        case 3: horizontal_strip<3>(strip, t, out, out_w); break;
        default: horizontal_strip<4>(strip, t, out, out_w); break;
    }
}

// Back from column-major strip to rows, 8 samples x 8 rows at a time with
// an 8 x 8 transpose in registers (unpack, shuffle, swap halves).
PRV_HOT_CLONES void unload_strip(const float* __restrict strip, std::size_t n, float* const* rows, int count) {
    static_assert(k_lanes == 8);
    std::size_t i = 0;
    if (count == k_lanes) {
        for (; i + 8 <= n; i += 8) {
            v8f a[8];
            for (int j = 0; j < 8; ++j) std::memcpy(&a[j], strip + (i + j) * k_lanes, sizeof(v8f));
            v8f t[8], u[8];
            for (int j = 0; j < 4; ++j) {
                t[2 * j] = __builtin_shufflevector(a[2 * j], a[2 * j + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                t[2 * j + 1] = __builtin_shufflevector(a[2 * j], a[2 * j + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int j = 0; j < 2; ++j) {
                u[4 * j] = __builtin_shufflevector(t[4 * j], t[4 * j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                u[4 * j + 1] = __builtin_shufflevector(t[4 * j], t[4 * j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
                u[4 * j + 2] = __builtin_shufflevector(t[4 * j + 1], t[4 * j + 3], 0, 1, 8, 9, 4, 5, 12, 13);
                u[4 * j + 3] = __builtin_shufflevector(t[4 * j + 1], t[4 * j + 3], 2, 3, 10, 11, 6, 7, 14, 15);
            }
            for (int r = 0; r < 4; ++r) {
                const v8f lo = __builtin_shufflevector(u[r], u[r + 4], 0, 1, 2, 3, 8, 9, 10, 11);
                const v8f hi = __builtin_shufflevector(u[r], u[r + 4], 4, 5, 6, 7, 12, 13, 14, 15);
                std::memcpy(rows[r] + i, &lo, sizeof lo);
                std::memcpy(rows[r + 4] + i, &hi, sizeof hi);
            }
        }
    }
    for (int r = 0; r < count; ++r) {
        float* __restrict dst = rows[r];
        for (std::size_t k = i; k < n; ++k) dst[k] = strip[k * k_lanes + r];
    }
}

template <typename T>
PRV_HOT_CLONES void store_row(const float* __restrict src, T* __restrict dst, std::size_t n) {
    if constexpr (std::is_same_v<T, float>) {
        std::memcpy(dst, src, n * sizeof(float));
    } else {
        // Values are clamped first, so adding one half and truncating rounds
        // half away from zero. Written out on whole vectors: the compiler
        // leaves std::min and std::max on floats scalar.
        constexpr float k_max = static_cast<float>(std::numeric_limits<T>::max());
        typedef std::int32_t v8i32 __attribute__((vector_size(32)));
        typedef T v8t __attribute__((vector_size(8 * sizeof(T))));
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            v8f v;
            std::memcpy(&v, src + i, sizeof v);
            v = v > 0.0f ? v : 0.0f;
            v = v < k_max ? v : k_max;
            const v8t out = __builtin_convertvector(__builtin_convertvector(v + 0.5f, v8i32), v8t);
            std::memcpy(dst + i, &out, sizeof out);
        }
        for (; i < n; ++i) {
            const float v = std::min(std::max(src[i], 0.0f), k_max);
            dst[i] = static_cast<T>(static_cast<std::int32_t>(v + 0.5f));
        }
    }
}

// Filtered rows of the horizontal pass, kept in a ring while later output
// rows still need them. Rows are made k_lanes at a time, in order.
template <typename T>
class HorizontalRows {
public:
    // Columns x0 .. x0 + out_w - 1 of the rows (the photo spanning span_w
    // of their pixels) resampled to full_w wide, made from input row
    // `first_row` on.
    HorizontalRows(const Image& in, double span_w, std::uint32_t full_w, std::uint32_t x0, std::uint32_t out_w,
                   std::uint32_t keep, std::uint32_t first_row)
        : m_in(in),
          m_out_w(out_w),
          m_do_h(full_w != in.width() || span_w != in.width()),
          m_x0(x0),
          m_in_n(static_cast<std::size_t>(in.width()) * in.channels()),
          m_out_n(static_cast<std::size_t>(out_w) * in.channels()),
          m_slots(keep + 2 * k_lanes),
          m_rows(std::make_unique<float[]>(m_out_n * m_slots)),
          m_next(first_row) {
        if (m_do_h) {
            m_table = make_table(in.width(), span_w, full_w, x0, out_w);
            m_strip = std::make_unique<float[]>(m_in_n * k_lanes);
            m_out_strip = std::make_unique<float[]>(m_out_n * k_lanes);
        }
    }

    // The filtered row r; valid until k_lanes + keep rows later are asked.
    const float* row(std::uint32_t r) {
        while (m_next <= r) make_strip();
        return slot(r);
    }

private:
    float* slot(std::uint32_t r) { return m_rows.get() + m_out_n * (r % m_slots); }

    void make_strip() {
        const std::uint32_t first = m_next;
        const std::uint32_t count = std::min<std::uint32_t>(k_lanes, m_in.height() - first);
        float* dst[k_lanes];
        for (std::uint32_t r = 0; r < count; ++r) dst[r] = slot(first + r);
        if (!m_do_h) {
            const std::size_t skip = static_cast<std::size_t>(m_x0) * m_in.channels();
            for (std::uint32_t r = 0; r < count; ++r) load_row(m_in.template row<T>(first + r) + skip, dst[r], m_out_n);
        } else {
            // A short last strip repeats its final row in the spare lanes.
            const T* src[k_lanes];
            for (int r = 0; r < k_lanes; ++r) {
                src[r] = m_in.template row<T>(first + std::min<std::uint32_t>(static_cast<std::uint32_t>(r), count - 1));
            }
            load_strip(src, m_in_n, m_strip.get());
            horizontal(m_strip.get(), m_table, m_out_strip.get(), m_out_w, m_in.channels());
            unload_strip(m_out_strip.get(), m_out_n, dst, static_cast<int>(count));
        }
        m_next += count;
    }

    const Image& m_in;
    std::uint32_t m_out_w;
    bool m_do_h;
    std::uint32_t m_x0;
    std::size_t m_in_n, m_out_n;
    std::uint32_t m_slots;
    std::unique_ptr<float[]> m_rows;
    TapTable m_table;
    std::unique_ptr<float[]> m_strip, m_out_strip;
    std::uint32_t m_next;
};

// The window (x0, y0, out_w, out_h) of the photo resampled to full_w x
// full_h, written to rows out_row .. out_row + out_h - 1 of `out`; only the
// window's taps and rows are made. Every output row is the same whichever
// window it is made in: a horizontal row does not depend on the strip lane
// it is filtered in, and a vertical sum only on its own taps.
template <typename T>
void resize_typed(const Image& in, PhotoSpan span, std::uint32_t full_w, std::uint32_t full_h, std::uint32_t x0,
                  std::uint32_t y0, std::uint32_t out_w, std::uint32_t out_h, Image& out, std::uint32_t out_row) {
    const int c = in.channels();
    const bool do_v = full_h != in.height() || span.height != in.height();
    const std::size_t out_n = static_cast<std::size_t>(out_w) * c;

    TapTable ty;
    if (do_v) ty = make_table(in.height(), span.height, full_h, y0, out_h);
    HorizontalRows<T> rows(in, span.width, full_w, x0, out_w, do_v ? ty.stride : 1, do_v ? ty.first[0] : y0);
    auto vrow = std::make_unique<float[]>(out_n);
    std::vector<const float*> window(do_v ? ty.stride : 1);

    for (std::uint32_t y = 0; y < out_h; ++y) {
        if (!do_v) {
            store_row(rows.row(y0 + y), out.row<T>(out_row + y), out_n);
            continue;
        }
        const std::uint32_t first = ty.first[y];
        const std::uint32_t n = ty.count[y];
        // Ask for the last row first: making it may recycle slots, but never
        // those of rows at or after `first`.
        rows.row(first + n - 1);
        for (std::uint32_t k = 0; k < n; ++k) window[k] = rows.row(first + k);
        vertical_sum(window.data(), ty.weights.data() + static_cast<std::size_t>(y) * ty.stride, n, vrow.get(), out_n);
        store_row(vrow.get(), out.row<T>(out_row + y), out_n);
    }
}

void resize_rows(const Image& in, PhotoSpan span, std::uint32_t full_w, std::uint32_t full_h, std::uint32_t x0,
                 std::uint32_t y0, std::uint32_t out_w, std::uint32_t out_h, Image& out, std::uint32_t out_row) {
    switch (in.sample_type()) {
        case SampleType::u8: resize_typed<std::uint8_t>(in, span, full_w, full_h, x0, y0, out_w, out_h, out, out_row); return;
        case SampleType::u16:
            resize_typed<std::uint16_t>(in, span, full_w, full_h, x0, y0, out_w, out_h, out, out_row);
            return;
        case SampleType::f32: resize_typed<float>(in, span, full_w, full_h, x0, y0, out_w, out_h, out, out_row); return;
    }
}

}  // namespace

double lanczos3(double x) {
    if (x <= -k_support || x >= k_support) return 0.0;
    return sinc(x) * sinc(x / k_support);
}

namespace {

std::vector<ResampleTaps> taps_for(std::uint32_t in_size, double span, std::uint32_t out_size, std::uint32_t begin,
                                   std::uint32_t count) {
    const double scale = span / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = k_support * filter_scale;
    const double inv = 1.0 / filter_scale;
    std::vector<ResampleTaps> taps(count);
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t i = begin + n;
        const double center = (i + 0.5) * scale;
        auto lo = static_cast<std::int64_t>(std::floor(center - support + 0.5));
        auto hi = static_cast<std::int64_t>(std::floor(center + support + 0.5));
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min<std::int64_t>(hi, in_size);
        if (hi <= lo) {
            // Cannot happen for positive sizes, but a tap must exist.
            lo = std::min<std::int64_t>(static_cast<std::int64_t>(center), in_size - 1);
            hi = lo + 1;
        }
        ResampleTaps& t = taps[n];
        t.first = static_cast<std::uint32_t>(lo);
        t.weights.resize(static_cast<std::size_t>(hi - lo));
        double sum = 0.0;
        for (std::int64_t j = lo; j < hi; ++j) {
            const double w = lanczos3((j - center + 0.5) * inv);
            t.weights[static_cast<std::size_t>(j - lo)] = w;
            sum += w;
        }
        if (sum != 0.0) {
            for (double& w : t.weights) w /= sum;
        }
        // Trim zero weights at both ends (integer offsets at scale 1).
        std::size_t a = 0, b = t.weights.size();
        while (b - a > 1 && t.weights[a] == 0.0) ++a;
        while (b - a > 1 && t.weights[b - 1] == 0.0) --b;
        t.weights = std::vector<double>(t.weights.begin() + static_cast<std::ptrdiff_t>(a),
                                        t.weights.begin() + static_cast<std::ptrdiff_t>(b));
        t.first += static_cast<std::uint32_t>(a);
    }
    return taps;
}

}  // namespace

std::vector<ResampleTaps> lanczos3_taps(std::uint32_t in_size, std::uint32_t out_size) {
    return taps_for(in_size, in_size, out_size, 0, out_size);
}

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
    if (image.empty() || width == 0 || height == 0) return Image(width, height, image.channels(), image.sample_type());
    if (width == image.width() && height == image.height()) return image.clone();
    return resize_lanczos3_window(image, width, height, 0, 0, width, height);
}

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height, PhotoSpan span) {
    if (image.empty() || width == 0 || height == 0) return Image(width, height, image.channels(), image.sample_type());
    return resize_lanczos3_window(image, width, height, 0, 0, width, height, span);
}

Image resize_lanczos3_window(const Image& image, std::uint32_t full_width, std::uint32_t full_height, std::uint32_t x0,
                             std::uint32_t y0, std::uint32_t width, std::uint32_t height) {
    return resize_lanczos3_window(image, full_width, full_height, x0, y0, width, height, whole_span(image));
}

Image resize_lanczos3_window(const Image& image, std::uint32_t full_width, std::uint32_t full_height, std::uint32_t x0,
                             std::uint32_t y0, std::uint32_t width, std::uint32_t height, PhotoSpan span) {
    Image out(width, height, image.channels(), image.sample_type());
    if (image.empty() || width == 0 || height == 0) return out;
    resize_rows(image, span, full_width, full_height, x0, y0, width, height, out, 0);
    return out;
}

Image resize_lanczos3_in_bands(const Image& image, std::uint32_t width, std::uint32_t height, PhotoSpan span,
                               unsigned helpers) {
    Image out(width, height, image.channels(), image.sample_type());
    if (image.empty() || width == 0 || height == 0) return out;
    // Below a few strips of output a band would cost more to start than it
    // saves.
    constexpr std::uint32_t k_min_band_rows = 32;
    const std::uint32_t bands = std::min<std::uint32_t>(helpers + 1, std::max<std::uint32_t>(1, height / k_min_band_rows));
    const auto band_start = [&](std::uint32_t band) {
        return static_cast<std::uint32_t>(std::uint64_t{height} * band / bands);
    };
    const auto run_band = [&](std::uint32_t band) {
        const std::uint32_t y0 = band_start(band);
        resize_rows(image, span, width, height, 0, y0, width, band_start(band + 1) - y0, out, y0);
    };

    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> failures(bands);
    std::uint32_t started = 1;
    for (; started < bands; ++started) {
        try {
            threads.emplace_back([&, started] {
                try {
                    run_band(started);
                } catch (...) {
                    failures[started] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break;  // no thread to be had: the caller makes the remaining bands
        }
    }
    try {
        run_band(0);
        for (std::uint32_t band = started; band < bands; ++band) run_band(band);
    } catch (...) {
        failures[0] = std::current_exception();
    }
    for (auto& thread : threads) thread.join();
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return out;
}

}  // namespace prv::imaging
