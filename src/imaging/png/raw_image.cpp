#include "imaging/png/detail/raw_image.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "util/hot_clones.h"

namespace prv::imaging::png::detail {
namespace {

constexpr int k_pass_x0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int k_pass_y0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int k_pass_dx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr int k_pass_dy[7] = {8, 8, 8, 4, 4, 2, 2};

// libdeflate objects are costly to set up at the higher levels and a worker
// handles many photos, so each thread keeps one per level it has used.
struct DeflateState {
    std::array<libdeflate_compressor*, 13> compressors{};
    libdeflate_decompressor* decompressor = nullptr;
    ~DeflateState() {
        for (auto* c : compressors) libdeflate_free_compressor(c);
        libdeflate_free_decompressor(decompressor);
    }
};

DeflateState& deflate_state() {
    thread_local DeflateState state;
    return state;
}

libdeflate_compressor* compressor_for(int level) {
    auto& slot = deflate_state().compressors[static_cast<std::size_t>(std::clamp(level, 0, 12))];
    if (!slot) slot = libdeflate_alloc_compressor(std::clamp(level, 0, 12));
    return slot;
}

libdeflate_decompressor* decompressor() {
    auto& slot = deflate_state().decompressor;
    if (!slot) slot = libdeflate_alloc_decompressor();
    return slot;
}

inline std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Sub, average and Paeth rows of 3- and 4-byte pixels (8-bit RGB and RGBA,
// nearly every photo) a whole pixel at a time: each pixel still waits for
// the one before it, but its channels go through together, without the
// per-byte branches of the general loops below.
// Pixels move between memory and vectors through a general register: a
// 3-byte copy into a vector in memory and its wide reload would stall on
// store forwarding at every pixel.
typedef std::uint8_t v8u8 __attribute__((vector_size(8)));
typedef std::uint32_t v2u32 __attribute__((vector_size(8)));
typedef std::int16_t v8i16 __attribute__((vector_size(16)));

template <std::size_t Bpp>
inline v8i16 load_pixel(const std::uint8_t* p) {
    std::uint32_t word;
    if constexpr (Bpp == 4) {
        std::memcpy(&word, p, 4);
    } else {
        word = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    }
    const v2u32 words = {word, 0};
    return __builtin_convertvector(reinterpret_cast<const v8u8&>(words), v8i16);
}

template <std::size_t Bpp>
inline void store_pixel(std::uint8_t* p, v8i16 v) {
    const v8u8 bytes = __builtin_convertvector(v, v8u8);
    const std::uint32_t word = reinterpret_cast<const v2u32&>(bytes)[0];
    if constexpr (Bpp == 4) {
        std::memcpy(p, &word, 4);
    } else {
        p[0] = static_cast<std::uint8_t>(word);
        p[1] = static_cast<std::uint8_t>(word >> 8);
        p[2] = static_cast<std::uint8_t>(word >> 16);
    }
}

// Always inlined, so that each clone of unfilter_row has its own copy built
// for its instruction set (AVX2's blends are single steps).
template <std::size_t Bpp>
[[gnu::always_inline]] inline void unfilter_pixels(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev,
                                                   std::size_t n) {
    v8i16 a{}, c{};
    for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
        const v8i16 x = load_pixel<Bpp>(row + i);
        v8i16 predicted;
        if (filter == 1) {
            predicted = a;
        } else if (filter == 3) {
            predicted = (a + load_pixel<Bpp>(prev + i)) >> 1;
        } else {
            const v8i16 b = load_pixel<Bpp>(prev + i);
            // The predictor as two comparisons of min(a, b) and max(a, b)
            // with 3c - a - b: it picks what the distance rule with its ties
            // picks for every 8-bit a, b and c, with fewer steps between
            // one pixel's a and the next's.
            const v8i16 threshold = (c * 3 - b) - a;
            const v8i16 lo = a < b ? a : b;
            const v8i16 hi = a < b ? b : a;
            const v8i16 lo_or_c = hi <= threshold ? lo : c;
            predicted = threshold <= lo ? hi : lo_or_c;
            c = b;
        }
        a = (x + predicted) & 0xFF;
        store_pixel<Bpp>(row + i, a);
    }
}

// Undoes one row's filter in place. `prev` is the unfiltered row above, or
// null for the first row of a pass.
PRV_HOT_CLONES bool unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                 std::size_t bpp) {
    const bool whole_pixels = (filter == 1 || (prev != nullptr && (filter == 3 || filter == 4))) && n % bpp == 0;
    if (whole_pixels && bpp == 3) {
        unfilter_pixels<3>(filter, row, prev, n);
        return true;
    }
    if (whole_pixels && bpp == 4) {
        unfilter_pixels<4>(filter, row, prev, n);
        return true;
    }
    switch (filter) {
        case 0: return true;
        case 1:
            for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            if (prev) {
                for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
            }
            return true;
        case 3:
            if (prev) {
                for (std::size_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
                for (std::size_t i = bpp; i < n; ++i) {
                    row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + prev[i]) >> 1));
                }
            } else {
                for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] >> 1));
            }
            return true;
        case 4:
            if (prev) {
                for (std::size_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
                for (std::size_t i = bpp; i < n; ++i) {
                    row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
                }
            } else {
                for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
            }
            return true;
        default: return false;
    }
}

