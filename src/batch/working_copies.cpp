/*
 * Prepares the working input folder for one import call. The folder is cleared first, then each
 * photo is staged under its own name, which becomes the key that later steps use in the tables.
 * Failures come back as text, not as exceptions.
 */
#include "batch/working_copies.h"

#include <system_error>

#include "batch/file_names.h"
#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "util/sys_error.h"

namespace prv::batch {

Result<void> clear_input_folder(const std::filesystem::path& folder) {
    std::error_code error;
    // symlink_status looks at a link itself, so a dangling link also counts as present and is
    // removed; remove_all deletes the link, not what it points to.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
        std::filesystem::remove_all(folder, error);
        if (error) return fail(util::system_error_text(error.value()));
    }
    std::filesystem::create_directories(folder, error);
    if (error) return fail(util::system_error_text(error.value()));
    return {};
}

Result<void> stage_photo(const std::filesystem::path& folder, std::string_view filename,
                         std::span<const std::uint8_t> bytes, const std::string& digest, ImportTables& tables) {
    const std::string name = unique_working_name(cleaned_working_name(filename), digest, tables.taken);
    if (auto written = platform::write_whole_file((folder / name).native(), bytes); !written) {
        return fail(written.error().message);
    }
    // Recorded only after the write succeeded, so a photo that could not be staged has no digest
    // under its name.
    tables.digests[name] = digest;
    if (const auto format = imaging::guess_format_by_signature(bytes)) tables.formats[digest] = *format;
    return {};
}

Result<bool> input_folder_has_file(const std::filesystem::path& folder) {
    auto entries = runtime::list_folder_entries(folder);
    if (!entries) return fail(entries.error().message);
    for (const auto& entry : *entries) {
        if (entry.regular_file) return true;
    }
    return false;
}

}  // namespace prv::batch
