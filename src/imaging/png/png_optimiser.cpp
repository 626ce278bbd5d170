#include "imaging/png/png_optimiser.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "imaging/png/detail/raw_image.h"
#include "imaging/png/detail/reductions.h"

namespace prv::imaging::png {
namespace {

constexpr std::string_view k_kept_chunks[] = {"cICP", "iCCP", "sRGB", "pHYs", "acTL", "fcTL", "fdAT"};

std::size_t framed_size(std::size_t data_bytes) { return data_bytes + 12; }

// Bytes of the chunks that carry the image itself (IHDR, PLTE, tRNS, IDAT).
std::size_t image_chunks_size(const detail::RawImage& image, std::size_t idat_bytes, std::size_t idat_chunks) {
    std::size_t total = framed_size(13) + idat_bytes + 12 * idat_chunks;
    if (!image.palette.empty()) total += framed_size(image.palette.size());
    if (!image.transparency.empty()) total += framed_size(image.transparency.size());
    return total;
}

// The palette and transparency a decoder shows the pixels with. libpng (our
// own decoder, and every common viewer's) is the reference, so its rules
// are followed chunk by chunk; otherwise the rebuilt file would show what
// the original never did:
// - only chunks before the image data count;
// - a palette holds at most 2^depth entries, the rest is dropped;
// - a palette's tRNS must follow its PLTE and may not be longer than it
//   (else the whole chunk is ignored); a grey or RGB key must have exactly
//   its size; a tRNS on a colour type with alpha is ignored;
// - the first tRNS that passes these tests is the one; a later one is a
//   duplicate, and a PLTE after it cancels it (true-colour files);
// - a key's bits above the bit depth are masked off, as the PNG standard
//   tells decoders to.
struct DisplayChunks {
    std::vector<std::uint8_t> palette;       // palette images only
    std::vector<std::uint8_t> transparency;  // empty: none
};

bool valid_palette_size(std::size_t bytes) { return bytes != 0 && bytes % 3 == 0 && bytes <= 768; }

std::optional<std::vector<std::uint8_t>> usable_key(std::span<const std::uint8_t> trns, std::size_t size,
                                                    std::uint8_t depth) {
    if (trns.size() != size) return std::nullopt;
    std::vector<std::uint8_t> key(trns.begin(), trns.end());
    if (depth < 16) {
        for (std::size_t i = 0; i < key.size(); i += 2) {
            key[i] = 0;
            key[i + 1] = static_cast<std::uint8_t>(key[i + 1] & ((1u << depth) - 1));
        }
    }
    return key;
}

Result<DisplayChunks> display_chunks(const Header& header, std::span<const ChunkView> chunks) {
    const bool palette_type = header.colour_type == ColourType::palette;
    const bool colour = header.colour_type == ColourType::rgb || palette_type || header.colour_type == ColourType::rgba;
    DisplayChunks shown;
    bool have_plte = false;
    bool have_trns = false;
    for (const ChunkView& c : chunks.subspan(1)) {
        if (c.is("IDAT")) break;
        if (c.is("PLTE")) {
            if (have_plte) continue;
            have_plte = true;
            if (!colour) continue;
            if (!valid_palette_size(c.data.size())) {
                if (palette_type) return fail("Invalid PLTE chunk");
                continue;
            }
            if (palette_type) {
                const std::size_t entries = std::min<std::size_t>(c.data.size() / 3, std::size_t{1} << header.bit_depth);
                shown.palette.assign(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(entries * 3));
            }
            if (have_trns) shown.transparency.clear();
        } else if (c.is("tRNS") && !have_trns) {
            std::optional<std::vector<std::uint8_t>> usable;
            switch (header.colour_type) {
                case ColourType::grey: usable = usable_key(c.data, 2, header.bit_depth); break;
                case ColourType::rgb: usable = usable_key(c.data, 6, header.bit_depth); break;
                case ColourType::palette:
                    if (!shown.palette.empty() && !c.data.empty() && c.data.size() <= shown.palette.size() / 3) {
                        usable.emplace(c.data.begin(), c.data.end());
                    }
                    break;
                default: break;
            }
            if (usable) {
                shown.transparency = std::move(*usable);
                have_trns = true;
            }
        }
    }
    if (palette_type && shown.palette.empty()) return fail("Missing PLTE chunk");
    return shown;
}

Result<std::vector<std::uint8_t>> optimise(std::span<const std::uint8_t> png, const OptimiseOptions& options) {
    auto chunks = read_chunks(png);
    if (!chunks) return fail(chunks.error());
    auto header = parse_header(chunks->front().data);
    if (!header) return fail(header.error());
    if (auto limits = check_header_limits(*header); !limits) return fail(limits.error());

    std::size_t idat_bytes = 0;
    std::size_t idat_chunks = 0;
    bool animated = false;
    bool has_iccp = false;
    for (std::size_t i = 1; i < chunks->size(); ++i) {
        const ChunkView& c = (*chunks)[i];
        if (c.is("IDAT")) {
            idat_bytes += c.data.size();
            ++idat_chunks;
        } else if (c.is("acTL")) {
            animated = true;
        } else if (c.is("iCCP")) {
            has_iccp = true;
        } else if (c.is("IHDR")) {
            return fail("Invalid PNG header: repeated IHDR chunk");
        } else if (c.critical() && !c.is("IEND") && !c.is("PLTE")) {
            return fail("Unsupported critical PNG chunk " + std::string(c.type_text()));
        }
    }
    if (idat_chunks == 0) return fail("Missing PNG image data");
    auto shown = display_chunks(*header, *chunks);
    if (!shown) return fail(shown.error());

    std::vector<std::uint8_t> stream;
    stream.reserve(idat_bytes);
    for (const auto& c : *chunks) {
        if (c.is("IDAT")) stream.insert(stream.end(), c.data.begin(), c.data.end());
    }
    auto raw = detail::decode_image_data(*header, stream);
    if (!raw) return fail(raw.error());
    std::vector<std::uint8_t>().swap(stream);
    // Only a palette image uses PLTE for its pixels; a suggested palette in a
    // true-colour file is ancillary in all but name and goes.
    raw->palette = std::move(shown->palette);
    raw->transparency = std::move(shown->transparency);
    detail::RawImage original_form;
    original_form.palette = raw->palette;
    original_form.transparency = raw->transparency;

    // Choose the image chunks: rebuilt, unless the file is an interlaced
    // animation (its frames must keep the interlacing) or the rebuild does
    // not come out smaller.
    std::optional<detail::RawImage> rebuilt;
    std::vector<std::uint8_t> rebuilt_stream;
    if (!(animated && header->interlaced)) {
        detail::RawImage image = animated ? std::move(*raw)
                                          : detail::reduce(std::move(*raw), detail::ReductionRules{has_iccp});
        auto encoded = detail::encode_image_data(image.view(), deflate_level(options.level), options.filter);
        if (!encoded) return fail(encoded.error());
        constexpr std::size_t k_max_idat = std::size_t{1} << 30;
        const std::size_t new_chunks = std::max<std::size_t>(1, (encoded->size() + k_max_idat - 1) / k_max_idat);
        if (image_chunks_size(image, encoded->size(), new_chunks) <
            image_chunks_size(original_form, idat_bytes, idat_chunks)) {
            rebuilt = std::move(image);
            rebuilt_stream = std::move(*encoded);
        }
    }

    std::vector<std::uint8_t> out(k_signature.begin(), k_signature.end());
    out.reserve(png.size());
    if (rebuilt) {
        append_chunk(out, "IHDR", detail::header_chunk_data(rebuilt->view()));
    } else {
        append_chunk(out, "IHDR", chunks->front().data);
    }
    const auto& palette = rebuilt ? rebuilt->palette : original_form.palette;
    const auto& transparency = rebuilt ? rebuilt->transparency : original_form.transparency;
    bool image_written = false;
    for (std::size_t i = 1; i < chunks->size(); ++i) {
        const ChunkView& c = (*chunks)[i];
        if (c.is("IDAT")) {
            if (image_written) continue;
            image_written = true;
            if (!palette.empty()) append_chunk(out, "PLTE", palette);
            if (!transparency.empty()) append_chunk(out, "tRNS", transparency);
            if (rebuilt) {
                detail::append_idat(out, rebuilt_stream);
            } else {
                for (const auto& d : *chunks) {
                    if (d.is("IDAT")) append_chunk(out, "IDAT", d.data);
                }
            }
        } else if (!c.critical() && is_kept_chunk(c.type_text()) && !c.is("tRNS")) {
            append_chunk(out, c.type_text(), c.data);
        }
    }
    append_chunk(out, "IEND", {});
    return out;
}

}  // namespace

int deflate_level(OptimiseLevel level) { return level == OptimiseLevel::strong ? 10 : 5; }

OptimiseLevel level_for_tier(runtime::HardwareTier tier) {
    return tier == runtime::HardwareTier::high ? OptimiseLevel::strong : OptimiseLevel::light;
}

bool is_kept_chunk(std::string_view type) {
    return std::find(std::begin(k_kept_chunks), std::end(k_kept_chunks), type) != std::end(k_kept_chunks);
}

Result<std::vector<std::uint8_t>> optimise_png(std::span<const std::uint8_t> png, const OptimiseOptions& options) {
    try {
        return optimise(png, options);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory");
    } catch (const std::length_error&) {
        return fail("Out of memory");
    }
}

Result<std::vector<std::uint8_t>> encode_png_with_density(const Image& image, std::uint16_t dpi, OptimiseLevel level) {
    // A photo already in 8-bit RGBA (the usual transparent one) is written
    // as it is rather than copied.
    const bool is_rgba8 = image.channels() == 4 && image.sample_type() == SampleType::u8;
    Image converted;
    if (!is_rgba8) converted = to_rgba8(image);
    PngWriteOptions write;
    write.extra_chunks.push_back(ExtraChunk{"pHYs", phys_for_dpi(dpi)});
    auto encoded = write_png(is_rgba8 ? image : converted, write);
    if (!encoded) {
        const bool header_fault = encoded.error().message.starts_with("Invalid") ||
                                  encoded.error().message.starts_with("Image too large");
        return fail((header_fault ? "Failed to encode PNG header: " : "Failed to encode PNG pixels: ") +
                    encoded.error().message);
    }
    auto optimised = optimise_png(*encoded, OptimiseOptions{level});
    if (!optimised) return fail("Failed to optimize PNG: " + optimised.error().message);
    return optimised;
}

}  // namespace prv::imaging::png