// Unfilters `rows` rows of `n` bytes that each follow their filter byte.
bool unfilter_block(std::uint8_t* data, std::uint64_t rows, std::size_t n, std::size_t bpp) {
    const std::uint8_t* prev = nullptr;
    for (std::uint64_t y = 0; y < rows; ++y) {
        std::uint8_t* line = data + y * (n + 1);
        if (!unfilter_row(line[0], line + 1, prev, n, bpp)) return false;
        prev = line + 1;
    }
    return true;
}

std::string decompress_error(libdeflate_result r) {
    switch (r) {
        case LIBDEFLATE_SHORT_OUTPUT: return "Truncated PNG image data";
        case LIBDEFLATE_INSUFFICIENT_SPACE: return "PNG image data is larger than its header declares";
        default: return "Corrupt PNG image data";
    }
}

}  // namespace

// Rows are filtered 16 bytes at a time: unlike undoing a filter, filtering
// reads only the unfiltered rows, so nothing waits for the byte before.
// Samples are widened to 16 bits where the Paeth choice needs room.
typedef std::uint8_t v16u8 __attribute__((vector_size(16)));
typedef std::int16_t v16i16 __attribute__((vector_size(32)));

PRV_HOT_CLONES void filter_row(int filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                               std::size_t bpp, std::uint8_t* out) {
    const auto load = [](const std::uint8_t* p) {
        v16u8 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto store = [](std::uint8_t* p, v16u8 v) { std::memcpy(p, &v, sizeof v); };
    const std::size_t first = std::min(bpp, n);
    std::size_t i = first;
    switch (filter) {
        case 0: std::memcpy(out, row, n); return;
        case 1:
            std::memcpy(out, row, first);
            for (; i + 16 <= n; i += 16) store(out + i, load(row + i) - load(row + i - bpp));
            for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - row[i - bpp]);
            return;
        case 2:
            for (i = 0; i + 16 <= n; i += 16) store(out + i, load(row + i) - load(prev + i));
            for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - prev[i]);
            return;
        case 3:
            for (std::size_t k = 0; k < first; ++k) out[k] = static_cast<std::uint8_t>(row[k] - (prev[k] >> 1));
            for (; i + 16 <= n; i += 16) {
                // (a + b) >> 1 without leaving 8 bits.
                const v16u8 a = load(row + i - bpp);
                const v16u8 b = load(prev + i);
                store(out + i, load(row + i) - ((a & b) + ((a ^ b) >> 1)));
            }
            for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - ((row[i - bpp] + prev[i]) >> 1));
            return;
        default:
            for (std::size_t k = 0; k < first; ++k) out[k] = static_cast<std::uint8_t>(row[k] - prev[k]);
            for (; i + 16 <= n; i += 16) {
                const v16i16 a = __builtin_convertvector(load(row + i - bpp), v16i16);
                const v16i16 b = __builtin_convertvector(load(prev + i), v16i16);
                const v16i16 c = __builtin_convertvector(load(prev + i - bpp), v16i16);
                // The threshold form of the predictor, as where rows are undone.
                const v16i16 threshold = c * 3 - a - b;
                const v16i16 lo = a < b ? a : b;
                const v16i16 hi = a < b ? b : a;
                const v16i16 lo_or_c = hi <= threshold ? lo : c;
                const v16i16 predicted = threshold <= lo ? hi : lo_or_c;
                store(out + i, load(row + i) - __builtin_convertvector(predicted, v16u8));
            }
            for (; i < n; ++i) out[i] = static_cast<std::uint8_t>(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
            return;
    }
}

typedef std::uint16_t v16u16 __attribute__((vector_size(32)));

