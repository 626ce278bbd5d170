#include "imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace prv::imaging {

// The hot loops are built twice on x86-64, for the baseline and for
// AVX2/FMA machines, and picked when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define PRV_HOT_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define PRV_HOT_CLONES
#endif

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

TapTable make_table(std::uint32_t in_size, std::uint32_t out_size) {
    std::vector<ResampleTaps> taps = lanczos3_taps(in_size, out_size);
    TapTable t;
    for (const auto& tap : taps) t.stride = std::max<std::uint32_t>(t.stride, static_cast<std::uint32_t>(tap.weights.size()));
    t.first.resize(out_size);
    t.count.resize(out_size);
    t.weights.assign(static_cast<std::size_t>(out_size) * t.stride, 0.0f);
    for (std::uint32_t i = 0; i < out_size; ++i) {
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

// dst[i] = sum_k w[k] * rows[k][i], in blocks that keep dst in the first-level
// cache while the source rows stream past.
PRV_HOT_CLONES void vertical_sum(const float* const* rows, const float* w, std::uint32_t taps, float* __restrict dst,
                                 std::size_t n) {
    constexpr std::size_t k_block = 2048;
    for (std::size_t b = 0; b < n; b += k_block) {
        const std::size_t e = std::min(n, b + k_block);
        {
            const float* __restrict r = rows[0];
            const float wk = w[0];
            for (std::size_t i = b; i < e; ++i) dst[i] = wk * r[i];
        }
        for (std::uint32_t k = 1; k < taps; ++k) {
            const float* __restrict r = rows[k];
            const float wk = w[k];
            for (std::size_t i = b; i < e; ++i) dst[i] += wk * r[i];
        }
    }
}

typedef float v4f __attribute__((vector_size(16)));

// Horizontal pass for 3 or 4 channels: one 4-lane vector per pixel. For
// 3 channels the fourth lane reads the next pixel's first sample and is
// ignored; the source row carries padding for the last pixel.
template <int C>
PRV_HOT_CLONES void horizontal_vec(const float* __restrict src, const TapTable& t, float* __restrict dst,
                                   std::uint32_t out_w) {
    const std::uint32_t stride = t.stride;
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const float* s = src + static_cast<std::size_t>(t.first[x]) * C;
        const float* w = t.weights.data() + static_cast<std::size_t>(x) * stride;
        const std::uint32_t n = t.count[x];
        v4f acc = {0, 0, 0, 0};
        for (std::uint32_t k = 0; k < n; ++k) {
            v4f px;
            std::memcpy(&px, s + static_cast<std::size_t>(k) * C, sizeof px);
            acc += w[k] * px;
        }
        float out[4];
        std::memcpy(out, &acc, sizeof out);
        for (int c = 0; c < C; ++c) dst[static_cast<std::size_t>(x) * C + c] = out[c];
    }
}

template <int C>
PRV_HOT_CLONES void horizontal_scalar(const float* __restrict src, const TapTable& t, float* __restrict dst,
                                      std::uint32_t out_w) {
    for (std::uint32_t x = 0; x < out_w; ++x) {
        const float* s = src + static_cast<std::size_t>(t.first[x]) * C;
        const float* w = t.weights.data() + static_cast<std::size_t>(x) * t.stride;
        const std::uint32_t n = t.count[x];
        float acc[C] = {};
        for (std::uint32_t k = 0; k < n; ++k) {
            for (int c = 0; c < C; ++c) acc[c] += w[k] * s[static_cast<std::size_t>(k) * C + c];
        }
        for (int c = 0; c < C; ++c) dst[static_cast<std::size_t>(x) * C + c] = acc[c];
    }
}

void horizontal(const float* src, const TapTable& t, float* dst, std::uint32_t out_w, int channels) {
    switch (channels) {
        case 1: horizontal_scalar<1>(src, t, dst, out_w); break;
        case 2: horizontal_scalar<2>(src, t, dst, out_w); break;
        case 3: horizontal_vec<3>(src, t, dst, out_w); break;
        default: horizontal_vec<4>(src, t, dst, out_w); break;
    }
}

template <typename T>
PRV_HOT_CLONES void store_row(const float* __restrict src, T* __restrict dst, std::size_t n) {
    if constexpr (std::is_same_v<T, float>) {
        std::memcpy(dst, src, n * sizeof(float));
    } else {
        constexpr float k_max = static_cast<float>(std::numeric_limits<T>::max());
        for (std::size_t i = 0; i < n; ++i) {
            // Values are clamped first, so adding one half and truncating
            // rounds half away from zero.
            const float v = std::min(std::max(src[i], 0.0f), k_max);
            dst[i] = static_cast<T>(v + 0.5f);
        }
    }
}

template <typename T>
Image resize_typed(const Image& in, std::uint32_t out_w, std::uint32_t out_h) {
    const std::uint32_t in_w = in.width();
    const std::uint32_t in_h = in.height();
    const int c = in.channels();
    const bool do_h = out_w != in_w;
    const bool do_v = out_h != in_h;
    Image out(out_w, out_h, c, in.sample_type());

    const std::size_t in_n = static_cast<std::size_t>(in_w) * c;
    const std::size_t out_n = static_cast<std::size_t>(out_w) * c;
    // Four spare floats let the vector pass read one lane past the last
    // pixel of a 3-channel row.
    auto vrow = std::make_unique<float[]>(in_n + 4);
    auto hrow = std::make_unique<float[]>(out_n + 4);

    TapTable tx, ty;
    if (do_h) tx = make_table(in_w, out_w);
    std::unique_ptr<float[]> ring;
    std::vector<std::int64_t> slot_row;
    std::vector<const float*> rows;
    std::uint32_t slots = 0;
    if (do_v) {
        ty = make_table(in_h, out_h);
        slots = ty.stride;
        ring = std::make_unique<float[]>(in_n * slots + 4);
        slot_row.assign(slots, -1);
        rows.resize(slots);
    }

    for (std::uint32_t y = 0; y < out_h; ++y) {
        const float* v;
        if (do_v) {
            const std::uint32_t first = ty.first[y];
            const std::uint32_t n = ty.count[y];
            // The windows slide downwards, so each input row is converted to
            // float once and kept while later output rows still need it.
            for (std::uint32_t k = 0; k < n; ++k) {
                const std::uint32_t r = first + k;
                const std::uint32_t slot = r % slots;
                float* dst = ring.get() + in_n * slot;
                if (slot_row[slot] != r) {
                    load_row(in.row<T>(r), dst, in_n);
                    slot_row[slot] = r;
                }
                rows[k] = dst;
            }
            vertical_sum(rows.data(), ty.weights.data() + static_cast<std::size_t>(y) * ty.stride, n, vrow.get(), in_n);
            v = vrow.get();
        } else {
            load_row(in.row<T>(y), vrow.get(), in_n);
            v = vrow.get();
        }
        if (do_h) {
            horizontal(v, tx, hrow.get(), out_w, c);
            store_row(hrow.get(), out.row<T>(y), out_n);
        } else {
            store_row(v, out.row<T>(y), out_n);
        }
    }
    return out;
}

}  // namespace

double lanczos3(double x) {
    if (x <= -k_support || x >= k_support) return 0.0;
    return sinc(x) * sinc(x / k_support);
}

std::vector<ResampleTaps> lanczos3_taps(std::uint32_t in_size, std::uint32_t out_size) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = k_support * filter_scale;
    const double inv = 1.0 / filter_scale;
    std::vector<ResampleTaps> taps(out_size);
    for (std::uint32_t i = 0; i < out_size; ++i) {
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
        ResampleTaps& t = taps[i];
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

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
    if (image.empty() || width == 0 || height == 0) return Image(width, height, image.channels(), image.sample_type());
    if (width == image.width() && height == image.height()) return image.clone();
    switch (image.sample_type()) {
        case SampleType::u8: return resize_typed<std::uint8_t>(image, width, height);
        case SampleType::u16: return resize_typed<std::uint16_t>(image, width, height);
        case SampleType::f32: return resize_typed<float>(image, width, height);
    }
    return Image();
}

}  // namespace prv::imaging
