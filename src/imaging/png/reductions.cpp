/*
 * Rewrites a PNG's raw pixels into the form with the fewest bits per pixel that still decodes to
 * the same RGBA values. A 16-bit image is first narrowed to 8 bits if that loses nothing;
 * otherwise it only sheds redundant channels and leaves early. The rest is expanded row by row to
 * RGBA8, and one pass over those rows fills an Analysis with a set of up to 256 distinct colours.
 * From that the target form is picked, and a final pass expands the rows again and packs them. The
 * source image has to stay unchanged until then, since the expander reads it by reference.
 */
#include "imaging/png/detail/reductions.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace prv::imaging::png::detail {
namespace {

// --- 16-bit images -------------------------------------------------------

bool all_byte_pairs_equal(std::span<const std::uint8_t> bytes) {
    // A 16-bit sample with equal bytes is v * 257, exactly the 8-bit value v scaled up: 0xABAB
    // stands for 0xAB. One differing pair means that narrowing would lose precision. Empty input
    // counts as equal.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] != bytes[i + 1]) return false;
    }
    return true;
}

// Precondition: the two bytes of every sample are equal, so keeping the first of each pair loses
// nothing.
RawImage to_8_bit(RawImage in) {
    RawImage out;
    out.width = in.width;
    out.height = in.height;
    out.colour_type = in.colour_type;
    out.bit_depth = 8;
    out.stride = in.stride / 2;
    out.rows.resize(in.rows.size() / 2);
    for (std::size_t i = 0; i < out.rows.size(); ++i) out.rows[i] = in.rows[2 * i];
    // A key colour whose bytes differ matches no 8-bit-equivalent pixel,
    // so it never made any pixel transparent and can go.
    if (!in.transparency.empty() && all_byte_pairs_equal(in.transparency)) {
        // tRNS stores two bytes per key sample at any bit depth, so the narrowed key keeps a zero
        // high byte: AB AB becomes 00 AB.
        for (std::size_t i = 0; i + 1 < in.transparency.size(); i += 2) {
            out.transparency.push_back(0);
            out.transparency.push_back(in.transparency[i]);
        }
    }
    return out;
}

// Drops an all-opaque alpha channel and turns R = G = B colour into grey,
// sample by sample, for images that must stay 16-bit.
RawImage reduce_16_bit(RawImage in, const ReductionRules& rules) {
    const int channels = channel_count(in.colour_type);
    const bool has_alpha = channels == 2 || channels == 4;
    const bool is_colour = channels >= 3;
    // Both flags mean "can still be dropped" and start true only where there is something to drop.
    // Plain grey input therefore skips the scan and is returned as it came.
    bool opaque = has_alpha;
    bool grey = is_colour && !rules.keep_colour_family;
    const std::size_t px = static_cast<std::size_t>(channels) * 2;
    // Pixels are walked as one continuous run without looking at the stride, which requires rows
    // packed with no gap between them.
    const std::size_t count = std::size_t{in.width} * in.height;
    for (std::size_t i = 0; i < count && (opaque || grey); ++i) {
        const std::uint8_t* p = in.rows.data() + i * px;
        if (opaque && (p[px - 2] != 0xFF || p[px - 1] != 0xFF)) opaque = false;
        // Samples are compared as whole 16-bit values, high bytes with high bytes and low with
        // low, so a difference in the low byte alone keeps the image in colour.
        if (grey && (p[0] != p[2] || p[1] != p[3] || p[0] != p[4] || p[1] != p[5])) grey = false;
    }
    if (!opaque && !grey) return in;

    // One or three colour channels, plus one if alpha has to stay. RGBA with equal channels and
    // some translucency gives 1 + 1 = 2, grey with alpha; an opaque RGBA image in real colour
    // gives 3 + 0.
    const int out_channels = (grey ? 1 : (is_colour ? 3 : 1)) + ((has_alpha && !opaque) ? 1 : 0);
    RawImage out;
    out.width = in.width;
    out.height = in.height;
    out.bit_depth = 16;
    out.colour_type = out_channels == 1   ? ColourType::grey
                      : out_channels == 2 ? ColourType::grey_alpha
                      : out_channels == 3 ? ColourType::rgb
                                          : ColourType::rgba;
    out.stride = std::size_t{in.width} * out_channels * 2;
    out.rows.resize(out.stride * in.height);
    const std::size_t colour_bytes = grey ? 2 : (is_colour ? 6 : 2);
    const bool keep_alpha = has_alpha && !opaque;
    std::uint8_t* dst = out.rows.data();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = in.rows.data() + i * px;
        std::memcpy(dst, p, colour_bytes);
        dst += colour_bytes;
        if (keep_alpha) {
            dst[0] = p[px - 2];
            dst[1] = p[px - 1];
            dst += 2;
        }
    }
    // Six bytes are an RGB key, which has to shrink to one grey sample along with the pixels. In
    // the other cases the layout of the colour samples is unchanged and the key carries over as it
    // is.
    if (in.transparency.size() == 6 && grey) {
        const auto& t = in.transparency;
        // A colour key that is not grey matches no pixel of a grey image.
        if (t[0] == t[2] && t[0] == t[4] && t[1] == t[3] && t[1] == t[5]) out.transparency = {t[0], t[1]};
    } else {
        out.transparency = std::move(in.transparency);
    }
    return out;
}