// The sum rule scores every candidate of every row of a working copy: it
// runs on whole vectors, the magnitudes gathered in 16-bit lanes (each of
// at most 128) and emptied before they can overflow.
PRV_HOT_CLONES std::uint64_t row_sum_score(const std::uint8_t* p, std::size_t n) {
    constexpr std::size_t k_steps_per_flush = 511;  // 511 x 128 < 65,536
    std::uint64_t s = 0;
    std::size_t i = 0;
    while (i + 16 <= n) {
        const std::size_t end = std::min(i + 16 * k_steps_per_flush, n - (n - i) % 16);
        v16u16 lanes = {};
        for (; i < end; i += 16) {
            v16u8 v;
            std::memcpy(&v, p + i, sizeof v);
            // A byte at 0x80 or above is negative; its magnitude is its
            // unsigned negation (0x80 gives 128).
            const v16u8 magnitude = v >= 0x80 ? -v : v;
            lanes += __builtin_convertvector(magnitude, v16u16);
        }
        for (int k = 0; k < 16; ++k) s += lanes[k];
    }
    for (; i < n; ++i) s += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(p[i]))));
    return s;
}

namespace {

// Distinct byte pairs in the row: fewer pairs means more repeats for
// deflate's matcher to find.
std::uint64_t bigram_score(const std::uint8_t* p, std::size_t n) {
    thread_local std::vector<std::uint64_t> seen(65536 / 64);
    thread_local std::vector<std::uint16_t> touched;
    std::uint64_t distinct = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const std::uint16_t pair = static_cast<std::uint16_t>((p[i - 1] << 8) | p[i]);
        std::uint64_t& word = seen[pair >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (pair & 63);
        if (!(word & bit)) {
            word |= bit;
            ++distinct;
            touched.push_back(pair);
        }
    }
    for (std::uint16_t pair : touched) seen[pair >> 6] = 0;
    touched.clear();
    return distinct;
}

// n * H(bytes) up to a constant, in bits: sum over symbols of c * log2(n / c).
double entropy_score(const std::uint8_t* p, std::size_t n) {
    std::array<std::uint32_t, 256> hist{};
    for (std::size_t i = 0; i < n; ++i) ++hist[p[i]];
    double bits = 0;
    const double log_n = std::log2(static_cast<double>(n));
    for (std::uint32_t c : hist) {
        if (c) bits += c * (log_n - std::log2(static_cast<double>(c)));
    }
    return bits;
}

}  // namespace

Result<void> check_inflatable(const Header& h, std::span<const std::uint8_t> zlib_stream) {
    // Deflate cannot expand one input byte into more than 1,032 output
    // bytes, so a stream too short for the declared image is refused before
    // its buffer is allocated.
    if (inflated_size(h) / 1032 > zlib_stream.size() + 64) return fail("Truncated PNG image data");
    return {};
}

Result<void> inflate_exactly(std::span<const std::uint8_t> zlib_stream, std::span<std::uint8_t> out) {
    auto* d = decompressor();
    if (!d) return fail("Out of memory");
    const libdeflate_result r =
        libdeflate_zlib_decompress(d, zlib_stream.data(), zlib_stream.size(), out.data(), out.size(), nullptr);
    if (r != LIBDEFLATE_SUCCESS) return fail(decompress_error(r));
    return {};
}

Result<void> unfilter_rows(const Header& h, std::span<std::uint8_t> filtered) {
    const std::size_t stride = static_cast<std::size_t>(h.row_bytes(h.width));
    const std::size_t bpp = static_cast<std::size_t>(std::max(1, h.bits_per_pixel() / 8));
    if (h.interlaced || filtered.size() != (stride + 1) * h.height) return fail("Invalid pixel layout");
    if (!unfilter_block(filtered.data(), h.height, stride, bpp)) return fail("Invalid PNG row filter");
    return {};
}

PngPixels RawImage::view() const {
    PngPixels p;
    p.width = width;
    p.height = height;
    p.colour_type = colour_type;
    p.bit_depth = bit_depth;
    p.rows = rows;
    p.stride = stride;
    p.palette = palette;
    p.transparency = transparency;
    return p;
}

