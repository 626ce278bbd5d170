#include "saving/staged_export.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "platform/threads.h"
#include "runtime/file_helpers.h"
#include "saving/atomic_writer.h"
#include "saving/detail/opened_file.h"
#include "saving/manifest.h"
#include "saving/path_guard.h"
#include "saving/temp_ledger.h"
#include "util/path_rules.h"
#include "util/text.h"
#include "util/thread_pool.h"

namespace prv::saving {

namespace {

using model::SaveErrorKind;

constexpr const char* k_unsafe_subfolder = "Source-relative output folder was not safe.";
constexpr const char* k_bad_staging_root = "Staging root must be a local, non-linked directory.";
constexpr const char* k_not_regular = "Staged output must be a regular, non-linked file.";
constexpr const char* k_outside = "Staged output is outside the staging directory.";
constexpr const char* k_changed = "Staged output changed or became linked while being opened.";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool strip_flag(const std::optional<bool>& given) {
    if (given) return *given;
    auto settings = model::load_settings_file();
    if (!settings || !settings->strip_exif) return true;
    return *settings->strip_exif;
}

// Which failures of a photo still get a manifest entry.
enum class Stage { before_staging, staging };

struct PhotoFailure {
    model::SaveError error;
    Stage stage = Stage::staging;
};

struct SavedCopy {
    model::SaveResult result;
    std::string digest;
};

tl::unexpected<PhotoFailure> photo_fails(model::SaveError error, Stage stage = Stage::staging) {
    return tl::unexpected<PhotoFailure>(PhotoFailure{std::move(error), stage});
}
tl::unexpected<PhotoFailure> photo_fails(SaveErrorKind kind, std::string message, Stage stage = Stage::staging) {
    return photo_fails(model::SaveError{kind, std::move(message)}, stage);
}

tl::expected<std::string, PhotoFailure> output_folder(const StagedExport& job, const std::string& compressed) {
    std::string folder = job.destination;
    if (job.relative_path_map.empty()) return folder;
    const auto entry = job.relative_path_map.find(compressed);
    if (entry == job.relative_path_map.end()) return folder;
    const auto components = safe_relative_components(entry->second);
    if (!components) return photo_fails(SaveErrorKind::path_too_long, k_unsafe_subfolder, Stage::before_staging);
    for (const std::string& component : *components) folder = util::path_join(folder, component);
    if (auto fits = check_path_length(folder); !fits) {
        return photo_fails(SaveErrorKind::path_too_long, fits.error().message, Stage::before_staging);
    }
    return folder;
}

bool is_plain_local_folder(const std::string& path, const struct stat& info) {
    return S_ISDIR(info.st_mode) && !runtime::has_linked_component(path);
}

// Items 2 to 5: the staged output's bytes, read through a handle that was
// checked after it was opened.
tl::expected<std::vector<std::uint8_t>, PhotoFailure> read_staged_output(const StagedExport& job,
                                                                        const std::string& staged) {
    if (auto refused = unusable_path_error(staged, SaveErrorKind::staging_refused, "The staged output's path")) {
        return photo_fails(*refused);
    }
    const std::string root_path = job.staging_folder.native();
    struct stat info {};
    if (platform::op_lstat(root_path.c_str(), &info) != 0) {
        return photo_fails(classify_source_error("inspect staging directory", errno));
    }
    if (!is_plain_local_folder(root_path, info)) return photo_fails(SaveErrorKind::staging_refused, k_bad_staging_root);
    const auto root = detail::canonical_path(root_path);
    if (!root) return photo_fails(classify_source_error("canonicalize staging directory", root.error()));

    if (platform::op_lstat(staged.c_str(), &info) != 0) {
        return photo_fails(classify_source_error("inspect staged output", errno));
    }
    // Anything but a plain file (a link, a folder, a FIFO, a device) is
    // refused here, before an open could wait on it or follow it.
    if (!S_ISREG(info.st_mode) || runtime::has_linked_component(staged)) {
        return photo_fails(SaveErrorKind::staging_refused, k_not_regular);
    }
    const auto canonical = detail::canonical_path(staged);
    if (!canonical) return photo_fails(classify_source_error("canonicalize staged output", canonical.error()));
    if (!detail::strictly_inside(*canonical, *root)) return photo_fails(SaveErrorKind::staging_refused, k_outside);

    if (detail::before_open_hook()) detail::before_open_hook()(staged);
    // Closed when the photo is done, whatever happened.
    const detail::Descriptor opened(platform::op_open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    if (opened.get() < 0) {
        // The name passed the checks as a plain file: a link there now was
        // swapped in since, which is a staging refusal, not a system fault.
        if (errno == ELOOP) return photo_fails(SaveErrorKind::staging_refused, k_changed);
        return photo_fails(classify_source_error("open staged output", errno));
    }
    struct stat held {};
    if (::fstat(opened.get(), &held) != 0) return photo_fails(classify_source_error("inspect opened staged output", errno));
    const auto again = detail::canonical_path(staged);
    if (!again) return photo_fails(classify_source_error("revalidate staged output", again.error()));
    const auto where = detail::descriptor_path(opened.get());
    // The handle must be the very file that passed the checks: a plain file,
    // still at the same place inside the staging folder, reached by no link.
    if (!S_ISREG(held.st_mode) || *again != *canonical || !detail::strictly_inside(*again, *root) ||
        runtime::has_linked_component(staged) || !where || *where != *canonical) {
        return photo_fails(SaveErrorKind::staging_refused, k_changed);
    }
    auto bytes = platform::read_open_file_at_most(opened.get(), std::numeric_limits<std::uint64_t>::max());
    if (!bytes) return photo_fails(classify_source_error("read staged output", bytes.error()));
    return std::move(*bytes);
}

// One photo of the export on its way: its bytes, read and checked, and its
// target, then its write through the three steps of the writer.
struct PhotoCopy {
    std::vector<std::uint8_t> bytes;
    std::string target;
    model::OutputFormat format = model::OutputFormat::jpeg;
    std::optional<PreparedWrite> prepared;
    std::optional<PersistedWrite> persisted;
    tl::expected<SavedCopy, PhotoFailure> saved = photo_fails(SaveErrorKind::unknown, "not saved");

    bool resolved() const { return !target.empty(); }
};

// Items 7 and 8 for a photo whose folder is known: the target, or why not.
Saved<std::string> target_in(const StagedExport& job, const std::string& staged, const std::string& folder) {
    const auto name = util::path_file_name(staged);
    if (!name) return refuse(SaveErrorKind::path_too_long, "bad staged filename: " + util::lossy_utf8(staged));
    return resolve_requested_name(util::path_join(folder, *name), staged, job.rename_map);
}

// Where a photo will be written, told from the request alone (nothing is
// read), so that its temporary file's name can be recorded ahead; empty when
// it will fail before it is written.
std::string planned_target(const StagedExport& job, const std::string& staged) {
    auto folder = output_folder(job, staged);
    if (!folder) return {};
    auto target = target_in(job, staged, *folder);
    return target ? std::move(*target) : std::string();
}

// Items 1 to 8, in their order: the staged bytes and where they go.
void resolve_one(const StagedExport& job, const model::CompressionResult& result, PhotoCopy& copy) {
    const std::string& staged = result.compressedPath;
    const auto fail = [&](PhotoFailure failure) { copy.saved = tl::unexpected<PhotoFailure>(std::move(failure)); };
    auto folder = output_folder(job, staged);
    if (!folder) return fail(folder.error());
    auto bytes = read_staged_output(job, staged);
    if (!bytes) return fail(bytes.error());
    copy.bytes = std::move(*bytes);
    auto format = output_format_from_path(staged);
    if (!format) return fail({format.error()});
    auto target = target_in(job, staged, *folder);
    if (!target) return fail({target.error()});
    copy.format = *format;
    copy.target = std::move(*target);
}

void prepare_one(PhotoCopy& copy, std::optional<ReservedTemp> reserved) {
    if (!copy.resolved()) return;  // an unused reservation closes as it goes
    auto prepared = prepare_atomic_write(copy.target, copy.format, copy.bytes, std::move(reserved));
    if (!prepared) {
        copy.saved = photo_fails(prepared.error());
        return;
    }
    copy.prepared.emplace(std::move(*prepared));
}

void persist_one(PhotoCopy& copy) {
    if (!copy.prepared) return;
    auto persisted = persist_prepared_write(std::move(*copy.prepared));
    copy.prepared.reset();
    copy.bytes = {};
    if (!persisted) {
        copy.saved = photo_fails(persisted.error());
        return;
    }
    copy.persisted.emplace(std::move(*persisted));
}

void verify_one(PhotoCopy& copy) {
    if (!copy.persisted) return;
    auto verified = verify_persisted_write(std::move(*copy.persisted));
    copy.persisted.reset();
    if (!verified) {
        copy.saved = photo_fails(verified.error());
        return;
    }
    copy.saved = SavedCopy{to_save_result(*verified), std::move(verified->sha256)};
}

// Photos handled together: their flushes and read-backs overlap, which is
// most of what a batch export costs.
std::mutex g_limit_mutex;
std::optional<InFlightLimit> g_limit_for_testing;  // guarded by g_limit_mutex

// Photos whose temporary files are recorded with one flush of the ledger
// (only the window's are ever created at once).
constexpr std::size_t k_recorded_together = 256;

InFlightLimit in_flight_limit() {
    std::lock_guard lock(g_limit_mutex);
    return g_limit_for_testing.value_or(InFlightLimit{});
}

std::uint64_t staged_size(const std::string& path) {
    struct stat info {};
    if (platform::op_lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// Runs work(0) .. work(count - 1) side by side on a few threads of this job
// (they inherit its lowered priority), or on this thread alone when no
// thread can be started.
void side_by_side(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
    std::unique_ptr<util::ThreadPool> pool;
    if (count > 1 && threads > 1) {
        auto made = util::ThreadPool::create({.threads = std::min(count, threads),
                                              .thread_name = [](std::size_t i) { return "prv-export-" + std::to_string(i); }});
        if (made) pool = std::move(*made);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!pool || !pool->submit([&work, i] { work(i); })) work(i);
    }
    if (pool) pool->shutdown();
}

// Item 10 and 11: the photo's outcome, and its manifest entry when it got
// past its folder.
model::SaveOutcome outcome_of(const model::CompressionResult& result, PhotoCopy& copy, bool strip,
                              std::vector<model::ManifestEntry>& entries) {
    const std::string source_digest = result.originalSha256.empty() ? "unspecified" : result.originalSha256;
    model::SaveOutcome outcome;
    outcome.compressedPath = result.compressedPath;
    auto& saved = copy.saved;
    if (saved) {
        entries.push_back(manifest_success_entry(result, source_digest, saved->digest, strip));
        outcome.saveResult = std::move(saved->result);
    } else {
        if (saved.error().stage == Stage::staging) entries.push_back(manifest_failed_entry(result, source_digest, strip));
        outcome.saveError = std::move(saved.error().error);
    }
    return outcome;
}

void write_manifest(const std::vector<model::ManifestEntry>& entries, const std::filesystem::path& folder) {
    if (auto made = platform::create_folder_chain(folder.native()); !made) {
        std::fprintf(stderr,
                     "[pravolin] batch manifest directory creation failed (informational only; output files "
                     "unaffected): %s\n",
                     made.error().message.c_str());
        return;
    }
    if (auto written = write_batch_manifest(entries, folder); !written) {
        std::fprintf(stderr,
                     "[pravolin] batch manifest write failed (informational only; output files unaffected): %s\n",
                     written.error().message.c_str());
    }
}

}  // namespace

std::optional<std::vector<std::string>> safe_relative_components(std::string_view value) {
    if (!util::can_name_a_path(value)) return std::nullopt;
    if (value.size() >= 2 && is_ascii_letter(value[0]) && value[1] == ':') return std::nullopt;
    if (!value.empty() && (value.front() == '\\' || value.front() == '/')) return std::nullopt;
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= value.size()) {
        const std::size_t end = value.find_first_of("\\/", start);
        const std::string_view part = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") components.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return components;
}

Saved<model::ExportReport> commit_staged_outputs(const StagedExport& job) {
    // What an earlier export killed half-way left in a user's folder goes
    // first.
    sweep_recorded_temp_files();
    if (auto refused = unusable_path_error(job.destination, SaveErrorKind::path_too_long, "The destination path")) {
        return refuse(*refused);
    }
    if (auto fits = check_path_length(job.destination); !fits) {
        return refuse(SaveErrorKind::path_too_long, fits.error().message);
    }
    const bool strip = strip_flag(job.strip_exif);

    model::ExportReport report;
    std::vector<model::ManifestEntry> entries;
    const InFlightLimit limit = in_flight_limit();
    for (std::size_t chunk = 0; chunk < job.results.size(); chunk += k_recorded_together) {
        const std::size_t chunk_end = std::min(job.results.size(), chunk + k_recorded_together);
        // The chunk's temporary files are recorded with one flush before any
        // of them is created, and its moves are made durable once, at its
        // end: a flush per photo of the ledger and of the destination folder
        // would cost as much again as the photos' own.
        std::vector<std::string> targets;
        for (std::size_t i = chunk; i < chunk_end; ++i) targets.push_back(planned_target(job, job.results[i].compressedPath));
        auto reserved = reserve_temp_files(targets);
        DurableMoves moves;
        std::size_t first = chunk;
        while (first < chunk_end) {
            // The window ends before the photo that would take it over its
            // byte budget (a window holds at least one photo, whatever its
            // size).
            std::size_t last = first + 1;
            std::uint64_t held = staged_size(job.results[first].compressedPath);
            while (last < chunk_end && last - first < limit.photos) {
                held += staged_size(job.results[last].compressedPath);
                if (held > limit.bytes) break;
                ++last;
            }
            std::vector<PhotoCopy> copies(last - first);
            side_by_side(copies.size(), limit.threads, [&](std::size_t i) {
                resolve_one(job, job.results[first + i], copies[i]);
                prepare_one(copies[i], std::move(reserved[first - chunk + i]));
            });
            // Moved into place in request order, so that numbered names
            // follow the order of the results.
            for (PhotoCopy& copy : copies) {
                persist_one(copy);
                if (copy.persisted) moves.add(*copy.persisted);
            }
            side_by_side(copies.size(), limit.threads, [&](std::size_t i) { verify_one(copies[i]); });
            for (std::size_t i = first; i < last; ++i) {
                report.outcomes.push_back(outcome_of(job.results[i], copies[i - first], strip, entries));
            }
            first = last;
        }
        moves.settle();
    }
    if (job.manifest_folder && !entries.empty()) write_manifest(entries, *job.manifest_folder);
    return report;
}

void set_in_flight_limit_for_testing(std::optional<InFlightLimit> limit) {
    std::lock_guard lock(g_limit_mutex);
    g_limit_for_testing = limit;
}

Saved<model::ExportReport> export_job(const StagedExport& job) {
    platform::set_current_thread_below_normal_priority();
    return commit_staged_outputs(job);
}

}  // namespace prv::saving