// --- 8-bit and smaller ---------------------------------------------------

inline std::uint32_t pack(const std::uint8_t* p) {
    // R lands in the lowest byte and alpha in the highest, whatever the machine's byte order. The
    // masks and shifts in reduce() rely on this layout.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Distinct RGBA values, counted up to 257 (one more than a palette holds).
class ColourSet {
public:
    // False once more than 256 colours were seen.
    bool add(std::uint32_t c) {
        // Overflow is final: after it even a colour already stored returns false, and the list of
        // colours is no longer complete.
        if (m_overflow) return false;
        std::size_t slot = hash(c);
        for (;;) {
            // Linear probing: a free slot proves that the colour is new. At most 256 of the 1,024
            // slots fill up, so a free one is always found.
            if (!m_used[slot]) {
                if (m_colours.size() == 256) {
                    m_overflow = true;
                    return false;
                }
                m_used[slot] = true;
                m_keys[slot] = c;
                m_index[slot] = static_cast<std::uint16_t>(m_colours.size());
                m_colours.push_back(c);
                return true;
            }
            if (m_keys[slot] == c) return true;
            slot = (slot + 1) & (k_slots - 1);
        }
    }
    // Position of a colour that was added.
    std::uint16_t& index_of(std::uint32_t c) {
        // The probe ends only at a match, so the colour must have been added before any overflow.
        // The m_used test matters for colour 0, transparent black, which equals the initial key of
        // an empty slot. The result is a reference so that reduce() can renumber colours once the
        // palette is sorted.
        std::size_t slot = hash(c);
        while (m_keys[slot] != c || !m_used[slot]) slot = (slot + 1) & (k_slots - 1);
        return m_index[slot];
    }
    bool overflow() const { return m_overflow; }
    const std::vector<std::uint32_t>& colours() const { return m_colours; }

private:
    // Must be a power of two for the wrap-around mask, and must match the shift in hash(), which
    // keeps the top 10 bits of a 32-bit product: 0 to 1,023.
    static constexpr std::size_t k_slots = 1024;
    static std::size_t hash(std::uint32_t c) { return (c * 2654435761u) >> 22; }
    std::array<std::uint32_t, k_slots> m_keys{};
    std::array<std::uint16_t, k_slots> m_index{};
    std::array<bool, k_slots> m_used{};
    // Colours in the order first seen; m_index holds positions in this list until reduce()
    // overwrites them.
    std::vector<std::uint32_t> m_colours;
    bool m_overflow = false;
};

// Expands one row to RGBA8 the way a PNG decoder does, tRNS applied.
class RowExpander {
public:
    explicit RowExpander(const RawImage& image) : m_image(image) {
        // A key is recognised only at the exact tRNS length for its colour type. For palette
        // images the same bytes are alpha values per entry, which expand() reads directly.
        const auto& t = image.transparency;
        if (image.colour_type == ColourType::grey && t.size() == 2) {
            m_key = true;
            m_key_value[0] = (unsigned{t[0]} << 8) | t[1];
        } else if (image.colour_type == ColourType::rgb && t.size() == 6) {
            m_key = true;
            for (int i = 0; i < 3; ++i) m_key_value[i] = (unsigned{t[2 * i]} << 8) | t[2 * i + 1];
        }
        m_palette_entries = image.palette.size() / 3;
    }

    // False when a palette index lies outside the palette.
    bool expand(std::uint32_t y, std::uint8_t* out) const {
        const std::uint8_t* row = m_image.rows.data() + std::size_t{y} * m_image.stride;
        const std::uint32_t w = m_image.width;
        const int depth = m_image.bit_depth;
        switch (m_image.colour_type) {
            case ColourType::grey: {
                // Spreads the samples over 0 to 255: the factor is 255, 85 or 17 for 1, 2 or 4
                // bits, so the largest sample gives exactly 255.
                const unsigned scale = depth == 8 ? 1 : 255u / ((1u << depth) - 1);
                for (std::uint32_t x = 0; x < w; ++x) {
                    const unsigned v = sample(row, x, depth);
                    const auto g = static_cast<std::uint8_t>(v * scale);
                    out[0] = out[1] = out[2] = g;
                    // The key is compared with the stored sample, before scaling, because tRNS
                    // gives it in the image's own bit depth.
                    out[3] = (m_key && v == m_key_value[0]) ? 0 : 255;
                    out += 4;
                }
                return true;
            }
            case ColourType::grey_alpha:
                for (std::uint32_t x = 0; x < w; ++x, row += 2, out += 4) {
                    out[0] = out[1] = out[2] = row[0];
                    out[3] = row[1];
                }
                return true;
            case ColourType::rgb:
                for (std::uint32_t x = 0; x < w; ++x, row += 3, out += 4) {
                    out[0] = row[0];
                    out[1] = row[1];
                    out[2] = row[2];
                    out[3] = (m_key && row[0] == m_key_value[0] && row[1] == m_key_value[1] && row[2] == m_key_value[2])
                                 ? 0
                                 : 255;
                }
                return true;
            case ColourType::rgba: std::memcpy(out, row, std::size_t{w} * 4); return true;
            case ColourType::palette:
                for (std::uint32_t x = 0; x < w; ++x, out += 4) {
                    const unsigned i = sample(row, x, depth);
                    if (i >= m_palette_entries) return false;
                    std::memcpy(out, m_image.palette.data() + 3 * i, 3);
                    // tRNS may be shorter than the palette; entries past its end are opaque.
                    out[3] = i < m_image.transparency.size() ? m_image.transparency[i] : 255;
                }
                return true;
        }
        return false;
    }

    static unsigned sample(const std::uint8_t* row, std::uint32_t x, int depth) {
        if (depth == 8) return row[x];
        // The leftmost pixel sits in the highest bits of a byte. For x = 3 at depth 2, bit is 6,
        // so byte 0 is shifted by 8 - 2 - 6 = 0 and its lowest two bits are the sample.
        const std::size_t bit = std::size_t{x} * depth;
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    }

private:
    const RawImage& m_image;
    bool m_key = false;
    std::array<unsigned, 3> m_key_value{};
    std::size_t m_palette_entries = 0;
};

// Smallest depth that holds this grey exactly, given the steps of 255, 85 and 17 that expansion
// uses: 170 needs 2 bits, 51 needs 4, 100 needs 8. The levels of each depth include those of the
// smaller ones, so the maximum over all greys suits the whole image.
int grey_depth_for(std::uint8_t v) {
    if (v % 255 == 0) return 1;
    if (v % 85 == 0) return 2;
    if (v % 17 == 0) return 4;
    return 8;
}

// Palette indices exist only at depths 1, 2, 4 and 8, so 5 colours already take 4 bits and 17 take
// 8.
int index_depth_for(std::size_t entries) {
    if (entries <= 2) return 1;
    if (entries <= 4) return 2;
    if (entries <= 16) return 4;
    return 8;
}

// Sub-byte samples are ORed in, so the row must start zeroed, each position may be written once,
// and v must fit in `depth` bits.
void put_sample(std::uint8_t* row, std::uint32_t x, int depth, unsigned v) {
    if (depth == 8) {
        row[x] = static_cast<std::uint8_t>(v);
        return;
    }
    const std::size_t bit = std::size_t{x} * depth;
    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (v << (8 - depth - bit % 8)));
}