Result<RawImage> decode_image_data(const Header& h, std::span<const std::uint8_t> zlib_stream) {
    RawImage image;
    image.width = h.width;
    image.height = h.height;
    image.colour_type = h.colour_type;
    image.bit_depth = h.bit_depth;
    image.stride = static_cast<std::size_t>(h.row_bytes(h.width));
    const std::size_t bpp = static_cast<std::size_t>(std::max(1, h.bits_per_pixel() / 8));

    const std::uint64_t expected = inflated_size(h);
    if (auto fits = check_inflatable(h, zlib_stream); !fits) return fail(fits.error());
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(expected));
    if (auto inflated = inflate_exactly(zlib_stream, filtered); !inflated) return fail(inflated.error());

    if (!h.interlaced) {
        if (!unfilter_block(filtered.data(), h.height, image.stride, bpp)) return fail("Invalid PNG row filter");
        // Squeeze out the filter bytes in place: each row moves towards the
        // front, never over a row not yet moved.
        for (std::uint64_t y = 0; y < h.height; ++y) {
            std::memmove(filtered.data() + y * image.stride, filtered.data() + y * (image.stride + 1) + 1, image.stride);
        }
        filtered.resize(image.stride * h.height);
        image.rows = std::move(filtered);
        return image;
    }

    image.rows.assign(image.stride * h.height, 0);
    const int bits = h.bits_per_pixel();
    std::size_t offset = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint32_t cols =
            static_cast<std::uint32_t>((std::uint64_t{h.width} + k_pass_dx[pass] - 1 - k_pass_x0[pass]) / k_pass_dx[pass]);
        const std::uint32_t pass_rows =
            static_cast<std::uint32_t>((std::uint64_t{h.height} + k_pass_dy[pass] - 1 - k_pass_y0[pass]) / k_pass_dy[pass]);
        if (cols == 0 || pass_rows == 0) continue;
        const std::size_t n = static_cast<std::size_t>(h.row_bytes(cols));
        std::uint8_t* block = filtered.data() + offset;
        if (!unfilter_block(block, pass_rows, n, bpp)) return fail("Invalid PNG row filter");
        for (std::uint32_t r = 0; r < pass_rows; ++r) {
            const std::uint8_t* src = block + std::size_t{r} * (n + 1) + 1;
            std::uint8_t* dst = image.rows.data() + std::size_t{k_pass_y0[pass] + r * static_cast<std::uint32_t>(k_pass_dy[pass])} * image.stride;
            if (bits >= 8) {
                const std::size_t px = static_cast<std::size_t>(bits / 8);
                for (std::uint32_t c = 0; c < cols; ++c) {
                    const std::size_t x = k_pass_x0[pass] + std::size_t{c} * k_pass_dx[pass];
                    std::memcpy(dst + x * px, src + std::size_t{c} * px, px);
                }
            } else {
                const unsigned mask = (1u << bits) - 1;
                for (std::uint32_t c = 0; c < cols; ++c) {
                    const std::size_t sbit = std::size_t{c} * bits;
                    const unsigned v = (src[sbit / 8] >> (8 - bits - sbit % 8)) & mask;
                    const std::size_t x = k_pass_x0[pass] + std::size_t{c} * k_pass_dx[pass];
                    const std::size_t dbit = x * bits;
                    dst[dbit / 8] = static_cast<std::uint8_t>(dst[dbit / 8] | (v << (8 - bits - dbit % 8)));
                }
            }
        }
        offset += (n + 1) * pass_rows;
    }
    return image;
}

