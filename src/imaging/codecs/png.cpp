#include "imaging/codecs/png.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include <png.h>

#include "imaging/codecs/codec_common.h"
#include "imaging/orientation.h"
#include "imaging/png/detail/raw_image.h"
#include "imaging/png/png_chunks.h"
#include "util/byte_order.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "Png";

// libpng reports errors by longjmp to the png_jmpbuf; the message is kept in
// the context so the caller can build its text after the jump.
struct Context {
    char message[256] = {0};
    std::span<const std::uint8_t> input;
    std::size_t offset = 0;
};

void on_error(png_structp png, png_const_charp text) {
    auto* ctx = static_cast<Context*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", text != nullptr ? text : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's own buffers come from operator new like every other decoder
// allocation, so they are counted and fail the same way.
png_voidp allocate(png_structp, png_alloc_size_t size) { return ::operator new(size, std::nothrow); }
void release(png_structp, png_voidp p) { ::operator delete(p); }

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* ctx = static_cast<Context*>(png_get_io_ptr(png));
    if (ctx->input.size() - ctx->offset < length) png_error(png, "unexpected end of file");
    std::memcpy(out, ctx->input.data() + ctx->offset, length);
    ctx->offset += length;
}

struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};


struct Header {
    std::uint32_t width, height;
    int channels, bit_depth;
};

// Sets up expansion to the photo's own colour type and reads the header.
// Returns false after a libpng error.
bool read_header(ReadState& s, Context& ctx, Header& out) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    // Our own side, pixel and memory limits are checked before pixels are
    // allocated; libpng's default 1,000,000 x 1,000,000 cap stays as a
    // backstop. libpng refuses a whole file for one chunk longer than its
    // per-chunk limit, so that limit is the decoder's rather than libpng's
    // 8 MB: a photo with a large profile or XMP chunk still decodes.
    png_set_chunk_malloc_max(s.png, k_max_decoder_bytes);
    // Only the pixels, their transparency and the EXIF orientation are used.
    // Every other ancillary chunk is skipped unread: a compressed text chunk
    // would otherwise be inflated in full, however small the photo.
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte k_exif[] = {'e', 'X', 'I', 'f', '\0'};
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_AS_DEFAULT, k_exif, 1);
    png_set_read_fn(s.png, &ctx, read_bytes);
    png_read_info(s.png, s.info);
    const int color = png_get_color_type(s.png, s.info);
    const int depth = png_get_bit_depth(s.png, s.info);
    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(s.png);
    if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(s.png);
    if (depth == 16) {
        const std::uint16_t probe = 1;
        if (*reinterpret_cast<const std::uint8_t*>(&probe) == 1) png_set_swap(s.png);
    }
    png_set_interlace_handling(s.png);
    png_read_update_info(s.png, s.info);
    out.width = png_get_image_width(s.png, s.info);
    out.height = png_get_image_height(s.png, s.info);
    out.channels = png_get_channels(s.png, s.info);
    out.bit_depth = png_get_bit_depth(s.png, s.info);
    return true;
}

// Creates the reader over the context's input and reads the header, which
// takes the chunks up to the first IDAT.
Result<Header> open_reader(ReadState& s, Context& ctx) {
    s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &ctx, on_error, on_warning, nullptr, allocate, release);
    if (s.png == nullptr) return fail("Memory limit exceeded");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return fail("Memory limit exceeded");
    Header header{};
    if (!read_header(s, ctx, header)) return fail(format_error(k_format, ctx.message));
    return header;
}

bool read_rows(ReadState& s, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(s.png))) return false;
    png_read_image(s.png, rows.data());
    return true;
}

// The chunks after the image data may hold eXIf; a damaged tail after
// complete pixels costs the orientation, not the photo.
void read_tail(ReadState& s) {
    if (setjmp(png_jmpbuf(s.png))) return;
    png_read_end(s.png, s.info);
}

std::uint8_t read_orientation(ReadState& s) {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(s.png, s.info, &length, &exif) != 0 && exif != nullptr) {
        return exif_orientation({exif, length});
    }
    return 1;
}

