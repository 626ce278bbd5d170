#include "runtime/working_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "model/detail/settings_store_testing.h"
#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/detail/fatal.h"
#include "runtime/detail/working_folders_testing.h"
#include "util/set_once.h"
#include "util/sys_error.h"

namespace prv::runtime {

namespace {

util::SetOnce<std::filesystem::path> g_input;
util::SetOnce<std::filesystem::path> g_output;

bool is_folder(const std::filesystem::path& path) {
    struct stat info {};
    return platform::op_stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir with its missing parents, answering the errno of the mkdir that
// failed (0 on success). std::filesystem::create_directories substitutes its
// own error for a file standing in the way; the system's is what we report.
int make_folders(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    int error = errno;
    if (error == ENOENT) {
        const std::filesystem::path parent = folder.parent_path();
        if (!parent.empty() && parent != folder) {
            if (const int parent_error = make_folders(parent); parent_error != 0) return parent_error;
            if (::mkdir(folder.c_str(), 0777) == 0) return 0;
            error = errno;
        }
    }
    // Already there (or made by someone else meanwhile) is success.
    return is_folder(folder) ? 0 : error;
}

Result<void> create_folders(const std::filesystem::path& folder) {
    if (const int error = make_folders(folder); error != 0) return fail(util::os_error(error));
    return {};
}

}  // namespace

Result<void> set_working_folders(const std::filesystem::path& data_dir) {
    const std::filesystem::path input = data_dir / "images/input";
    const std::filesystem::path output = data_dir / "images/output";
    if (auto created = create_folders(input); !created) return created;
    if (auto created = create_folders(output); !created) return created;
    if (!g_input.set(input)) return fail("Failed to set input path");
    if (!g_output.set(output)) return fail("Failed to set output path");
    return {};
}

Result<void> set_settings_folder(const std::filesystem::path& data_dir) {
    const std::filesystem::path folder = data_dir / "settings";
    if (auto created = create_folders(folder); !created) return created;
    // The store keeps the value: it sits below this layer and waits for it.
    if (!model::set_settings_store_folder(folder)) return fail("Failed to set settings path");
    return {};
}

const std::filesystem::path& working_input_dir() {
    const auto* value = g_input.get();
    if (value == nullptr) detail::fatal("Input path not initialized");
    return *value;
}

const std::filesystem::path& working_output_dir() {
    const auto* value = g_output.get();
    if (value == nullptr) detail::fatal("Output path not initialized");
    return *value;
}

std::optional<std::filesystem::path> settings_dir() { return model::settings_store_folder(); }

std::optional<std::filesystem::path> app_data_dir() {
    const auto* input = g_input.get();
    if (input == nullptr) return std::nullopt;
    // The input folder is <data>/images/input (set_working_folders).
    return input->parent_path().parent_path();
}

Result<std::size_t> sweep_stale_temp_files(const std::filesystem::path& folder) {
    struct stat info {};
    if (platform::op_stat(folder.c_str(), &info) != 0) return std::size_t{0};

    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return fail(util::os_error(errno));
    std::size_t deleted = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            const int error = errno;
            ::closedir(listing);
            if (error != 0) return fail(util::os_error(error));
            break;
        }
        const std::string_view name = entry->d_name;
        // Both ends are ASCII, which no ill-formed UTF-8 can hide or
        // imitate: the raw name answers as its lossy text would.
        if (!name.starts_with(".pravolin_") || !name.ends_with(".tmp")) continue;
        const std::filesystem::path full = folder / std::string(name);
        // A folder with such a name fails here (EISDIR) and is skipped.
        if (platform::op_unlink(full.c_str()) == 0) ++deleted;
    }
    return deleted;
}

Result<void> reset_output_folder() {
    const std::filesystem::path& output = working_output_dir();
    std::error_code error;
    std::filesystem::remove_all(output, error);
    if (error) return fail(util::system_error_text(error.value()));
    if (const int failed = make_folders(output); failed != 0) return fail(util::system_error_text(failed));
    return {};
}

namespace detail {

void reset_working_folders_for_testing() { restore_folders_for_testing({}); }

StoredFolders stored_folders_for_testing() {
    StoredFolders folders;
    if (const auto* input = g_input.get()) folders.input = *input;
    if (const auto* output = g_output.get()) folders.output = *output;
    folders.settings = model::settings_store_folder();
    return folders;
}

void restore_folders_for_testing(const StoredFolders& folders) {
    g_input.replace_for_testing(folders.input);
    g_output.replace_for_testing(folders.output);
    model::detail::set_settings_store_folder_for_testing(folders.settings);
}

}  // namespace detail

}  // namespace prv::runtime
