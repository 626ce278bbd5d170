#include "imaging/lossy_compressor.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <jpeglib.h>

namespace prv::imaging {

namespace {

// The quantisation tables of the ImageMagick discussion by N. Robidoux
// (luma and chroma alike), in natural order. Coarser in the high
// frequencies than the tables of the JPEG standard's annex, they give
// smaller files for photos at the same quality number.
constexpr unsigned int k_quant_table[64] = {
    16, 16, 16,  18,  25,  37,  56,  85,   //
    16, 17, 20,  27,  34,  40,  53,  75,   //
    16, 20, 24,  31,  43,  62,  91,  135,  //
    18, 27, 31,  40,  53,  74,  106, 156,  //
    25, 34, 43,  53,  69,  94,  131, 189,  //
    37, 40, 62,  74,  94,  124, 169, 238,  //
    56, 53, 91,  106, 131, 169, 226, 311,  //
    85, 75, 135, 156, 189, 238, 311, 418,  //
};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings are not failures and must not reach standard error.
void on_message(j_common_ptr) {}

// One scan line of `image` (8-bit grey, RGB or RGBA) as RGB in `out`, alpha
// composited over white.
void rgb_row(const Image& image, std::uint32_t y, JSAMPLE* out) {
    const std::uint8_t* in = image.row<std::uint8_t>(y);
    const std::uint32_t width = image.width();
    switch (image.channels()) {
        case 1:
            for (std::uint32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            break;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned a = in[2 * x + 1];
                const auto v = static_cast<JSAMPLE>((in[2 * x] * a + 255u * (255u - a) + 127u) / 255u);
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
            }
            break;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned a = in[4 * x + 3];
                const unsigned white = 255u * (255u - a) + 127u;
                for (int c = 0; c < 3; ++c) out[3 * x + c] = static_cast<JSAMPLE>((in[4 * x + c] * a + white) / 255u);
            }
            break;
        default:
            break;
    }
}

// The libjpeg part, kept free of objects with destructors so that the
// error handler's longjmp skips nothing. `image` holds 8-bit samples. On
// success `*buffer` (malloc'ed by the library) holds `*size` bytes; on
// failure `message` holds the library's text and nothing is left allocated.
bool compress(const Image& image, const JpegEncodeOptions& options, unsigned char** buffer, unsigned long* size,
              char* message) {
    jpeg_compress_struct cinfo{};  // zeroed, so destroying it before creation is harmless
    ErrorManager error;
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = on_error;
    error.pub.output_message = on_message;
    error.message[0] = '\0';
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(*buffer);
        *buffer = nullptr;
        *size = 0;
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", error.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = image.width();
    cinfo.image_height = image.height();
    const bool direct = image.channels() == 3;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);  // YCbCr with 2x2 luma sampling: 4:2:0
    const int quality = options.quality < 1 ? 1 : options.quality > 100 ? 100 : options.quality;
    const int scale = jpeg_quality_scaling(quality);
    jpeg_add_quant_table(&cinfo, 0, k_quant_table, scale, FALSE);
    jpeg_add_quant_table(&cinfo, 1, k_quant_table, scale, FALSE);
    cinfo.optimize_coding = TRUE;
    jpeg_simple_progression(&cinfo);
    if (options.dpi) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = *options.dpi;
        cinfo.Y_density = *options.dpi;
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!options.icc_profile.empty()) {
        jpeg_write_icc_profile(&cinfo, options.icc_profile.data(), static_cast<unsigned int>(options.icc_profile.size()));
    }
    JSAMPARRAY row = direct ? nullptr
                            : (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                         image.width() * 3, 1);
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::uint32_t y = cinfo.next_scanline;
        JSAMPROW line = nullptr;
        if (direct) {
            line = const_cast<JSAMPROW>(image.row<std::uint8_t>(y));
        } else {
            rgb_row(image, y, row[0]);
            line = row[0];
        }
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

int jpeg_library_quality(float quality) {
    int truncated = 0;
    if (std::isnan(quality)) {
        truncated = 0;
    } else if (quality >= static_cast<float>(std::numeric_limits<int>::max())) {
        truncated = std::numeric_limits<int>::max();
    } else if (quality <= static_cast<float>(std::numeric_limits<int>::min())) {
        truncated = std::numeric_limits<int>::min();
    } else {
        truncated = static_cast<int>(quality);
    }
    if (truncated <= 0) return 1;
    if (truncated > 100) return 100;
    return truncated;
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image, const JpegEncodeOptions& options) {
    // 8-bit grey, grey + alpha, RGB and RGBA are read row by row as they are;
    // other layouts are converted once.
    Image converted;
    const Image* source = &image;
    if (image.sample_type() != SampleType::u8) {
        converted = convert(image, image.has_alpha() ? 4 : 3, SampleType::u8);
        source = &converted;
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    if (!compress(*source, options, &buffer, &size, message)) {
        return fail(std::string("Image encode failed: ") + message);
    }
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

bool jpeg_keeps_source(const JpegKeepFacts& facts) {
    if (!facts.source_is_jpeg || facts.encoded_size < facts.original_size) return false;
    if (facts.dpi_requested || facts.resized || facts.orientation_applied) return false;
    if (facts.strip_exif && !facts.source_strippable) return false;
    return true;
}

}  // namespace prv::imaging
