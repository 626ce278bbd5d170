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
    bool truncated;
};

void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void on_emit_message(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    // A file that ends early decodes as grey padding in libjpeg; we refuse it
    // so that a cut-off download is not passed on as a photo.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) {
        err->truncated = true;
        std::strcpy(err->message, "premature end of data");
        std::longjmp(err->jump, 1);
    }
}

void on_output_message(j_common_ptr) {}

struct Decoder {
    jpeg_decompress_struct cinfo;
    ErrorManager err;

    Decoder() {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = on_error_exit;
        err.base.emit_message = on_emit_message;
        err.base.output_message = on_output_message;
        err.message[0] = '\0';
        err.truncated = false;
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
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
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

// Runs the scanline loop into `image`. Returns false after a libjpeg error.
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
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

}  // namespace

Result<Dimensions> jpeg_dimensions(std::span<const std::uint8_t> bytes) {
    Decoder d;
    if (!open_header(d, bytes, false)) return fail(format_error(k_format, d.err.message));
    return Dimensions{d.cinfo.image_width, d.cinfo.image_height};
}

Result<DecodedPhoto> jpeg_decode(std::span<const std::uint8_t> bytes) {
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
    const int decoded_channels = cmyk ? 4 : channels;
    const std::uint64_t rgb_copy = cmyk ? std::uint64_t{w} * h * 3 : 0;
    if (auto ok = check_before_allocation(w, h, decoded_channels, 1, rgb_copy); !ok) return fail(ok.error());

    DecodedPhoto photo;
    photo.orientation = read_orientation(d.cinfo);
    photo.image = Image(w, h, decoded_channels, SampleType::u8);
    if (!read_pixels(d, photo.image)) return fail(format_error(k_format, d.err.message));
    if (d.cinfo.output_width != w || d.cinfo.output_height != h) {
        return fail(format_error(k_format, "frame size changed while decoding"));
    }

    if (cmyk) {
        // Adobe writes inverted CMYK, which is what libjpeg hands back for
        // both CMYK and YCCK files: channel value = 255 - ink.
        const bool inverted = d.cinfo.saw_Adobe_marker;
        Image rgb(w, h, 3, SampleType::u8);
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* s = photo.image.row<std::uint8_t>(y);
            std::uint8_t* o = rgb.row<std::uint8_t>(y);
            for (std::uint32_t x = 0; x < w; ++x, s += 4, o += 3) {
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
