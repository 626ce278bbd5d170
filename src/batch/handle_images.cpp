#include "batch/handle_images.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <exception>
#include <mutex>

#include "batch/conversion.h"
#include "batch/handle_compression.h"
#include "batch/import_validation.h"
#include "batch/sized_pictures.h"
#include "batch/source_delivery.h"
#include "batch/working_copies.h"
#include "imaging/sizing.h"
#include "imaging/source.h"
#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "util/base64.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::batch {

namespace {

using Results = std::vector<model::CompressionResult>;

// Lets one import call at a time own the working input folder: a call that
// overlapped another would empty the folder under it. Held for the whole
// call but never while waiting for anything the holder needs, so it cannot
// deadlock with the settings lock taken inside.
std::mutex g_import_gate;

std::optional<std::string_view> data_url_payload(std::string_view data) {
    const std::size_t comma = data.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view rest = data.substr(comma + 1);
    return rest.substr(0, rest.find(','));
}

// A photo given by path: the path itself is examined without following a
// link, then opened without following one either (a link put there in
// between is still refused) and read within the import limit.
Result<std::vector<std::uint8_t>> read_photo_file(const std::string& path) {
    const std::string refused_link = "Refusing to follow symlink: " + path;
    struct stat info {};
    if (platform::op_lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return fail("File not found: " + path + ". It may have been moved or deleted during processing.");
        }
        return fail("Could not read file " + path + ": " + util::system_error_text(errno));
    }
    if (S_ISLNK(info.st_mode)) return fail(refused_link);
    auto file = platform::open_regular_file(path);
    if (!file) {
        if (file.error().kind == ELOOP) return fail(refused_link);
        return fail("Could not read file " + path + ": Image read failed: " + file.error().message);
    }
    auto bytes = imaging::read_source_for_import(*file);
    if (!bytes) return fail("Could not read file " + path + ": " + bytes.error().message);
    return bytes;
}

void give_run_id(Results& results, std::uint64_t run_id) {
    for (auto& result : results) result.runId = run_id;
}

void append(Results& to, Results from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The outcome of the resize pass: go on, or answer at once.
struct ResizePass {
    Results errors;
    std::optional<Result<Results>> early_answer;
};

// What resizing one working copy came to.
struct ResizeOutcome {
    std::optional<std::string> error;
    bool rewritten = false;
    std::exception_ptr thrown;  // carried to the command's thread, which rethrows it
};

ResizeOutcome resize_one(const std::filesystem::path& path, const imaging::SizingOptions& sizing,
                         const SpareThread& spare, SizedPictures& pictures) {
    ResizeOutcome outcome;
    try {
        auto sized = imaging::size_working_copy(path, sizing, spare);
        Result<void> written;
        if (sized && sized->has_value()) {
            // Written even when its encoder takes the picture: the encoders
            // weigh their outputs against the copy's size, and "image_done"
            // reports it.
            written = imaging::write_working_copy(path, **sized);
            if (written) {
                outcome.rewritten = true;
                pictures.keep(path, std::move(**sized));
            }
        }
        if (!sized || !written) {
            outcome.error = std::move(sized ? written.error().message : sized.error().message);
            // The photo takes no further part in the call; a copy that cannot
            // be deleted is compressed with the rest.
            platform::op_unlink(path.c_str());
        }
    } catch (...) {
        outcome.thrown = std::current_exception();
    }
    return outcome;
}

// The working copies are resized on the compute pool, as many at once as a
// batch compresses; the errors and resized names are gathered afterwards in
// the order of the listing, so the answer is the one a copy-by-copy pass
// gives. A cancel skips the copies not yet started (those running finish
// their write) and the call answers [].
ResizePass resize_working_copies(const model::CompressOptions& options, const BatchEnvironment& environment,
                                 ImportTables& tables, SizedPictures& pictures) {
    ResizePass pass;
    const auto text = [](const std::optional<std::string>& value) {
        return value ? std::optional<std::string_view>(*value) : std::nullopt;
    };
    const imaging::SizingOptions sizing = imaging::build_sizing_options(
        text(options.sizingMode), options.cropToFill.value_or(false), *options.maxWidth, *options.maxHeight,
        options.allowEnlarge.value_or(false), text(options.paddingColor), options.format);

    auto entries = runtime::list_folder_entries(environment.input_folder);
    if (!entries) {
        pass.early_answer = fail(entries.error().message);
        return pass;
    }
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : *entries) {
        if (entry.regular_file) copies.push_back(entry.path);
    }
    // The cancel is looked at before every entry, a folder's included.
    if (!entries->empty() && environment.cancel->load()) {
        pass.early_answer = Results{};
        return pass;
    }
    std::vector<ResizeOutcome> outcomes(copies.size());
    const auto resize = [&](std::size_t index, const SpareThread& spare) {
        outcomes[index] = resize_one(copies[index], sizing, spare, pictures);
        if (environment.copy_resized) environment.copy_resized(index);
    };
    const bool every_copy_ran = run_photos(environment, copies.size(), resize);
    for (const auto& outcome : outcomes) {
        if (outcome.thrown) std::rethrow_exception(outcome.thrown);
    }
    if (!every_copy_ran) {
        pass.early_answer = Results{};
        return pass;
    }
    for (std::size_t index = 0; index < copies.size(); ++index) {
        const std::filesystem::path& copy = copies[index];
        if (outcomes[index].error) {
            pass.errors.push_back(failed_photo_result(copy, 0, std::move(*outcomes[index].error)));
        } else if (outcomes[index].rewritten && util::is_valid_utf8(copy.filename().native())) {
            tables.resized.insert(copy.filename().native());
        }
    }
    if (!pass.errors.empty()) {
        const auto left = input_folder_has_file(environment.input_folder);
        if (!left || !*left) {
            give_run_id(pass.errors, next_run_id().fetch_add(1));
            pass.early_answer = std::move(pass.errors);
        }
    }
    return pass;
}

}  // namespace

