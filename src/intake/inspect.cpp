/*
 * Inspects one file by running the cheap path checks, reading its content, ruling out unsupported
 * kinds by their bytes, and finally decoding it. The first step that refuses decides the verdict,
 * so the order of the checks is part of the answer. The file's name never helps to choose the
 * format.
 */
#include "intake/inspect.h"

#include <sys/stat.h>

#include <string>

#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/source.h"
#include "intake/detail/photo_file.h"
#include "intake/inspect_result.h"

namespace prv::intake {

model::InspectResult inspect_image_file(std::string_view path) {
    struct stat metadata {};
    if (auto refused = detail::refuse_by_metadata(path, metadata)) return make_inspect_result(path, *refused);

    auto file = platform::open_regular_file(std::string(path));
    if (!file) return make_inspect_result(path, verdicts::unavailable);
    auto data = imaging::read_source_for_import(*file);
    if (!data) {
        // The error's text is the only thing that tells an oversized file from a failed read, so
        // this prefix must match the reader's wording.
        const bool too_large = data.error().message.starts_with("SOURCE_TOO_LARGE:");
        return make_inspect_result(path, too_large ? verdicts::too_large : verdicts::unavailable);
    }
    const std::span<const std::uint8_t> bytes = *data;

    if (detail::starts_as_gif(bytes)) return make_inspect_result(path, verdicts::gif);
    // Unlike the other refusals by content, this one records the detected format; the working file
    // name stays unchanged.
    if (imaging::is_multipage_tiff(bytes)) {
        auto result = make_inspect_result(path, verdicts::multipage_tiff);
        set_detected_format(result, model::SupportedFormat::tiff);
        return result;
    }
    if (detail::starts_as_jpeg_xl(bytes)) return make_inspect_result(path, verdicts::jpeg_xl);
    if (imaging::is_animated_png(bytes)) return make_inspect_result(path, verdicts::animated_png);
    if (imaging::is_animated_webp(bytes)) return make_inspect_result(path, verdicts::animated_webp);
    const auto format = imaging::detect_photo_format(bytes);
    if (!format) return make_inspect_result(path, verdicts::not_a_photo);

    auto decoded = imaging::decode_source(bytes);
    const Verdict* verdict = &verdicts::ready;
    if (!decoded) {
        const std::string& text = decoded.error().message;
        const bool too_large = text.starts_with("Image dimensions too large:") || text.starts_with("Image too large:");
        verdict = too_large ? &verdicts::too_large : &verdicts::decode_failed;
    }
    auto result = make_inspect_result(path, *verdict);
    // Set even when the decode failed, so a damaged PNG named as a JPEG still reports its format
    // and the mismatch. Width and height are filled in only after a successful decode.
    set_format_and_name(result, path, *format);
    if (decoded) {
        // The size the photo shows at: the decoder has already turned it
        // upright by its EXIF orientation.
        result.width = decoded->image.width();
        result.height = decoded->image.height();
    }
    return result;
}

}  // namespace prv::intake
