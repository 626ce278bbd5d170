#include "imaging/lossy_compressor.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <jpeglib.h>

#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/icc_profile.h"
#include "imaging/metadata_strip.h"
#include "imaging/output_name.h"
#include "imaging/png/png_optimiser.h"
#include "imaging/source.h"
#include "imaging/webp_compressor.h"
#include "runtime/hardware_profile.h"
#include "runtime/io_pool.h"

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

Result<model::CompressionResult> compress_jpeg_file(const JpegJob& job) {
    // A picture handed over by the resize pass is what decoding its PNG
    // working copy gives; a PNG source's bytes are never kept, so the file
    // is not read at all.
    SizedPicture* handed = current_picture(job.sized, job.source);
    auto source = read_unless_handed(handed, job.source);
    if (!source) return fail("Image read failed: " + source.error().message);
    const bool source_is_jpeg = !handed && guess_format_by_signature(*source) == ImageFormat::jpeg;

    // decode_source reads the header first and answers its text unchanged.
    // A photo whose transparency decides the output format is decoded whole
    // (a reduced decode could average a nearly opaque pixel away); a JPEG
    // has none. A handed-over picture is whole.
    const bool transparency_matters = job.dpi && !source_is_jpeg;
    auto decoded = handed ? Result<DecodedPhoto>(take_decoded(*handed))
                          : decode_source_toward(*source, transparency_matters
                                                             ? ResampleTarget{}
                                                             : fit_in_box_target(job.max_width, job.max_height));
    if (!decoded) return fail(decoded.error());
    const bool oriented = decoded->orientation != 1;
    const bool transparent = job.dpi && has_transparent_pixel(decoded->image);

    const std::uint32_t upright_width = decoded->full_size.width;
    const std::uint32_t upright_height = decoded->full_size.height;
    Image image = fit_in_box(std::move(*decoded), job.max_width, job.max_height, job.spare_thread);
    const bool resized = image.width() != upright_width || image.height() != upright_height;

    std::vector<std::uint8_t> encoded;
    const char* extension = transparent ? "png" : "jpg";
    if (transparent) {
        const auto level = png::level_for_tier(runtime::hardware_profile().tier);
        auto png = png::encode_png_with_density(image, *job.dpi, level);
        if (!png) return fail(png.error());
        encoded = std::move(*png);
    } else {
        // The photo's colour profile stays with it, whether the source is a
        // JPEG or a working copy that sizing rewrote as PNG.
        std::optional<std::vector<std::uint8_t>> profile = handed ? handed->profile : extract_icc_profile(*source);
        if (profile && !icc_profile_fits_rgb(*profile)) profile.reset();
        JpegEncodeOptions options{.quality = jpeg_library_quality(job.quality), .dpi = job.dpi};
        if (profile) options.icc_profile = *profile;
        auto jpeg = encode_jpeg(image, options);
        if (!jpeg) return fail(jpeg.error());
        // libjpeg writes no EXIF segment, so the encoding needs no stripping.
        encoded = std::move(*jpeg);
    }

    auto output = output_path(job.source, job.output_folder, extension);
    if (!output) return fail(output.error());
    if (auto created = create_output_folder(output->parent_path()); !created) return fail(created.error());
    auto written = write_to_claimed_path(*output, encoded);
    if (!written) return fail("Write output failed: " + written.error().message);

    // The byte count already read stands in when the file system cannot say:
    // 0 would make every encoding look larger than its source.
    std::error_code size_error;
    std::uint64_t original_size = std::filesystem::file_size(job.source, size_error);
    if (size_error) original_size = handed ? handed->stamp.size : source->size();
    const std::uint64_t encoded_size = encoded.size();
    std::fputs(size_line("compress", original_size, encoded_size, job.source).c_str(), stderr);

    model::CompressionResult result = source_result(job.source, original_size, job.run_id);
    result.compressedWidth = image.width();
    result.compressedHeight = image.height();

    JpegKeepFacts facts{.source_is_jpeg = source_is_jpeg,
                        .original_size = original_size,
                        .encoded_size = encoded_size,
                        .dpi_requested = job.dpi.has_value(),
                        .resized = resized,
                        .orientation_applied = oriented,
                        .strip_exif = job.strip_exif};
    if (jpeg_keeps_source(facts)) {
        // The source's bytes were read whole at the start; they are what is kept.
        StrippedBytes stripped = strip_metadata_checked(*source, job.strip_exif);
        facts.source_strippable = !(job.strip_exif && stripped.outcome == StripOutcome::unparsed);
        if (jpeg_keeps_source(facts)) {
            if (auto kept = runtime::io_pool_write(*written, stripped.bytes); !kept) {
                return fail("Failed to write fallback output: " + kept.error().message);
            }
            record_delivery(result, *written, stripped.bytes.size(), kept_source_label(stripped.bytes, *source));
            result.alreadyOptimised = true;
            return result;
        }
    }

    record_delivery(result, *written, encoded_size, model::DeliveredSource::encoded);
    result.geometryChanged = resized || oriented;
    result.formatChanged = transparent ? source_is_jpeg : !source_is_jpeg;
    return result;
}

Result<model::CompressionResult> compress_jpeg_file_simd(const JpegJob& job) { return compress_jpeg_file(job); }

bool jpeg_keeps_source(const JpegKeepFacts& facts) {
    if (!facts.source_is_jpeg || facts.encoded_size < facts.original_size) return false;
    if (facts.dpi_requested || facts.resized || facts.orientation_applied) return false;
    if (facts.strip_exif && !facts.source_strippable) return false;
    return true;
}

}  // namespace prv::imaging
