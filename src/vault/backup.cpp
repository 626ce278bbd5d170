#include "vault/backup.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/event_hook.h"
#include "runtime/file_helpers.h"
#include "runtime/working_folders.h"
#include "saving/path_guard.h"
#include "util/json.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "vault/detail/vault_json.h"
#include "vault/vault_state.h"

namespace prv::vault {

namespace {

constexpr std::size_t k_copy_buffer_bytes = 1 << 20;

void write_error_line(const std::string& line) {
    // One write, so that lines of parallel work do not interleave.
    const std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
}

Error copy_failed(std::string_view name, int error_number) {
    return Error("Failed to copy " + std::string(name) + ": " + util::system_error_text(error_number));
}

// Streams everything from `from` to `to`; answers the errno of the failing
// call (0 on success).
int copy_contents(int from, int to, std::vector<std::uint8_t>& buffer) {
    for (;;) {
        const ssize_t n = platform::op_read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        auto written = platform::write_all(to, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
        if (!written) return written.error().kind;
    }
}

// Copies one staged file to a free name made from `wanted` and answers the
// name it used.
Result<std::string> copy_to_free_name(const std::filesystem::path& source, std::string_view name,
                                      const std::string& wanted, std::vector<std::uint8_t>& buffer) {
    const int from = platform::op_open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return fail(copy_failed(name, errno));

    bool refused_by_guard = false;
    auto claimed = runtime::claim_unique_file(wanted, [&](const std::string& candidate) -> Result<void> {
        auto allowed = saving::check_path_length(candidate);
        refused_by_guard = !allowed;
        return allowed;
    });
    if (!claimed) {
        platform::op_close(from);
        if (refused_by_guard) return fail(claimed.error());
        return fail(copy_failed(name, claimed.error().kind));
    }

    int error = copy_contents(from, claimed->fd, buffer);
    platform::op_close(from);
    if (platform::op_close(claimed->fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        // Half a photo under a backup name would pass for a backup.
        platform::op_unlink(claimed->path.c_str());
        return fail(copy_failed(name, error));
    }
    return std::move(claimed->path);
}

// Keeps the copies made in both histories. The file is changed by one
// read-modify-write of the store; one that cannot be loaded is left alone.
void record_copies(const std::vector<model::BackupRecord>& records) {
    if (records.empty()) return;
    auto saved = model::update_settings_file([&](model::AppSettings& settings) {
        append_backup_records(settings.vault.backup_history, records);
    });
    if (!saved) write_error_line("Vault backup history was not saved: " + saved.error().message);
    append_backup_history(records);
}

// `path` with ".", ".." and links resolved as far as it exists.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

// Whether `path` names `folder` or something inside it, component by
// component (a trailing separator on either counts for nothing).
bool is_same_or_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path p = resolved(path);
    const std::filesystem::path f = resolved(folder);
    auto at = p.begin();
    for (const auto& part : f) {
        if (part.empty()) continue;
        if (at == p.end() || *at != part) return false;
        ++at;
    }
    return true;
}

}  // namespace

Result<void> check_backup_folder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) {
        return fail("The backup folder must be a full path: \"" + detail::display_path(folder) + "\" is relative.");
    }
    if (const auto data = runtime::app_data_dir(); data && is_same_or_inside(folder, *data)) {
        return fail("The backup folder cannot be inside Pravolin's own data folder (" + detail::display_path(*data) +
                    "), where working files are deleted at every run. Choose another folder.");
    }
    return {};
}

Result<void> backup_staged_inputs(std::span<const std::filesystem::path> staged_files,
                                  const std::filesystem::path& backup_folder, model::VerificationMethod method) {
    if (staged_files.empty()) return {};
    // An empty path would put the copies wherever the process happens to
    // run; the system's answer for it is the honest one.
    if (backup_folder.empty()) return fail("Failed to create backup directory: " + util::system_error_text(ENOENT));
    if (auto created = platform::create_folder_chain(backup_folder); !created) {
        return fail("Failed to create backup directory: " + created.error().message);
    }

    std::vector<std::uint8_t> buffer(k_copy_buffer_bytes);
    std::vector<model::BackupRecord> records;
    Result<void> outcome;
    for (const auto& staged : staged_files) {
        const auto name = util::path_file_name(staged.native());
        if (!name) {
            outcome = fail("Invalid input file name");
            break;
        }
        const std::string wanted = util::lossy_utf8((backup_folder / std::string(*name)).native());
        auto copied = copy_to_free_name(staged, util::lossy_utf8(*name), wanted, buffer);
        if (!copied) {
            outcome = fail(copied.error());
            break;
        }
        records.push_back({.original_path = staged,
                           .backup_path = std::move(*copied),
                           .verified_at = to_system_time(vault_now()),
                           .method = method,
                           .success = true,
                           .error = std::nullopt});
    }
    record_copies(records);
    if (!outcome) return outcome;

    const util::json::Tree payload = {{"count", staged_files.size()}, {"path", detail::display_path(backup_folder)}};
    runtime::emit_event("auto_backup_completed", util::json::to_compact(payload));
    return {};
}

void backup_before_compression(const model::VaultConfig& vault) {
    if (!vault.vault_enabled || !vault.backup_path) return;
    // A folder set before it was refused, or written into the settings by
    // hand, would lose the copies all the same.
    Result<void> done = check_backup_folder(*vault.backup_path);
    if (done) {
        const std::vector<std::filesystem::path> staged = runtime::list_input_folder();
        done = backup_staged_inputs(staged, *vault.backup_path, vault.verification_method);
    }
    if (!done) write_error_line("Vault backup failed: " + done.error().message);
}

}  // namespace prv::vault
