#pragma once
// The one writer through which every compressed photo reaches a user's
// folder. It never replaces or changes an existing file: the bytes go into a
// new temporary file ".pravolin_XXXXXX.tmp" beside the target (recorded in
// the ledger of temporary files before it is created, so that a crash leaves
// nothing that the next start does not remove; saving/temp_ledger.h), are
// checked against the declared format's signature and flushed to the
// device, and the
// file is then moved to the target name with a move that fails when the name
// is taken (the next free numbered name is tried instead). It refuses a
// symbolic link at the target, shortens a file name whose whole path is too
// long, and reads the saved file back to check its SHA-256 against the bytes
// written.
// Thread safety: re-entrant and lock-free; writers in several threads or
// processes never lose a file to each other (the loser of a name race is
// renumbered).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/compression.h"
#include "platform/file_ops.h"
#include "saving/detail/temp_record.h"
#include "saving/save_errors.h"

namespace prv::saving {

struct AtomicWriteOutcome {
    // The target as the caller passed it, as text (bytes that are not UTF-8
    // become U+FFFD).
    std::string requested_path;
    // The file actually created, as text.
    std::string final_path;
    // Present only when reading the saved file back failed.
    std::optional<std::string> verification_warning;
    // The final path differs from the requested one (shortened or numbered).
    bool renamed = false;
    // SHA-256 of the saved file (64 lower-case hex digits); empty when the
    // read-back failed.
    std::string sha256;
};

// Writes `bytes` as a new file at `target` (folder and name), in this order
// (a target holding a NUL is refused first: path_too_long, "The destination
// path holds a NUL character, which no path can hold."):
// 1. A target over 240 UTF-16 units gets a shortened name: stem, "~", the
//    first 8 hex digits of the SHA-256 of the target's text, then the
//    extension, the stem cut one character at a time until the path is
//    shorter than 229 bytes (path_too_long: "destination path has no parent
//    directory", "destination filename is invalid", "The destination folder
//    path is too long even after shortening the filename.").
// 2. A symbolic link at the target that leads somewhere is refused
//    (symlink_refused, "Refusing to overwrite symlink at target: <path>").
// 3. The target's folder is created with its missing parents.
// 4-7. Temporary file created new, written, signature check (integrity_failed
//    "atomic-write integrity check failed: N bytes, format Jpeg|Png|Webp"),
//    flushed.
// 8. Moved without overwriting; a taken name moves on to the next free
//    numbered name ("photo (1).jpg"), each checked by the length guard. When
//    the next free name is the one just tried (a dangling link holds it),
//    the move's own error ends the call.
// 9. The saved file is read back: a failed read leaves the save done, with
//    an empty digest and verification_warning "The saved file could not be
//    verified: <error>"; a digest that differs from the bytes written fails
//    with integrity_failed and removes the copy just created, but only while
//    its name still holds that very file (another file put there since
//    stays).
// Failed steps on the destination are classified by
// classify_destination_error with the labels "symlink_metadata at target",
// "create destination directory", "create tempfile", "write temp file",
// "sync temp file", "persist_noclobber". From step 4 on every failure
// removes the temporary file.
Saved<AtomicWriteOutcome> write_atomic_noclobber(std::string_view target, model::OutputFormat format,
                                                 std::span<const std::uint8_t> bytes);

// The same write in three steps, so that a batch can flush and check several
// files at once (the device then groups the flushes) and still move them into
// place one by one in its own order: prepare (steps 1 to 7, up to the flushed
// temporary file), persist (step 8, the move) and verify (step 9, the
// read-back). A prepared write that is dropped without being persisted
// removes its temporary file. The bytes given to prepare_atomic_write must
// stay alive until persist_prepared_write has answered.

// A temporary file's name drawn and recorded ahead of its write, so that a
// batch records the names of all its writes with one flush. One that goes
// unused closes its entry as it goes (nothing was created under it).
struct ReservedTemp {
    std::string path;
    detail::TempRecord record;

