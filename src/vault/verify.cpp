/*
 * Checks the photos in the input folder against their copies in the backup folder and answers with
 * a JSON summary. For a staged file, the backup history decides which copy stands for it, and the
 * pair is then compared by size, digest or bytes. A failed check becomes one line in the error
 * list and the loop goes on to the next file. The switch, folder and method come from the settings
 * file, while the history comes from the in-memory vault state.
 */
#include "vault/verify.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "util/json.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "vault/detail/vault_json.h"
#include "vault/vault_state.h"

namespace prv::vault {

namespace {

constexpr std::size_t k_compare_chunk_bytes = 1 << 16;

tl::unexpected<Error> io_error(std::string text) { return fail(BackupErrorKind::io, "I/O error: " + text); }
tl::unexpected<Error> io_error(int error_number) { return io_error(util::system_error_text(error_number)); }

// Fills `buffer` as far as the file goes; answers the bytes read, or -errno.
ssize_t read_chunk(int fd, std::span<std::uint8_t> buffer) {
    // One read may deliver less than was asked for, so reading goes on until the buffer is full or
    // the file ends. same_bytes depends on this: a short count then means the end of the file, not
    // a slow read.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = platform::op_read(fd, buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            // A signal interrupted the call before any data came; the same read is tried again.
            if (errno == EINTR) continue;
            return -errno;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(filled);
}

// Whether the two files hold the same bytes, compared a chunk at a time so
// that two large photos never sit in memory whole.
Result<bool> same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    const int fa = platform::op_open(a.c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0) return io_error(errno);
    const int fb = platform::op_open(b.c_str(), O_RDONLY | O_CLOEXEC);
    if (fb < 0) {
        // Saved first, because closing the other file may overwrite errno.
        const int error = errno;
        platform::op_close(fa);
        return io_error(error);
    }
    std::vector<std::uint8_t> left(k_compare_chunk_bytes);
    std::vector<std::uint8_t> right(k_compare_chunk_bytes);
    Result<bool> same = true;
    for (;;) {
        const ssize_t na = read_chunk(fa, left);
        // After a failed first read the second is skipped, and its 0 leaves the first error as the
        // one reported.
        const ssize_t nb = na < 0 ? 0 : read_chunk(fb, right);
        if (na < 0 || nb < 0) {
            same = io_error(static_cast<int>(-(na < 0 ? na : nb)));
            break;
        }
        // The counts are compared first, so memcmp looks only at bytes that both reads filled.
        // With files of 65,546 and 65,536 bytes, the first round matches and the second finds 10
        // against 0, which settles it.
        if (na != nb || std::memcmp(left.data(), right.data(), static_cast<std::size_t>(na)) != 0) {
            same = false;
            break;
        }
        // Both files ended together without a difference. Two empty files get here in the first
        // round and count as the same.
        if (na == 0) break;
    }
    platform::op_close(fa);
    platform::op_close(fb);
    return same;
}

Result<std::string> digest(const std::filesystem::path& path) {
    auto hex = runtime::sha256_file_hex(path);
    // The helper's text already reads "I/O error: ..."; only the kind is ours.
    if (!hex) return fail(BackupErrorKind::io, hex.error().message);
    return hex;
}

// True only for a copy directly inside the folder: for /b, /b/x.jpg matches and /b/old/x.jpg does
// not. The comparison works on the path text alone, so symbolic links are not resolved.
bool same_folder_entry(const std::filesystem::path& copy, const std::filesystem::path& folder) {
    return (folder / copy.filename()).lexically_normal() == copy.lexically_normal();
}

std::string no_input_answer() {
    return util::json::to_compact({{"success", true},
                                   {"total", 0},
                                   {"verified", 0},
                                   {"failed", 0},
                                   {"message", "No input files to verify"}});
}

}  // namespace

Result<std::filesystem::path> expected_backup_copy(const std::filesystem::path& original,
                                                   const std::filesystem::path& backup_folder,
                                                   std::span<const model::BackupRecord> history) {
    const auto name = util::path_file_name(original.native());
    if (!name) return io_error("Invalid original path");
    // A photo staged again under a name already in the vault was copied to
    // a numbered name: the newest copy is the one that stands for it.
    const auto newest = std::find_if(history.rbegin(), history.rend(), [&](const model::BackupRecord& record) {
        return record.success && record.original_path == original && same_folder_entry(record.backup_path, backup_folder);
    });
    if (newest != history.rend()) return newest->backup_path;
    // Nothing checks here that this file exists; verify_backup_copy reports it when it does not.
    return backup_folder / std::string(*name);
}

