#include "saving/atomic_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "saving/detail/own_file.h"
#include "saving/detail/temp_record.h"
#include "saving/path_guard.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "util/uuid.h"

namespace prv::saving {

namespace {

using model::SaveErrorKind;

// The shortened path must stay below this many UTF-8 bytes.
constexpr std::size_t k_shortened_path_limit = 229;

std::function<void(const std::string&)>& after_persist_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Removes the last whole character of valid UTF-8 text.
void pop_character(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

Saved<std::string> shortened_target(const std::string& target) {
    const auto parent = util::path_parent(target);
    if (!parent) return refuse(SaveErrorKind::path_too_long, "destination path has no parent directory");
    const auto stem_view = util::path_file_stem(target);
    if (!stem_view || !util::is_valid_utf8(*stem_view)) {
        return refuse(SaveErrorKind::path_too_long, "destination filename is invalid");
    }
    std::string stem(*stem_view);
    std::string extension;
    if (const auto ext = util::path_extension(target); ext && !ext->empty() && util::is_valid_utf8(*ext)) {
        extension = std::string(*ext);
    }
    // The same requested path always gets the same suffix.
    const std::string suffix = "~" + runtime::sha256_bytes_hex(util::lossy_utf8(target)).substr(0, 8);
    for (;;) {
        std::string name = stem + suffix;
        if (!extension.empty()) name += "." + extension;
        std::string candidate = util::path_join(*parent, name);
        if (candidate.size() < k_shortened_path_limit) return candidate;
        if (stem.empty()) {
            return refuse(SaveErrorKind::path_too_long,
                          "The destination folder path is too long even after shortening the filename.");
        }
        pop_character(stem);
    }
}

bool same_path(const std::string& a, const std::string& b) { return std::filesystem::path(a) == std::filesystem::path(b); }

// Whether a failed no-overwrite move means the file system offers neither
// renameat2 flags nor hard links, so the move must be done as a copy.
bool move_unsupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// The last resort of a file system without an atomic no-overwrite move: the
// target is created new (so nothing is ever replaced) and filled from the
// bytes already checked; a failed fill removes the partial target. Answers
// 0 or the errno (EEXIST when the name is taken); `made` becomes the new
// file's identity.
int copy_into_new_file(const std::string& target, std::span<const std::uint8_t> bytes, platform::FileIdentity& made) {
    const int fd = platform::op_open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return errno;
    int error = 0;
    struct stat info {};
    if (::fstat(fd, &info) == 0) made = platform::identity_of(info);
    if (auto written = platform::write_all(fd, bytes); !written) {
        error = written.error().kind;
    } else if (platform::op_fsync(fd) != 0) {
        error = errno;
    }
    if (platform::op_close(fd) != 0 && error == 0) error = errno;
    if (error != 0) platform::op_unlink(target.c_str());
    return error;
}

struct RecordedTempFile {
    std::string path;
    int fd = -1;
    detail::TempRecord record;
};

std::string draw_temp_path(const std::string& folder) {
    return util::path_join(folder, ".pravolin_" + util::random_alphanumeric(6) + ".tmp");
}

// A new ".pravolin_XXXXXX.tmp" in `folder`, never an existing file: the
// reserved name when it lies there, else names drawn and each recorded in
// the ledger of temporary files before it is tried. Errors read as the
// temporary-file facility's: the system text and " at path " with the path;
// "too many temporary files exist" when no free name is found.
Result<RecordedTempFile> create_recorded_temp_file(const std::string& folder, std::optional<ReservedTemp> reserved) {
    // 62^6 names: a clash is rare, and the bound only stops a folder that
    // answers "exists" to everything (each try costs a flushed record).
    constexpr int k_attempts = 100;
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        RecordedTempFile temp;
        if (reserved && util::path_parent(reserved->path) == std::string_view(folder)) {
            temp.path = std::move(reserved->path);
            temp.record = std::move(reserved->record);
        } else {
            temp.path = draw_temp_path(folder);
            temp.record = detail::TempRecord::before_creating(temp.path);
        }
        // A reservation for another folder names nothing that was created.
        reserved.reset();
        temp.fd = platform::op_open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (temp.fd >= 0) return temp;
        const int error = errno;
        temp.record.done();
        if (error != EEXIST) return fail(Error(platform::at_path(util::system_error_text(error), temp.path), error));
    }
    return fail(Error(platform::at_path("too many temporary files exist", folder), EEXIST));
}

}  // namespace

bool carries_format_signature(model::OutputFormat format, std::span<const std::uint8_t> b) {
    if (b.empty()) return false;
    switch (format) {
        case model::OutputFormat::jpeg:
            return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8 && b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
        case model::OutputFormat::png: {
            static constexpr std::uint8_t k_signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
            return b.size() >= 8 && std::equal(k_signature, k_signature + 8, b.begin());
        }
        case model::OutputFormat::webp:
            return b.size() >= 12 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' && b[8] == 'W' &&
                   b[9] == 'E' && b[10] == 'B' && b[11] == 'P';
    }
    return false;
}

void set_after_persist_hook_for_testing(std::function<void(const std::string&)> hook) {
    after_persist_hook() = std::move(hook);
}

PreparedWrite::PreparedWrite(PreparedWrite&& other) noexcept
    : m_requested(std::move(other.m_requested)),
      m_target(std::move(other.m_target)),
      m_temp_path(std::move(other.m_temp_path)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_bytes(other.m_bytes),
      m_digest(std::move(other.m_digest)),
      m_identity(other.m_identity),
      m_record(std::move(other.m_record)) {}

PreparedWrite& PreparedWrite::operator=(PreparedWrite&& other) noexcept {
    if (this != &other) {
        discard();
        m_requested = std::move(other.m_requested);
        m_target = std::move(other.m_target);
        m_temp_path = std::move(other.m_temp_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_bytes = other.m_bytes;
        m_digest = std::move(other.m_digest);
        m_identity = other.m_identity;
        m_record = std::move(other.m_record);
    }
    return *this;
}

PreparedWrite::~PreparedWrite() { discard(); }

void PreparedWrite::discard() {
    if (m_fd < 0) return;
    platform::op_close(std::exchange(m_fd, -1));
    // A temporary file that could not be removed stays recorded, for the
    // sweep after this process ends.
    if (platform::op_unlink(m_temp_path.c_str()) == 0 || errno == ENOENT) {
        detail::sync_folder(std::string(util::path_parent(m_temp_path).value_or("")));
        m_record.done();
    }
}

std::vector<std::optional<ReservedTemp>> reserve_temp_files(const std::vector<std::string>& targets) {
    std::vector<std::optional<ReservedTemp>> reserved(targets.size());
    std::vector<std::string> paths;
    std::vector<std::size_t> owners;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (!util::can_name_a_path(targets[i])) continue;
        auto target = check_path_length(targets[i]) ? Saved<std::string>(targets[i]) : shortened_target(targets[i]);
        if (!target) continue;
        const auto folder = util::path_parent(*target);
        if (!folder) continue;
        paths.push_back(draw_temp_path(std::string(*folder)));
        owners.push_back(i);
    }
    auto records = detail::TempRecord::before_creating_all(paths);
    for (std::size_t k = 0; k < owners.size(); ++k) {
        reserved[owners[k]] = ReservedTemp{std::move(paths[k]), std::move(records[k])};
    }
    return reserved;
}

Saved<PreparedWrite> prepare_atomic_write(std::string_view target_in, model::OutputFormat format,
                                          std::span<const std::uint8_t> bytes, std::optional<ReservedTemp> reserved) {
    if (auto refused = unusable_path_error(target_in, SaveErrorKind::path_too_long, "The destination path")) {
        return refuse(*refused);
    }
    PreparedWrite prepared;
    prepared.m_requested = std::string(target_in);
    std::string target(target_in);

    if (!check_path_length(target)) {
        auto shortened = shortened_target(target);
        if (!shortened) return refuse(shortened.error());
        target = std::move(*shortened);
    }

    struct stat info {};
    if (platform::op_stat(target.c_str(), &info) == 0) {
        if (platform::op_lstat(target.c_str(), &info) != 0) {
            return refuse(classify_destination_error("symlink_metadata at target", errno));
        }
        if (S_ISLNK(info.st_mode)) {
            return refuse(SaveErrorKind::symlink_refused,
                          "Refusing to overwrite symlink at target: " + util::lossy_utf8(target));
        }
    }

    const auto parent = util::path_parent(target);
    if (!parent) return refuse(SaveErrorKind::path_too_long, "destination path has no parent directory");
    const std::string folder(*parent);
    if (auto made = platform::create_folder_chain(folder); !made) {
        return refuse(classify_destination_error("create destination directory", made.error()));
    }

    auto temp = create_recorded_temp_file(folder, std::move(reserved));
    if (!temp) return refuse(classify_destination_error("create tempfile", temp.error()));
    // From here on the prepared write owns the temporary file: every refusal
    // below removes it as the object goes.
    prepared.m_fd = temp->fd;
    prepared.m_temp_path = temp->path;
    prepared.m_record = std::move(temp->record);
    prepared.m_target = std::move(target);
    prepared.m_bytes = bytes;
    // Which file is ours, should its name have to be removed later (by this
    // write, or by the sweep after a crash).
    if (struct stat info {}; ::fstat(temp->fd, &info) == 0) {
        prepared.m_identity = platform::identity_of(info);
        if (struct stat folder_info {}; platform::op_stat(folder.c_str(), &folder_info) == 0) {
            prepared.m_record.created(prepared.m_identity, platform::identity_of(folder_info));
        }
    }

    if (auto written = platform::write_all(temp->fd, bytes); !written) {
        const Error& e = written.error();
        return refuse(classify_destination_error("write temp file", Error(platform::at_path(e.message, temp->path), e.kind)));
    }
    if (!carries_format_signature(format, bytes)) {
        return refuse(SaveErrorKind::integrity_failed, "atomic-write integrity check failed: " +
                                                           std::to_string(bytes.size()) + " bytes, format " +
                                                           std::string(model::display_name(format)));
    }
    if (platform::op_fsync(temp->fd) != 0) {
        return refuse(classify_destination_error("sync temp file", errno));
    }
    prepared.m_digest = runtime::sha256_bytes_hex(bytes);
    return prepared;
}

Saved<PersistedWrite> persist_prepared_write(PreparedWrite prepared) {
    std::string target = prepared.m_target;
    const std::span<const std::uint8_t> bytes = prepared.m_bytes;
    platform::FileIdentity identity = prepared.m_identity;
    for (;;) {
        int error = 0;
        if (platform::op_rename_noreplace(prepared.m_temp_path.c_str(), target.c_str()) != 0) {
            error = errno;
            if (move_unsupported(error)) {
                error = copy_into_new_file(target, bytes, identity);
                if (error == 0) platform::op_unlink(prepared.m_temp_path.c_str());
            }
        }
        if (error == 0) break;
        if (error == EEXIST) {
            std::string next = runtime::unique_path_in_folder(target);
            // A dangling link holds a name that still looks free: trying it
            // again would never end.
            if (next != target) {
                if (auto fits = check_path_length(next); !fits) {
                    return refuse(SaveErrorKind::path_too_long, fits.error().message);
                }
                target = std::move(next);
                continue;
            }
        }
        return refuse(classify_destination_error("persist_noclobber", error));
    }
    // The temporary name is gone now; only the descriptor is left to close.
    platform::op_close(std::exchange(prepared.m_fd, -1));

    PersistedWrite persisted;
    persisted.outcome.requested_path = util::lossy_utf8(prepared.m_requested);
    persisted.outcome.final_path = util::lossy_utf8(target);
    persisted.outcome.renamed = !same_path(target, prepared.m_requested);
    persisted.expected_digest = std::move(prepared.m_digest);
    persisted.identity = identity;
    persisted.record = std::move(prepared.m_record);
    if (after_persist_hook()) after_persist_hook()(target);
    persisted.final_path = std::move(target);
    return persisted;
}

void DurableMoves::add(PersistedWrite& write) {
    if (!write.record.is_open()) return;
    m_folders.insert(std::string(util::path_parent(write.final_path).value_or("")));
    m_records.push_back(std::move(write.record));
}

void DurableMoves::settle() {
    // The entries close only once the moves they record can no longer be
    // undone by a power cut: otherwise a closed entry could outlive a
    // temporary name that comes back.
    for (const std::string& folder : m_folders) detail::sync_folder(folder);
    for (detail::TempRecord& record : m_records) record.done();
    m_folders.clear();
    m_records.clear();
}

Saved<AtomicWriteOutcome> verify_persisted_write(PersistedWrite persisted) {
    {
        DurableMoves move;
        move.add(persisted);
    }
    AtomicWriteOutcome outcome = std::move(persisted.outcome);
    auto digest = runtime::sha256_file_hex(persisted.final_path);
    if (!digest) {
        outcome.verification_warning = "The saved file could not be verified: " + digest.error().message;
        return outcome;
    }
    if (*digest != persisted.expected_digest) {
        // Only the file this call wrote is removed: another program may have
        // put its own file under the name since.
        if (detail::remove_own_file(persisted.final_path, persisted.identity) == detail::Removal::not_ours) {
            return refuse(SaveErrorKind::integrity_failed,
                          "The saved file did not read back as written (SHA-256 mismatch); another file has taken "
                          "its name since and was left as it is.");
        }
        return refuse(SaveErrorKind::integrity_failed,
                      "The saved file did not read back as written (SHA-256 mismatch), so it was removed.");
    }
    outcome.sha256 = std::move(*digest);
    return outcome;
}

Saved<AtomicWriteOutcome> write_atomic_noclobber(std::string_view target, model::OutputFormat format,
                                                 std::span<const std::uint8_t> bytes) {
    auto prepared = prepare_atomic_write(target, format, bytes);
    if (!prepared) return refuse(prepared.error());
    auto persisted = persist_prepared_write(std::move(*prepared));
    if (!persisted) return refuse(persisted.error());
    return verify_persisted_write(std::move(*persisted));
}

}  // namespace prv::saving
