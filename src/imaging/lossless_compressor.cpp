#include "imaging/lossless_compressor.h"

#include <algorithm>
#include <string>

#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/icc_profile.h"
#include "imaging/metadata_strip.h"
#include "imaging/orientation.h"
#include "imaging/output_name.h"
#include "imaging/png/png_optimiser.h"
#include "imaging/png/png_writer.h"
#include "imaging/source.h"
#include "imaging/webp_compressor.h"
#include "runtime/hardware_profile.h"
#include "util/path_rules.h"
#include "util/byte_order.h"

namespace prv::imaging {
namespace {


bool has_png_signature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= png::k_signature.size() &&
           std::equal(png::k_signature.begin(), png::k_signature.end(), bytes.begin());
}

// The PNG to optimise and what it says about the photo.
struct Prepared {
    std::vector<std::uint8_t> decoded_png;  // empty on the fast road: the source itself is the PNG
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool geometry_changed = false;
    bool format_changed = false;
    bool orientation_applied = false;  // the decoder turned the photo upright
};

Result<Prepared> fast_road(std::span<const std::uint8_t> source) {
    if (source.size() < 24 || !has_png_signature(source) || source[12] != 'I' || source[13] != 'H' ||
        source[14] != 'D' || source[15] != 'R') {
        return fail("Invalid PNG header");
    }
    Prepared p;
    p.width = util::load_be32(source.data() + 16);
    p.height = util::load_be32(source.data() + 20);
    return p;
}

Result<Prepared> decoding_road(std::span<const std::uint8_t> source, const LosslessJob& job) {
    auto decoded = decode_source_toward(source, fit_in_box_target(job.max_width, job.max_height));
    if (!decoded) return fail("Image open failed: " + decoded.error().message);
    const std::uint32_t width = decoded->full_size.width;
    const std::uint32_t height = decoded->full_size.height;
    const bool oriented = decoded->orientation != 1;
    Image image = fit_in_box(std::move(*decoded), job.max_width, job.max_height);

    // The optimiser keeps the profile chunk; the source's colours stay.
    const auto profile = extract_icc_profile(source).value_or(std::vector<std::uint8_t>{});
    auto encoded = png::write_working_png(image, profile);
    if (!encoded) return fail("Failed to encode PNG: " + encoded.error().message);

    Prepared p;
    p.decoded_png = std::move(*encoded);
    p.width = image.width();
    p.height = image.height();
    p.geometry_changed = p.width != width || p.height != height;
    p.orientation_applied = oriented;
    // Judged by content: a file named .png may hold a JPEG, and its bytes
    // must never be delivered under a .png name as if they were PNG.
    p.format_changed = guess_format_by_signature(source) != ImageFormat::png;
    return p;
}

// A working copy the resize pass wrote from a picture that fits the box is
// already what the decoding road would write for it: write_working_png of
// the same pixels with the same profile. Its bytes go to the optimiser as
// they are.
std::optional<Prepared> handed_road(const SizedPicture* handed, const LosslessJob& job) {
    if (handed == nullptr) return std::nullopt;
    const std::uint32_t width = handed->image.width();
    const std::uint32_t height = handed->image.height();
    if ((job.max_width && width > *job.max_width) || (job.max_height && height > *job.max_height)) {
        return std::nullopt;
    }
    Prepared p;
    p.width = width;
    p.height = height;
    return p;
}

// The orientation a PNG's eXIf chunk gives its photo, 1 when none.
std::uint8_t png_exif_orientation(std::span<const std::uint8_t> bytes) {
    auto chunks = png::read_chunks(bytes);
    if (!chunks) return 1;
    for (const auto& chunk : *chunks) {
        if (chunk.is("eXIf")) return exif_orientation(chunk.data);
    }
    return 1;
}

}  // namespace

bool named_png(const std::filesystem::path& source) {
    const auto extension = util::path_extension(source.native());
    if (!extension || extension->size() != 3) return false;
    std::string lower(*extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower == "png";
}

Result<model::CompressionResult> compress_png_file(const LosslessJob& job, const PngOptimiser& optimise) {
    auto source = read_source_for_compress(job.source);
    if (!source) return fail("Image read failed: " + source.error().message);
    const std::uint64_t original_size = source->size();

    // The fast road needs PNG content as well as a PNG name; other content
    // is decoded like any other photo. So is a PNG that an eXIf orientation
    // turns: the optimiser drops EXIF, which would show the photo unturned,
    // while decoding turns its pixels upright.
    const bool boxed = job.max_width || job.max_height;
    const bool fast = !boxed && named_png(job.source) && has_png_signature(*source) &&
                      png_exif_orientation(*source) == 1;
    const std::optional<Prepared> handed =
        fast ? std::nullopt : handed_road(current_picture(job.sized, job.source), job);
    auto prepared = fast ? fast_road(*source) : handed ? Result<Prepared>(*handed) : decoding_road(*source, job);
    if (!prepared) return fail(prepared.error());

    auto output = output_path(job.source, job.output_folder, "png");
    if (!output) return fail(output.error());

    const bool source_is_input = fast || handed.has_value();
    auto optimised = optimise(source_is_input ? std::span<const std::uint8_t>(*source) : prepared->decoded_png);
    if (!optimised) return fail("Failed to optimize PNG: " + optimised.error().message);
    const std::uint64_t optimised_size = optimised->size();

    if (auto created = create_output_folder(output->parent_path()); !created) return fail(created.error());

    model::CompressionResult result = source_result(job.source, original_size, job.run_id);
    result.compressedWidth = prepared->width;
    result.compressedHeight = prepared->height;

    // Stripping a kept source's EXIF would drop the orientation its photo
    // was turned upright by, so such a photo gets its upright encoding.
    const bool deliver_encoding = optimised_size < original_size || prepared->geometry_changed ||
                                  prepared->format_changed || (job.strip_exif && prepared->orientation_applied);
    if (deliver_encoding) {
        auto written = write_to_claimed_path(*output, *optimised);
        if (!written) return fail("Failed to write output: " + written.error().message);
        record_delivery(result, *written, optimised_size, model::DeliveredSource::encoded);
        result.geometryChanged = prepared->geometry_changed;
        result.formatChanged = prepared->format_changed;
    } else {
        // The source's bytes were read whole at the start; they are what is kept.
        std::vector<std::uint8_t> kept = strip_metadata(*source, job.strip_exif);
        auto written = write_to_claimed_path(*output, kept);
        if (!written) return fail("Failed to write fallback output: " + written.error().message);
        record_delivery(result, *written, kept.size(), kept_source_label(kept, *source));
        result.alreadyOptimised = true;
    }
    return result;
}

Result<model::CompressionResult> compress_png_file(const LosslessJob& job) {
    const png::OptimiseOptions options{png::level_for_tier(runtime::hardware_profile().tier)};
    return compress_png_file(job, [&options](std::span<const std::uint8_t> bytes) {
        return png::optimise_png(bytes, options);
    });
}

Result<model::CompressionResult> compress_png_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& output_folder,
                                                   std::optional<std::uint32_t> max_width,
                                                   std::optional<std::uint32_t> max_height, bool strip,
                                                   std::uint64_t run_id) {
    return compress_png_file(LosslessJob{source, output_folder, max_width, max_height, strip, run_id});
}

}  // namespace prv::imaging