std::atomic<std::uint64_t>& next_run_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter;
}

Result<std::vector<std::uint8_t>> decode_data_url(std::string_view data) {
    const auto payload = data_url_payload(data);
    if (!payload) return fail("Invalid base64 image format");
    return util::base64_decode(*payload);
}

model::AppSettings prepare_import_options(const model::CompressOptions& options, bool preserve_quality) {
    float quality = options.quality;
    const std::string& format = options.format;
    if (preserve_quality && (format == "jpeg" || format == "webp" || format == "webp_lossy")) {
        quality = std::fmax(quality, 92.0f);
    }
    model::CompressionMethod method = model::CompressionMethod::webp_lossy;
    if (format == "png") method = model::CompressionMethod::lossless;
    if (format == "jpeg") method = model::CompressionMethod::lossy;
    if (format == "webp_lossless") method = model::CompressionMethod::webp_lossless;

    std::optional<model::AppSettings> changed;
    auto saved = model::update_settings_file(
        [&](model::AppSettings& settings) {
            settings.compression_quality = quality;
            settings.method = method;
            changed = settings;
        },
        model::OnLoadFailure::fail);
    if (saved) return *saved;
    // Loaded but not saved: the run still uses what was asked for.
    if (changed) return *changed;
    // Not loaded: nothing was written, and the defaults carry the request.
    model::AppSettings defaults;
    defaults.compression_quality = quality;
    defaults.method = method;
    return defaults;
}

Result<std::vector<model::CompressionResult>> handle_images(const std::vector<model::ImageData>& images,
                                                            const std::optional<model::CompressOptions>& options,
                                                            const BatchEnvironment& environment) {
    std::lock_guard gate(g_import_gate);
    environment.cancel->exchange(false);
    if (auto cleared = clear_input_folder(environment.input_folder); !cleared) {
        return fail("Failed to clear input folder " + cleared.error().message);
    }

    ImportTables tables;
    for (std::size_t index = 0; index < images.size(); ++index) {
        const model::ImageData& image = images[index];
        if (environment.cancel->load()) return Results{};
        std::vector<std::uint8_t> bytes;
        if (!image.path.empty()) {
            auto read = read_photo_file(image.path);
            if (!read) return fail(read.error());
            bytes = std::move(*read);
        } else {
            const auto payload = data_url_payload(image.data);
            if (!payload) return fail("Invalid base64 image format");
            // Refused unread: decoding would hold well over 100 MiB only to
            // refuse the photo afterwards.
            if (payload->size() > k_max_data_url_payload) {
                return Results{refusal_result(image.filename, payload->size() / 4 * 3, k_too_large_text)};
            }
            auto decoded = util::base64_decode(*payload);
            if (!decoded) return fail(decoded.error());
            bytes = std::move(*decoded);
        }
        const std::string digest = runtime::sha256_bytes_hex(bytes);
        tables.sizes[digest] = bytes.size();
        if (auto refusal = validate_import(image.filename, bytes)) return Results{std::move(*refusal)};
        if (auto staged = stage_photo(environment.input_folder, image.filename, bytes, digest, tables); !staged) {
            return fail(staged.error());
        }
        if (environment.photo_staged) environment.photo_staged(index);
    }

    convert_unsupported_inputs(environment.input_folder, tables.digests, *environment.cancel, true);
    if (environment.cancel->load()) return Results{};
    const auto entries = runtime::list_folder_entries(environment.input_folder);
    if (!entries || entries->empty()) return fail("No image files were saved to input directory");

    Results resize_errors;
    SizedPictures pictures(environment.sized_picture_budget);
    if (options && options->maxWidth && options->maxHeight) {
        ResizePass pass = resize_working_copies(*options, environment, tables, pictures);
        if (pass.early_answer) return std::move(*pass.early_answer);
        resize_errors = std::move(pass.errors);
    }

    std::optional<model::AppSettings> settings_override;
    if (options) settings_override = prepare_import_options(*options, options->preserveQuality.value_or(false));
    const std::uint64_t run_id = next_run_id().fetch_add(1);
    give_run_id(resize_errors, run_id);

    Delivery delivery;
    if (options && options->preserveQuality.value_or(false)) {
        delivery = deliver_sources(environment.input_folder, environment.output_folder, *options, run_id, tables);
        for (const auto& copy : delivery.copies) platform::op_unlink(copy.c_str());
        const auto left = delivery.results.empty() ? Result<bool>(true) : input_folder_has_file(environment.input_folder);
        if (!left || !*left) {
            for (auto& result : delivery.results) match_received_photo(result, tables);
            append(delivery.results, std::move(resize_errors));
            return std::move(delivery.results);
        }
    }

    CompressionRequest request;
    request.run_id = run_id;
    request.emit_machine_mode_event = options ? options->emitMachineMode.value_or(true) : true;
    request.settings_override = settings_override;
    if (options) {
        request.max_width = options->maxWidth;
        request.max_height = options->maxHeight;
        request.jpeg_dpi = options->dpi;
        request.format_explicitly_requested = options->formatExplicitlyRequested;
    }
    BatchEnvironment batch_environment = environment;
    batch_environment.sized_pictures = &pictures;
    auto compressed = handle_compression(request, batch_environment);
    if (!compressed) return fail(compressed.error());

    for (auto& result : *compressed) finish_result(result, tables);
    for (auto& result : delivery.results) finish_result(result, tables);
    Results answer = std::move(*compressed);
    append(answer, std::move(resize_errors));
    append(answer, std::move(delivery.results));
    return answer;
}

}  // namespace prv::batch