namespace {

// How a row's filter is chosen inside this file: the public rules, plus a
// trial of every filter with a quick deflate of the filtered row.
enum class Rule : std::uint8_t { none, sum, entropy, bigrams, trial };

Rule rule_for(RowFilter f) {
    switch (f) {
        case RowFilter::none: return Rule::none;
        case RowFilter::adaptive_entropy: return Rule::entropy;
        case RowFilter::adaptive_bigrams: return Rule::bigrams;
        default: return Rule::sum;
    }
}

// Bytes a quick deflate makes of one filtered row on its own. The row above
// as context changes the choice too little to pay for squeezing it again.
std::size_t trial_score(libdeflate_compressor* quick, const std::uint8_t* p, std::size_t n,
                        std::vector<std::uint8_t>& scratch) {
    const std::size_t bound = libdeflate_deflate_compress_bound(quick, n);
    if (scratch.size() < bound) scratch.resize(bound);
    const std::size_t size = libdeflate_deflate_compress(quick, p, n, scratch.data(), scratch.size());
    return size == 0 ? bound : size;
}

// Filters rows [y_begin, y_end) of the image into `out`, each after its
// filter byte, choosing each row's filter by `rule`.
void filter_rows(const PngPixels& p, std::size_t n, std::size_t bpp, Rule rule, std::uint32_t y_begin,
                 std::uint32_t y_end, std::uint8_t* out) {
    std::array<std::vector<std::uint8_t>, 5> candidates;
    if (rule != Rule::none) {
        for (auto& c : candidates) c.resize(n);
    }
    libdeflate_compressor* quick = rule == Rule::trial ? compressor_for(1) : nullptr;
    if (rule == Rule::trial && !quick) rule = Rule::entropy;
    std::vector<std::uint8_t> scratch;
    for (std::uint32_t y = y_begin; y < y_end; ++y, out += n + 1) {
        const std::uint8_t* row = p.rows.data() + std::size_t{y} * p.stride;
        if (rule == Rule::none) {
            out[0] = 0;
            std::memcpy(out + 1, row, n);
            continue;
        }
        // The first row has no row above; Up and Paeth then add nothing over
        // None and Sub, so only those two are tried there.
        const std::uint8_t* prev = y > 0 ? row - p.stride : nullptr;
        int best = 0;
        double best_score = 0;
        for (int f = 0; f < 5; ++f) {
            if (!prev && (f == 2 || f == 3 || f == 4)) continue;
            std::uint8_t* candidate = candidates[static_cast<std::size_t>(f)].data();
            filter_row(f, row, prev, n, bpp, candidate);
            double score = 0;
            switch (rule) {
                case Rule::sum: score = static_cast<double>(row_sum_score(candidate, n)); break;
                case Rule::bigrams: score = static_cast<double>(bigram_score(candidate, n)); break;
                case Rule::trial: score = static_cast<double>(trial_score(quick, candidate, n, scratch)); break;
                default: score = entropy_score(candidate, n); break;
            }
            if (f == 0 || score < best_score) {
                best = f;
                best_score = score;
            }
        }
        out[0] = static_cast<std::uint8_t>(best);
        std::memcpy(out + 1, candidates[static_cast<std::size_t>(best)].data(), n);
    }
}

// No single per-row rule suits every image: smooth gradients want no
// filter at all, most photos the trial of every filter, fine repeating
// texture the bigram rule. Each is applied to bands of rows spread over
// the image and the bands are squeezed with a quick deflate; the rule whose
// bands come out smallest filters the whole image.
Rule choose_rule(const PngPixels& p, std::size_t n, std::size_t bpp) {
    constexpr std::uint32_t k_band = 16;
    constexpr std::uint32_t k_period = 128;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands;
    for (std::uint32_t y = 0; y < p.height; y += k_period) bands.emplace_back(y, std::min(p.height, y + k_band));
    std::size_t sample_rows = 0;
    for (auto [b, e] : bands) sample_rows += e - b;
    std::vector<std::uint8_t> sample(sample_rows * (n + 1));
    libdeflate_compressor* quick = compressor_for(1);
    if (!quick) return Rule::entropy;
    std::vector<std::uint8_t> scratch(libdeflate_deflate_compress_bound(quick, sample.size()));
    Rule best = Rule::entropy;
    std::size_t best_size = 0;
    for (Rule rule : {Rule::trial, Rule::entropy, Rule::bigrams, Rule::none}) {
        std::uint8_t* out = sample.data();
        for (auto [b, e] : bands) {
            filter_rows(p, n, bpp, rule, b, e, out);
            out += std::size_t{e - b} * (n + 1);
        }
        const std::size_t size =
            libdeflate_deflate_compress(quick, sample.data(), sample.size(), scratch.data(), scratch.size());
        if (size != 0 && (best_size == 0 || size < best_size)) {
            best = rule;
            best_size = size;
        }
    }
    return best;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_image_data(const PngPixels& p, int deflate_level, RowFilter filter) {
    const Header h{p.width, p.height, p.bit_depth, p.colour_type, false};
    const std::size_t n = static_cast<std::size_t>(h.row_bytes(p.width));
    const std::size_t bpp = static_cast<std::size_t>(std::max(1, h.bits_per_pixel() / 8));
    // Sub-byte pixels share bytes, so byte-wise prediction only scrambles them.
    if (p.bit_depth < 8) filter = RowFilter::none;
    const Rule rule = filter == RowFilter::automatic ? choose_rule(p, n, bpp) : rule_for(filter);

    std::vector<std::uint8_t> filtered((n + 1) * p.height);
    filter_rows(p, n, bpp, rule, 0, p.height, filtered.data());

    libdeflate_compressor* c = compressor_for(deflate_level);
    if (!c) return fail("Compression failed: out of memory");
    std::vector<std::uint8_t> stream(libdeflate_zlib_compress_bound(c, filtered.size()));
    const std::size_t written = libdeflate_zlib_compress(c, filtered.data(), filtered.size(), stream.data(), stream.size());
    if (written == 0) return fail("Compression failed");
    stream.resize(written);
    return stream;
}

}  // namespace prv::imaging::png::detail