Result<void> verify_backup_copy(const std::filesystem::path& original, const std::filesystem::path& copy,
                                model::VerificationMethod method) {
    struct stat copy_info {};
    // This comes before the choice of method, so a missing copy has its own error kind whichever
    // method is set. A staged file that cannot be read is an I/O error instead.
    if (platform::op_stat(copy.c_str(), &copy_info) != 0) {
        return fail(BackupErrorKind::file_missing, "Backup file missing: " + detail::display_path(copy));
    }
    switch (method) {
        // Reads metadata only, so it is quick on large photos, but two files of equal length pass
        // whatever their bytes are.
        case model::VerificationMethod::size: {
            struct stat original_info {};
            if (platform::op_stat(original.c_str(), &original_info) != 0) return io_error(errno);
            if (original_info.st_size != copy_info.st_size) {
                return fail(BackupErrorKind::size_mismatch,
                            "Backup size mismatch. Expected: " + std::to_string(original_info.st_size) +
                                " bytes, Actual: " + std::to_string(copy_info.st_size) + " bytes");
            }
            return {};
        }
        case model::VerificationMethod::checksum: {
            // Both digests are computed afresh from the files on disk, so each file is read to its
            // end.
            auto expected = digest(original);
            if (!expected) return fail(expected.error());
            auto actual = digest(copy);
            if (!actual) return fail(actual.error());
            if (*expected != *actual) {
                return fail(BackupErrorKind::checksum_mismatch,
                            "Backup checksum mismatch. Expected: " + *expected + ", Actual: " + *actual);
            }
            return {};
        }
        case model::VerificationMethod::full: {
            auto same = same_bytes(original, copy);
            if (!same) return fail(same.error());
            if (!*same) return fail(BackupErrorKind::corrupted, "Backup file corrupted - byte-by-byte comparison failed");
            return {};
        }
    }
    return {};
}

Result<std::string> verify_vault_now() {
    auto settings = model::load_settings_file();
    // A failed load is not reported as such; the default configuration goes through the same
    // checks below.
    const model::VaultConfig vault = settings ? std::move(settings->vault) : model::VaultConfig{};
    if (!vault.vault_enabled) return fail("Vault is not enabled");
    if (!vault.backup_path) return fail("Backup path not set");
    struct stat folder_info {};
    if (platform::op_stat(vault.backup_path->c_str(), &folder_info) != 0) return fail("Backup path does not exist");

    const std::vector<std::filesystem::path> staged = runtime::list_input_folder();
    if (staged.empty()) return no_input_answer();

    // One copy serves the whole run, so the vault lock is free while files are read. Records added
    // during the run are not seen.
    const model::VaultConfig known = get_vault_config();
    std::uint64_t verified = 0;
    util::json::Tree errors = util::json::Tree::array();
    for (const auto& original : staged) {
        auto copy = expected_backup_copy(original, *vault.backup_path, known.backup_history);
        // A failed lookup takes the same route as a failed check, so it costs one error line and
        // not the whole run.
        Result<void> checked = copy ? verify_backup_copy(original, *copy, vault.verification_method)
                                    : Result<void>(fail(copy.error()));
        if (checked) {
            ++verified;
            continue;
        }
        const auto name = util::path_file_name(original.native());
        // A file name may hold any bytes, but JSON text must be valid UTF-8.
        errors.push_back(util::lossy_utf8(name ? *name : std::string_view()) + ": " + checked.error().message);
    }
    // Set even when some copies failed: it marks that a run was finished, not that it succeeded.
    set_last_verified(to_system_time(vault_now()));

    // Taken before `errors` is moved into the answer. Each file is either counted as verified or
    // adds one error, so 5 staged files with 2 errors give 3 verified and success false.
    const std::uint64_t failed = errors.size();
    return util::json::to_compact({{"success", failed == 0},
                                   {"total", staged.size()},
                                   {"verified", verified},
                                   {"failed", failed},
                                   {"errors", std::move(errors)}});
}

}  // namespace prv::vault