// The inflated image data a plain decode may hold beside the pixels; larger
// photos go through libpng, which streams its rows, so that several large
// photos decoding at once stay within memory.
constexpr std::uint64_t k_max_plain_inflated_bytes = std::uint64_t{64} << 20;

// Plain files (grey, grey+alpha, RGB or RGBA at 8 or 16 bits, no key
// colour, every chunk whole and in order) are read by the PNG optimiser's
// own reader: libdeflate inflates the image data about twice as fast as
// zlib, and its row filters are undone a whole pixel at a time, where libpng
// works a byte at a time. Anything else, and any file this reader finds
// fault with, is left to libpng, so its acceptance and its error texts stay
// those of libpng.
// The caller has checked that the file opens with a 13-byte IHDR.
std::optional<DecodedPhoto> decode_plain(std::span<const std::uint8_t> bytes) {
    // The header first, from its fixed place: a palette file is not walked.
    auto header = png::parse_header(bytes.subspan(16, 13));
    if (!header || header->colour_type == png::ColourType::palette || header->bit_depth < 8) return std::nullopt;
    auto chunks = png::read_chunks(bytes);
    if (!chunks) return std::nullopt;
    const std::uint64_t inflated = png::inflated_size(*header);
    if (inflated > k_max_plain_inflated_bytes || !png::check_header_limits(*header)) return std::nullopt;

    std::span<const std::uint8_t> exif;
    std::size_t idat_bytes = 0;
    std::size_t first_idat = 0, last_idat = 0;
    for (std::size_t i = 1; i < chunks->size(); ++i) {
        const png::ChunkView& c = (*chunks)[i];
        if (c.is("IDAT")) {
            // libpng refuses image data split by other chunks.
            if (first_idat != 0 && last_idat != i - 1) return std::nullopt;
            if (first_idat == 0) first_idat = i;
            last_idat = i;
            idat_bytes += c.data.size();
        } else if (c.is("tRNS") || c.is("IHDR") || (c.critical() && !c.is("PLTE") && !c.is("IEND"))) {
            return std::nullopt;
        } else if (c.is("eXIf") && exif.empty()) {
            exif = c.data;
        }
    }
    if (first_idat == 0) return std::nullopt;
    const int channels = png::channel_count(header->colour_type);
    const SampleType type = header->bit_depth == 16 ? SampleType::u16 : SampleType::u8;
    if (!check_before_allocation(header->width, header->height, channels, sample_size(type), idat_bytes + inflated)) {
        return std::nullopt;
    }

    std::vector<std::uint8_t> stream;
    stream.reserve(idat_bytes);
    for (std::size_t i = first_idat; i <= last_idat; ++i) {
        stream.insert(stream.end(), (*chunks)[i].data.begin(), (*chunks)[i].data.end());
    }
    if (!png::detail::check_inflatable(*header, stream)) return std::nullopt;

    // A non-interlaced image is unfiltered where it was inflated and copied
    // from there; an interlaced one is put together by the full reader.
    const std::size_t stride = static_cast<std::size_t>(header->row_bytes(header->width));
    std::unique_ptr<std::uint8_t[]> inflated_rows;
    std::optional<png::detail::RawImage> raw;
    const std::uint8_t* rows = nullptr;
    std::size_t row_step = stride;
    if (!header->interlaced) {
        // Left uninitialised: the inflate writes every byte or fails.
        inflated_rows.reset(new (std::nothrow) std::uint8_t[inflated]);
        if (!inflated_rows) return std::nullopt;
        const std::span<std::uint8_t> filtered(inflated_rows.get(), inflated);
        if (!png::detail::inflate_exactly(stream, filtered) || !png::detail::unfilter_rows(*header, filtered)) {
            return std::nullopt;
        }
        rows = inflated_rows.get() + 1;
        row_step = stride + 1;
    } else {
        auto decoded = png::detail::decode_image_data(*header, stream);
        if (!decoded) return std::nullopt;
        raw = std::move(*decoded);
        rows = raw->rows.data();
    }
    std::vector<std::uint8_t>().swap(stream);

    DecodedPhoto photo;
    photo.image = Image(header->width, header->height, channels, type);
    for (std::uint32_t y = 0; y < header->height; ++y) {
        const std::uint8_t* src = rows + std::size_t{y} * row_step;
        if (type == SampleType::u8) {
            std::memcpy(photo.image.row<std::uint8_t>(y), src, stride);
            continue;
        }
        // PNG keeps 16-bit samples big-endian.
        std::uint16_t* out = photo.image.row<std::uint16_t>(y);
        for (std::size_t i = 0; i < stride / 2; ++i) out[i] = static_cast<std::uint16_t>(util::load_be16(src + 2 * i));
    }
    photo.orientation = exif.empty() ? 1 : exif_orientation(exif);
    return photo;
}

}  // namespace

