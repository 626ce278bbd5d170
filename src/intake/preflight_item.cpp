#include "intake/preflight_item.h"

#include <sys/stat.h>

#include <array>
#include <string>

#include "imaging/format_detect.h"
#include "imaging/source.h"
#include "intake/detail/photo_file.h"
#include "intake/inspect_result.h"

namespace prv::intake {

namespace {

// The prefix every content test looks at.
constexpr std::size_t k_prefix_bytes = 64;

// The header size, read with the decoder the content names (else the one
// the extension names), from `whole` when the file was already read whole.
Result<imaging::Dimensions> measure(std::string_view path, const platform::ReadOnlyFile& file,
                                    detail::FileStart& start,
                                    const std::optional<std::vector<std::uint8_t>>& whole) {
    auto format = imaging::guess_format_by_signature(start);
    if (!format) format = detail::format_from_extension(path);
    if (!format) return fail("Image dimension read failed: The image format could not be determined");
    auto facts = whole ? imaging::read_header_facts(*whole, *format) : detail::read_file_header_facts(file, *format, start);
    if (!facts) return fail(facts.error());
    return facts->size;
}

}  // namespace

model::InspectResult preflight_item(std::string_view path) {
    struct stat metadata {};
    if (auto refused = detail::refuse_by_metadata(path, metadata)) return make_inspect_result(path, *refused);
    detail::FileStart buffer;
    return detail::check_file(path, metadata, [&] { return platform::open_regular_file(std::string(path)); }, buffer);
}

model::InspectResult detail::check_file(std::string_view path, const struct stat& metadata,
                                        const std::function<Result<platform::ReadOnlyFile>()>& open,
                                        FileStart& start) {
    if (static_cast<std::uint64_t>(metadata.st_size) > imaging::k_max_import_bytes) {
        return make_inspect_result(path, verdicts::too_large);
    }
    auto file = open();
    if (!file) return make_inspect_result(path, verdicts::unavailable);
    // One read serves the content tests, which look at its first 64 bytes
    // only, and usually the header too.
    start.clear();
    if (!detail::read_start(*file, start, detail::k_first_window)) return make_inspect_result(path, verdicts::unavailable);
    const std::span<const std::uint8_t> prefix(start.data(), std::min(start.size(), k_prefix_bytes));

    if (detail::starts_as_gif(prefix)) return make_inspect_result(path, verdicts::gif);
    if (detail::starts_as_jpeg_xl(prefix)) return make_inspect_result(path, verdicts::jpeg_xl);
    if (imaging::is_animated_webp(prefix)) return make_inspect_result(path, verdicts::animated_webp);
    if (imaging::is_animated_png(prefix)) return make_inspect_result(path, verdicts::animated_png);
    const auto format = imaging::detect_photo_format(prefix);
    if (!format) return make_inspect_result(path, verdicts::not_a_photo);

    // Counting a TIFF's pages takes the whole file; a failed read only means
    // the file is measured like a single page.
    std::optional<std::vector<std::uint8_t>> whole;
    if (*format == model::SupportedFormat::tiff) {
        if (auto data = imaging::read_source_for_import(*file)) {
            if (imaging::is_multipage_tiff(*data)) {
                auto result = make_inspect_result(path, verdicts::multipage_tiff);
                set_detected_format(result, *format);
                return result;
            }
            whole = std::move(*data);
        }
    }

    auto size = measure(path, *file, start, whole);
    if (!size) {
        auto result = make_inspect_result(path, verdicts::decode_failed);
        set_detected_format(result, *format);
        return result;
    }
    auto result = make_inspect_result(path, verdicts::candidate);
    set_format_and_name(result, path, *format);
    result.width = size->width;
    result.height = size->height;
    return result;
}

}  // namespace prv::intake