    ReservedTemp(std::string reserved_path, detail::TempRecord reserved_record)
        : path(std::move(reserved_path)), record(std::move(reserved_record)) {}
    ReservedTemp(ReservedTemp&&) = default;
    ReservedTemp& operator=(ReservedTemp&&) = default;
    ~ReservedTemp() { record.done(); }
};

// A file moved into place and not read back yet.
struct PersistedWrite {
    AtomicWriteOutcome outcome;  // without its digest
    std::string final_path;      // as the file system names it
    std::string expected_digest;
    platform::FileIdentity identity;  // of the file moved into place
    // The temporary file's entry in the ledger of temporary files, closed
    // once the move is durable.
    detail::TempRecord record;
};

class PreparedWrite {
public:
    PreparedWrite(PreparedWrite&& other) noexcept;
    PreparedWrite& operator=(PreparedWrite&& other) noexcept;
    PreparedWrite(const PreparedWrite&) = delete;
    PreparedWrite& operator=(const PreparedWrite&) = delete;
    ~PreparedWrite();

private:
    PreparedWrite() = default;
    void discard();
    friend Saved<PreparedWrite> prepare_atomic_write(std::string_view, model::OutputFormat,
                                                     std::span<const std::uint8_t>, std::optional<ReservedTemp>);
    friend Saved<PersistedWrite> persist_prepared_write(PreparedWrite prepared);

    std::string m_requested;  // the target as the caller gave it
    std::string m_target;     // after shortening
    std::string m_temp_path;
    int m_fd = -1;
    std::span<const std::uint8_t> m_bytes;
    std::string m_digest;  // SHA-256 of m_bytes
    platform::FileIdentity m_identity;  // of the temporary file
    detail::TempRecord m_record;        // its entry in the ledger of temporary files
};

// Names for writes to `targets`, each drawn in the folder its write will use
// (after shortening) and all recorded together. A target whose folder cannot
// be told (one the writer will refuse) gets none.
std::vector<std::optional<ReservedTemp>> reserve_temp_files(const std::vector<std::string>& targets);

// Steps 1 to 7. A reserved name is used for the temporary file when it lies
// in the target's folder and is still free; otherwise names are drawn (and
// recorded) one by one.
Saved<PreparedWrite> prepare_atomic_write(std::string_view target, model::OutputFormat format,
                                          std::span<const std::uint8_t> bytes,
                                          std::optional<ReservedTemp> reserved = std::nullopt);
Saved<PersistedWrite> persist_prepared_write(PreparedWrite prepared);

// Moves of several persisted writes made durable together: each of their
// folders is flushed once, then their entries in the ledger of temporary
// files are closed. Settles when it goes, if not before.
class DurableMoves {
public:
    DurableMoves() = default;
    DurableMoves(const DurableMoves&) = delete;
    DurableMoves& operator=(const DurableMoves&) = delete;
    ~DurableMoves() { settle(); }

    // Takes over the write's ledger entry (its later verification then has
    // no move left to settle).
    void add(PersistedWrite& write);
    void settle();

private:
    std::set<std::string> m_folders;
    std::vector<detail::TempRecord> m_records;
};

// Step 9, making the move durable first unless a DurableMoves took it over.
Saved<AtomicWriteOutcome> verify_persisted_write(PersistedWrite persisted);

// Whether the bytes carry the signature of the format (JPEG: FF D8 ... FF D9;
// PNG: the 8-byte signature; WebP: "RIFF" at 0 and "WEBP" at 8).
bool carries_format_signature(model::OutputFormat format, std::span<const std::uint8_t> bytes);

// For tests: called with the final path right after the file was moved into
// place and before it is read back (nullptr: none).
void set_after_persist_hook_for_testing(std::function<void(const std::string& final_path)> hook);

}  // namespace prv::saving