Result<Dimensions> png_dimensions(std::span<const std::uint8_t> bytes) {
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) {
        return fail(format_error(k_format, "invalid PNG signature"));
    }
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0 || util::load_be32(bytes.data() + 8) != 13) {
        return fail(format_error(k_format, "missing or truncated IHDR chunk"));
    }
    const std::uint32_t w = util::load_be32(bytes.data() + 16);
    const std::uint32_t h = util::load_be32(bytes.data() + 20);
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) {
        return fail(format_error(k_format, "invalid image size in IHDR"));
    }
    return Dimensions{w, h};
}

Result<HeaderFacts> png_header_facts(std::span<const std::uint8_t> bytes) {
    auto dims = png_dimensions(bytes);
    if (!dims) return fail(dims.error());
    Context ctx;
    ctx.input = bytes;
    ReadState s;
    // The colour type the decoder will answer, tRNS expanded to alpha.
    auto header = open_reader(s, ctx);
    if (!header) return fail(header.error());
    return HeaderFacts{*dims, channels_have_alpha(header->channels)};
}

Result<DecodedPhoto> png_decode(std::span<const std::uint8_t> bytes) {
    auto dims = png_dimensions(bytes);
    if (!dims) return fail(dims.error());
    {
        // The IHDR alone tells the least the pixels will need; refuse before
        // libpng reads anything more. tRNS can add an alpha channel, which
        // the exact test after the header read accounts for.
        static const int k_channels_by_type[7] = {1, 0, 3, 3, 2, 0, 4};
        const int depth = bytes[24];
        const int type = bytes[25];
        const int channels = type <= 6 && k_channels_by_type[type] > 0 ? k_channels_by_type[type] : 1;
        const std::size_t sample = depth == 16 ? 2 : 1;
        if (auto ok = check_before_allocation(dims->width, dims->height, channels, sample); !ok) return fail(ok.error());
    }
    if (auto plain = decode_plain(bytes)) return std::move(*plain);
    Context ctx;
    ctx.input = bytes;
    ReadState s;
    auto opened = open_reader(s, ctx);
    if (!opened) return fail(opened.error());
    const Header header = *opened;
    if (header.channels < 1 || header.channels > 4 || (header.bit_depth != 8 && header.bit_depth != 16)) {
        return fail(format_error(k_format, "unsupported colour layout"));
    }
    const SampleType type = header.bit_depth == 16 ? SampleType::u16 : SampleType::u8;
    const std::uint64_t row_pointers = std::uint64_t{header.height} * sizeof(png_bytep);
    if (auto ok = check_before_allocation(header.width, header.height, header.channels, sample_size(type), row_pointers);
        !ok) {
        return fail(ok.error());
    }

    DecodedPhoto photo;
    photo.image = Image(header.width, header.height, header.channels, type);
    std::vector<png_bytep> rows(header.height);
    for (std::uint32_t y = 0; y < header.height; ++y) rows[y] = photo.image.row<std::uint8_t>(y);
    if (!read_rows(s, rows)) return fail(format_error(k_format, ctx.message));
    read_tail(s);
    photo.orientation = read_orientation(s);
    return photo;
}

}  // namespace prv::imaging::codecs
