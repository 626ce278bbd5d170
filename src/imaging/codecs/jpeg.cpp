#include "imaging/codecs/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/codecs/codec_common.h"
#include "imaging/orientation.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "Jpeg";

// libjpeg reports fatal errors through error_exit, which must not return:
// it longjmps back to the setjmp in the calling function. No object with a
// destructor is created between a setjmp and the libjpeg calls it guards.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// The warnings that mean the entropy-coded data ran out or broke before the
// image was complete. libjpeg goes on with grey filler (or garbage) rows and
// reports success, so a cut-off download or a damaged file would pass for a
// photo; we refuse it instead. The other warnings (extraneous bytes before
// a marker, odd but complete headers) leave every row intact.
bool breaks_the_data(int code) {
    return code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC || code == JWRN_HUFF_BAD_CODE ||
           code == JWRN_ARITH_BAD_CODE;
}

void on_emit_message(j_common_ptr cinfo, int level) {
    if (level < 0 && breaks_the_data(cinfo->err->msg_code)) on_error_exit(cinfo);
}

void on_output_message(j_common_ptr) {}

// The bytes in memory, with an end-of-image marker supplied when they run
// out. libjpeg's own memory source warns "premature end" as soon as it reads
// past the end, even when only the final marker is missing and every row
// is present (photos cut that way are common and show fine elsewhere), so
// the end is recorded here instead and judged by what was decoded.
struct Source {
    jpeg_source_mgr base;
    bool ran_out;
};

const JOCTET k_end_of_image[2] = {0xFF, JPEG_EOI};

void source_init(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<Source*>(cinfo->src);
    src->ran_out = true;
    src->base.next_input_byte = k_end_of_image;
    src->base.bytes_in_buffer = sizeof k_end_of_image;
    return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    auto& base = cinfo->src;
    // Skipping past the end is running out: the supplied end marker follows
    // at once (not after a loop that eats it two bytes at a time).
    if (count > static_cast<long>(base->bytes_in_buffer)) {
        source_fill(cinfo);
        return;
    }
    base->next_input_byte += count;
    base->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void source_term(j_decompress_ptr) {}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    Source source;

    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = on_error_exit;
        err.base.emit_message = on_emit_message;
        err.base.output_message = on_output_message;
        err.message[0] = '\0';
        std::memset(&source, 0, sizeof source);
    }
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
};

// Opens the decoder over `bytes` and reads the header. Returns false after a
// libjpeg error (the text is in d.err.message).
bool open_header(Decoder& d, std::span<const std::uint8_t> bytes, bool keep_app1) {
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    // Bounds libjpeg's own working memory (progressive coefficient buffers).
    d.cinfo.mem->max_memory_to_use = static_cast<long>(k_max_decoder_bytes);
    d.source.base.next_input_byte = bytes.data();
    d.source.base.bytes_in_buffer = bytes.size();
    d.source.base.init_source = source_init;
    d.source.base.fill_input_buffer = source_fill;
    d.source.base.skip_input_data = source_skip;
    d.source.base.resync_to_restart = jpeg_resync_to_restart;
    d.source.base.term_source = source_term;
    d.cinfo.src = &d.source.base;
    if (keep_app1) jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

std::uint8_t read_orientation(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            return exif_orientation({m->data, m->data_length});
        }
    }
    return 1;
}

// Whether a progressive photo whose data ran out received every scan: each
// coefficient of each component must have been refined down to its last
// bit. A file cut between two scans decodes without a warning, but blurred.
bool progression_complete(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode || cinfo.coef_bits == nullptr) return true;
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[c][k] != 0) return false;
        }
    }
    return true;
}

// Whether the data left after the header can hold the image at all. In a
// sequential Huffman-coded file every 8 x 8 block costs at least two bits
// (its DC code and an end-of-block code), so a header that claims more
// blocks than that is refused before any pixel memory is allocated.
// Progressive and arithmetic coding can spend less than a bit on a block.
bool data_can_hold_the_image(const Decoder& d) {
    if (d.cinfo.progressive_mode || d.cinfo.arith_code) return true;
    std::uint64_t blocks = 0;
    for (int c = 0; c < d.cinfo.num_components; ++c) {
        blocks += std::uint64_t{d.cinfo.comp_info[c].width_in_blocks} * d.cinfo.comp_info[c].height_in_blocks;
    }
    const std::uint64_t bits_left = d.source.ran_out ? 0 : std::uint64_t{d.source.base.bytes_in_buffer} * 8;
    return blocks * 2 <= bits_left;
}

