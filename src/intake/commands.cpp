/*
 * Each command here hands its arguments to one job and returns that job's result as JSON text. No
 * state is kept between calls, so the commands may come in any order. Only the inspection prepares
 * its thread in this code; the scan job does that for itself, and the preflights are passed
 * straight on.
 */
#include "intake/commands.h"

#include "intake/folder_scan.h"
#include "intake/inspect.h"
#include "intake/preflight.h"
#include "intake/presets.h"
#include "platform/folders.h"
#include "platform/threads.h"
#include "runtime/io_pool.h"

namespace prv::intake {

std::string get_presets_answer() { return presets_json(); }

std::string inspect_image_file_answer(const std::string& path) {
    runtime::start_io_pool();
    platform::set_current_thread_below_normal_priority();
    return model::to_json(inspect_image_file(path));
}

std::string scan_image_folder_answer(const std::string& path) {
    // Stays empty when the lookup gives no folder; the scan job then reads no journal and hands on
    // an empty set.
    std::optional<std::filesystem::path> journal_folder;
    if (auto folder = platform::application_data_folder()) journal_folder = std::move(*folder);
    return model::to_json(scan_image_folder_job(path, journal_folder));
}

std::string preflight_images_answer(const std::vector<std::string>& paths, const model::CompressOptions& options,
                                    const std::optional<std::string>& preset_id) {
    return model::to_json(preflight_images_job(paths, options, preset_id));
}

std::string preflight_image_data_answer(const std::vector<model::PreflightImageData>& images,
                                        const model::CompressOptions& options,
                                        const std::optional<std::string>& preset_id) {
    return model::to_json(preflight_image_data_job(images, options, preset_id));
}

}  // namespace prv::intake