// Facts gathered in the first pass of reduce(). The flags that start true are claims about the
// whole image, and a single pixel that contradicts one clears it for good.
struct Analysis {
    bool opaque = true;
    // Covers transparent pixels too: a hidden colour that is not grey rules out the grey forms,
    // since the RGB under zero alpha is preserved.
    bool grey = true;
    bool binary_alpha = true;  // every alpha is 0 or 255
    bool key_seen = false;
    std::uint32_t key = 0;      // RGB of the transparent pixels (alpha bits zero)
    bool key_consistent = true;  // every transparent pixel has that RGB
    std::array<bool, 256> grey_seen{};
    std::array<bool, 256> opaque_grey_seen{};
    ColourSet colours;
    // For the key test: whether an opaque pixel has the key's RGB. Checked
    // after the pass with the colour set when it did not overflow, else by a
    // second pass.
};

// The output forms. Those ending in _key have no alpha channel and mark transparent pixels with
// one colour in tRNS.
enum class Target { grey, grey_key, grey_alpha, rgb, rgb_key, rgba, palette };

}  // namespace

// Returns the image as it stands, apart from a possible narrowing to 8 bits, if no other form is
// better or a palette index is out of range.
RawImage reduce(RawImage image, const ReductionRules& rules) {
    if (image.bit_depth == 16) {
        if (all_byte_pairs_equal(image.rows)) {
            image = to_8_bit(std::move(image));
        } else {
            return reduce_16_bit(std::move(image), rules);
        }
    }

    const std::uint32_t w = image.width;
    const std::uint32_t h = image.height;
    // Has to be built after the narrowing above, as it takes its key and palette size from the
    // image when constructed.
    RowExpander expander(image);
    std::vector<std::uint8_t> line(std::size_t{w} * 4);
    Analysis a;
    std::uint32_t last = 0;
    bool have_last = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        if (!expander.expand(y, line.data())) return image;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = line.data() + std::size_t{x} * 4;
            const std::uint32_t c = pack(p);
            // Repeating a colour would change nothing in the analysis, so runs are skipped, even
            // across row ends. Without have_last, a first pixel of transparent black would match
            // the initial 0 and be missed.
            if (have_last && c == last) continue;
            have_last = true;
            last = c;
            if (p[3] != 255) {
                a.opaque = false;
                if (p[3] != 0) {
                    a.binary_alpha = false;
                } else {
                    const std::uint32_t rgb = c & 0x00FFFFFF;
                    if (!a.key_seen) {
                        a.key_seen = true;
                        a.key = rgb;
                    } else if (rgb != a.key) {
                        a.key_consistent = false;
                    }
                }
            }
            // Once grey is false the seen tables stop filling; grey_seen is read only if the flag
            // survives.
            if (a.grey) {
                if (p[0] != p[1] || p[0] != p[2]) {
                    a.grey = false;
                } else {
                    a.grey_seen[p[0]] = true;
                    if (p[3] == 255) a.opaque_grey_seen[p[0]] = true;
                }
            }
            a.colours.add(c);
        }
    }
    if (image.colour_type == ColourType::palette && a.colours.overflow()) return image;

    // A single key colour can stand for transparency only when every
    // transparent pixel has it and no opaque pixel does.
    bool key_ok = !a.opaque && a.binary_alpha && a.key_consistent && a.key_seen;
    if (key_ok) {
        // The key's RGB at full alpha: an opaque pixel of this value would turn transparent if the
        // key were used.
        const std::uint32_t opaque_key = a.key | 0xFF000000u;
        if (!a.colours.overflow()) {
            const auto& list = a.colours.colours();
            key_ok = std::find(list.begin(), list.end(), opaque_key) == list.end();
        } else {
            // The colour list is incomplete after an overflow, so the pixels themselves are
            // searched, stopping at the first hit. The rows expanded without error in the first
            // pass, so the result of expand() needs no check.
            for (std::uint32_t y = 0; y < h && key_ok; ++y) {
                expander.expand(y, line.data());
                for (std::uint32_t x = 0; x < w; ++x) {
                    if (pack(line.data() + std::size_t{x} * 4) == opaque_key) {
                        key_ok = false;
                        break;
                    }
                }
            }
        }
    }

    // Bits per pixel of each candidate; the fewest wins, grey before palette
    // before colour on a tie (no PLTE to store, smoother samples to filter).
    Target target = a.opaque ? Target::rgb : (key_ok ? Target::rgb_key : Target::rgba);
    int bits = a.opaque || key_ok ? 24 : 32;
    int grey_depth = 8;
    const bool grey_source = image.colour_type == ColourType::grey || image.colour_type == ColourType::grey_alpha;
    const bool allow_grey = !rules.keep_colour_family || grey_source;
    // With the family kept, a grey source may not gain a palette and a colour or palette source
    // may not turn grey. A grey source still never ends up as RGB, because its expanded pixels are
    // always grey and the next block replaces the fallback.
    const bool allow_colour = !rules.keep_colour_family || !grey_source;
    if (a.grey && allow_grey) {
        // The widest need among the greys decides: 0, 85 and 255 give 2 bits, and adding 100
        // raises that to 8. No comparison with `bits` is needed, as the grey forms take at most 16
        // against 24 or more.
        grey_depth = 1;
        for (int v = 0; v < 256; ++v) {
            if (a.grey_seen[static_cast<std::size_t>(v)]) grey_depth = std::max(grey_depth, grey_depth_for(static_cast<std::uint8_t>(v)));
        }
        if (a.opaque) {
            target = Target::grey;
            bits = grey_depth;
        } else if (key_ok) {
            target = Target::grey_key;
            bits = grey_depth;
        } else {
            target = Target::grey_alpha;
            bits = 16;
        }
    }
    int palette_depth = 8;
    if (!a.colours.overflow() && allow_colour) {
        palette_depth = index_depth_for(a.colours.colours().size());
        // Strictly fewer bits, so grey wins a tie: 0, 85, 170 and 255 take 2 bits either way and
        // stay grey. The greys 0 and 100 need 8 bits as samples but 1 as indices, so they become a
        // palette.
        if (palette_depth < bits) {
            target = Target::palette;
            bits = palette_depth;
        }
    }

    // Nothing to gain when the form stays the same (a palette is rebuilt
    // only when entries go unused or the indices can be narrower).
    const bool same_form =
        (target == Target::rgb && image.colour_type == ColourType::rgb && image.transparency.empty()) ||
        (target == Target::rgba && image.colour_type == ColourType::rgba) ||
        (target == Target::grey_alpha && image.colour_type == ColourType::grey_alpha) ||
        (target == Target::rgb_key && image.colour_type == ColourType::rgb && !image.transparency.empty()) ||
        ((target == Target::grey || target == Target::grey_key) && image.colour_type == ColourType::grey &&
         image.bit_depth == grey_depth && (target == Target::grey_key) == !image.transparency.empty()) ||
        (target == Target::palette && image.colour_type == ColourType::palette && image.bit_depth == palette_depth &&
         a.colours.colours().size() == image.palette.size() / 3);
    // An RGB or grey image whose key matches no pixel does not count as the same form, so it is
    // rebuilt without its tRNS.
    if (same_form) return image;

    RawImage out;
    out.width = w;
    out.height = h;
    std::vector<std::uint32_t> entries;
    switch (target) {
        case Target::grey:
        case Target::grey_key:
            out.colour_type = ColourType::grey;
            out.bit_depth = static_cast<std::uint8_t>(grey_depth);
            break;
        // From here on, the forms other than palette write one byte per sample and leave bit_depth
        // at its initial value in RawImage, which has to be 8 for them.
        case Target::grey_alpha: out.colour_type = ColourType::grey_alpha; break;
        case Target::rgb:
        case Target::rgb_key: out.colour_type = ColourType::rgb; break;
        case Target::rgba: out.colour_type = ColourType::rgba; break;
        case Target::palette: {
            out.colour_type = ColourType::palette;
            out.bit_depth = static_cast<std::uint8_t>(palette_depth);
            // Translucent entries first so that tRNS stays short; then by
            // brightness, which keeps neighbouring indices alike.
            entries = a.colours.colours();
            std::stable_sort(entries.begin(), entries.end(), [](std::uint32_t l, std::uint32_t r) {
                const unsigned la = l >> 24, ra = r >> 24;
                if ((la == 255) != (ra == 255)) return la != 255;
                const unsigned ll = 299 * (l & 0xFF) + 587 * ((l >> 8) & 0xFF) + 114 * ((l >> 16) & 0xFF);
                const unsigned rl = 299 * (r & 0xFF) + 587 * ((r >> 8) & 0xFF) + 114 * ((r >> 16) & 0xFF);
                if (ll != rl) return ll < rl;
                // Comparing the packed values last leaves no ties between distinct colours, so the
                // palette order does not depend on the order of the pixels.
                return l < r;
            });
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const std::uint32_t c = entries[i];
                // Replaces the first-seen position with the sorted one, which the pixel loop below
                // looks up.
                a.colours.index_of(c) = static_cast<std::uint16_t>(i);
                out.palette.push_back(static_cast<std::uint8_t>(c));
                out.palette.push_back(static_cast<std::uint8_t>(c >> 8));
                out.palette.push_back(static_cast<std::uint8_t>(c >> 16));
                // Works as a plain append because the sort put all entries that are not opaque
                // first, so the n-th alpha belongs to the n-th palette entry.
                if ((c >> 24) != 255) out.transparency.push_back(static_cast<std::uint8_t>(c >> 24));
            }
            break;
        }
    }
    const unsigned grey_scale = 255u / ((1u << grey_depth) - 1);
    if (target == Target::grey_key) {
        // The key is grey, so its red byte is enough, and tRNS wants the stored sample rather than
        // the expanded one: grey 170 at depth 2 becomes 170 / 85 = 2.
        const unsigned k = (a.key & 0xFF) / grey_scale;
        out.transparency = {static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
    } else if (target == Target::rgb_key) {
        out.transparency = {0, static_cast<std::uint8_t>(a.key), 0, static_cast<std::uint8_t>(a.key >> 8),
                            0, static_cast<std::uint8_t>(a.key >> 16)};
    }
    out.stride = static_cast<std::size_t>(Header{w, h, out.bit_depth, out.colour_type, false}.row_bytes(w));
    // The zero fill is required: put_sample() only sets bits, and unused bits at the end of a row
    // stay zero.
    out.rows.assign(out.stride * h, 0);

    for (std::uint32_t y = 0; y < h; ++y) {
        expander.expand(y, line.data());
        std::uint8_t* dst = out.rows.data() + std::size_t{y} * out.stride;
        const std::uint8_t* p = line.data();
        switch (target) {
            case Target::grey:
            case Target::grey_key:
                // The division is exact, since grey_depth was chosen so that every grey present is
                // a multiple of the scale.
                for (std::uint32_t x = 0; x < w; ++x, p += 4) put_sample(dst, x, grey_depth, p[0] / grey_scale);
                break;
            case Target::grey_alpha:
                for (std::uint32_t x = 0; x < w; ++x, p += 4, dst += 2) {
                    dst[0] = p[0];
                    dst[1] = p[3];
                }
                break;
            case Target::rgb:
            case Target::rgb_key:
                for (std::uint32_t x = 0; x < w; ++x, p += 4, dst += 3) std::memcpy(dst, p, 3);
                break;
            case Target::rgba: std::memcpy(dst, p, std::size_t{w} * 4); break;
            case Target::palette: {
                std::uint32_t prev_c = 0;
                unsigned prev_i = 0;
                // Marks whether prev_c holds a real pixel, as its initial 0 is also a valid
                // colour. Runs of one colour then need a single lookup.
                bool have = false;
                for (std::uint32_t x = 0; x < w; ++x, p += 4) {
                    const std::uint32_t c = pack(p);
                    if (!have || c != prev_c) {
                        prev_i = a.colours.index_of(c);
                        prev_c = c;
                        have = true;
                    }
                    put_sample(dst, x, palette_depth, prev_i);
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace prv::imaging::png::detail