// Runs the scanline loop into `image`. Returns false after a libjpeg error
// or a warning that the data broke off (the text is in d.err.message).
bool read_pixels(Decoder& d, Image& image) {
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    JSAMPROW rows[16];
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const std::uint32_t y0 = d.cinfo.output_scanline;
        int count = 0;
        for (; count < 16 && y0 + count < d.cinfo.output_height; ++count) {
            rows[count] = image.row<std::uint8_t>(y0 + count);
        }
        jpeg_read_scanlines(&d.cinfo, rows, static_cast<JDIMENSION>(count));
    }
    // A progressive photo's data has all been read by now, and its
    // coefficient record is freed by the finish.
    if (d.source.ran_out && !progression_complete(d.cinfo)) {
        std::strcpy(d.err.message, "Premature end of JPEG file: scans are missing");
        return false;
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

Result<Dimensions> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
    Decoder d;
    if (!open_header(d, bytes, false)) return fail(format_error(k_format, d.err.message));
    return Dimensions{d.cinfo.image_width, d.cinfo.image_height};
}

Result<DecodedPhoto> jpeg_decode(std::span<const std::uint8_t> bytes, const ResampleTarget& target) {
    Decoder d;
    if (!open_header(d, bytes, true)) return fail(format_error(k_format, d.err.message));
    const std::uint32_t w = d.cinfo.image_width;
    const std::uint32_t h = d.cinfo.image_height;

    int channels = 3;
    bool cmyk = false;
    switch (d.cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
            d.cinfo.out_color_space = JCS_GRAYSCALE;
            channels = 1;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            d.cinfo.out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default: d.cinfo.out_color_space = JCS_RGB; break;
    }
    // CMYK is decoded 4 samples wide and then converted into an RGB copy.
    // The memory test stays on the photo's own size, reduced or not, so the
    // same photos are refused whatever the caller does with them.
    const int decoded_channels = cmyk ? 4 : channels;
    const std::uint64_t rgb_copy = cmyk ? std::uint64_t{w} * h * 3 : 0;
    if (auto ok = check_before_allocation(w, h, decoded_channels, 1, rgb_copy); !ok) return fail(ok.error());
    if (!data_can_hold_the_image(d)) return fail(format_error(k_format, "Premature end of JPEG file"));

    DecodedPhoto photo;
    photo.orientation = read_orientation(d.cinfo);
    photo.full_size = {w, h};
    std::uint32_t eighths = 8;
    if (const auto wanted = stored_resample_target(target, photo.full_size, photo.orientation)) {
        eighths = jpeg_reduced_eighths(photo.full_size, *wanted);
    }
    const Dimensions out = jpeg_scaled_size(photo.full_size, eighths);
    d.cinfo.scale_num = eighths;
    d.cinfo.scale_denom = 8;
    photo.image = Image(out.width, out.height, decoded_channels, SampleType::u8);
    // libjpeg rounds the reduced sides up: the last column and row hold a
    // part of a pixel's worth of the photo.
    photo.span = {w * (eighths / 8.0), h * (eighths / 8.0)};
    if (!read_pixels(d, photo.image)) return fail(format_error(k_format, d.err.message));
    if (d.cinfo.output_width != out.width || d.cinfo.output_height != out.height) {
        return fail(format_error(k_format, "frame size changed while decoding"));
    }

    if (cmyk) {
        // Adobe writes inverted CMYK, which is what libjpeg hands back for
        // both CMYK and YCCK files: channel value = 255 - ink.
        const bool inverted = d.cinfo.saw_Adobe_marker;
        Image rgb(out.width, out.height, 3, SampleType::u8);
        for (std::uint32_t y = 0; y < out.height; ++y) {
            const std::uint8_t* s = photo.image.row<std::uint8_t>(y);
            std::uint8_t* o = rgb.row<std::uint8_t>(y);
            for (std::uint32_t x = 0; x < out.width; ++x, s += 4, o += 3) {
                unsigned c = s[0], m = s[1], yy = s[2], k = s[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yy = 255 - yy;
                    k = 255 - k;
                }
                o[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
                o[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
                o[2] = static_cast<std::uint8_t>((yy * k + 127) / 255);
            }
        }
        photo.image = std::move(rgb);
    }
    return photo;
}

}  // namespace prv::imaging::codecs
