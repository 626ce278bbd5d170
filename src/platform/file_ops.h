#pragma once
// The file-operations seam: every writer that must survive failures (the
// settings store, the shared file helpers, the atomic writers) reaches the
// file system through these calls, so that tests can make any one of them
// fail with a chosen errno value (permission errors cannot be provoked with
// chmod when the tests run as root).
// Thread safety: every function may be called from any thread; fault
// injection is process-wide and guarded by its own lock.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace prv::platform {

// The operations the seam can make fail.
enum class FileOp { open, read, write, fsync, rename, rename_noreplace, link, unlink, stat, lstat, close, mkdir };

// The raw calls: the same contract as the POSIX call of the same name
// (-1 and errno on failure), except that an armed fault makes them fail
// before the system is asked. Paths are passed as NUL-terminated texts.
int op_open(const char* path, int flags, mode_t mode = 0666);
ssize_t op_read(int fd, void* buffer, std::size_t size);
ssize_t op_write(int fd, const void* data, std::size_t size);
int op_fsync(int fd);
int op_close(int fd);
int op_rename(const char* from, const char* to);
// Renames `from` to `to` only when `to` does not exist (renameat2 with
// RENAME_NOREPLACE, falling back to link + unlink where the file system
// lacks it). Fails with EEXIST when `to` is taken.
int op_rename_noreplace(const char* from, const char* to);
int op_link(const char* from, const char* to);
int op_unlink(const char* path);
int op_stat(const char* path, struct stat* out);
int op_lstat(const char* path, struct stat* out);
// pread(2), failing as FileOp::read.
ssize_t op_pread(int fd, void* buffer, std::size_t size, std::uint64_t offset);
// openat(2) and fstatat(2) inside an open folder, failing as FileOp::open
// and as FileOp::lstat (with AT_SYMLINK_NOFOLLOW) or FileOp::stat; a fault's
// `path_contains` is matched against `name`.
int op_openat(int dir_fd, const char* name, int flags, mode_t mode = 0);
int op_fstatat(int dir_fd, const char* name, struct stat* out, int flags);
// unlinkat(2) inside an open folder, failing as FileOp::unlink; a fault's
// `path_contains` is matched against `name`.
int op_unlinkat(int dir_fd, const char* name, int flags = 0);
int op_mkdir(const char* path, mode_t mode = 0777);

// Which file an entry or a descriptor is, whatever its name: two stats of
// the same file give the same identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
inline FileIdentity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Higher-level helpers built on the calls above. Every error is
// prv::Error{system_error_text(errno), errno}: "<message> (os error N)".

// Reads the whole file (following links).
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);
// Reads the file from its start but never more than `max_bytes` bytes: a
// longer file (one that grew since it was opened included) answers its first
// `max_bytes` bytes. The buffer is sized from the file's length (plus one
// byte, to notice growth), capped at `max_bytes`, and grows only while the
// file keeps growing.
Result<std::vector<std::uint8_t>> read_file_at_most(const std::string& path, std::uint64_t max_bytes);

// A regular file open for reading, with its size when it was opened. Owns
// its descriptor and closes it when it goes away.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ReadOnlyFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int fd() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Gives up the descriptor without closing it.
    int release() { m_size = 0; return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};
// Opens the path for reading without following a link at its end and without
// waiting on the open, then checks with fstat that it is a regular file, so
// that a FIFO or device standing where a file was expected can never hold
// the caller. Errors: the system's text (a link at the end: "Too many levels
// of symbolic links (os error 40)"); anything but a regular file: "Not a
// regular file" with kind EINVAL.
Result<ReadOnlyFile> open_regular_file(const std::string& path);
// The same for `name` inside the open folder `dir_fd`.
Result<ReadOnlyFile> open_regular_file_at(int dir_fd, const std::string& name);
// Reads up to `out.size()` bytes from `offset`, retrying interrupted and
// short reads until `out` is full or the file ends; answers the count read.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out);
// read_file_at_most for a file already open: reads from its start (whatever
// the descriptor's offset) but never more than `max_bytes` bytes. The
// descriptor stays the caller's.
Result<std::vector<std::uint8_t>> read_open_file_at_most(int fd, std::uint64_t max_bytes);
// Creates the folder and every missing folder above it (mode 0777 before
// the umask); an existing folder is fine, an existing file in the way is
// not ("File exists (os error 17)"). Errors: the system's text, errno as
// `kind`. An empty path is the current folder and succeeds.
Result<void> create_folder_chain(const std::string& path);
// Writes all of `bytes` to an already open descriptor, retrying writes the
// system interrupted or cut short.
Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);
// Opens (creating or truncating) and writes the whole file; no fsync.
Result<void> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);
// Replaces `path` with `bytes` in one step: a fresh ".pravolin_XXXXXX.tmp"
// beside it (never an existing file), written, given `exact_mode` when one
// is set (else 0666 less the umask), flushed to the disk, renamed over
// `path`, and the folder flushed. On failure the temporary file is removed
// and `path` is untouched.
Result<void> replace_file(const std::string& path, std::span<const std::uint8_t> bytes,
                          std::optional<mode_t> exact_mode = std::nullopt);

// A file created new for writing: its path text and open descriptor, which
// the caller owns (close it, and remove the file when it is not kept).
struct TempFile {
    std::string path;
    int fd = -1;
};
// Creates a new file in `folder` named `prefix`, six characters drawn at
// random from A-Z, a-z and 0-9, then `suffix` (O_CREAT|O_EXCL, mode 0666
// before the umask, so never an existing file), drawing a new name while the
// drawn one is taken. Errors carry errno as `kind` and the text
// "<system text> at path \"<temporary file>\""; when no free name is found
// the text is "too many temporary files exist at path \"<folder>\"" (kind
// EEXIST).
Result<TempFile> create_temp_file(const std::string& folder, std::string_view prefix, std::string_view suffix);

// Appends " at path " and the path in double quotes (backslashes and quotes
// escaped) to a system error text, as the temporary-file errors read.
std::string at_path(std::string_view text, std::string_view path);

// Test support: arms a fault. The next `skip` calls of `op` whose path (for
// calls on descriptors: the path they were opened with is not known, so
// `path_contains` must be empty) contains `path_contains` run normally,
// then `times` calls fail with `error` (times < 0: every later call).
struct InjectedFault {
    FileOp op = FileOp::open;
    int error = 0;
    std::string path_contains;
    int skip = 0;
    int times = 1;
};
void inject_fault(InjectedFault fault);
// Disarms every fault.
void clear_faults();

// Arms a fault for the lifetime of the object, then clears every fault.
class ScopedFault {
public:
    explicit ScopedFault(InjectedFault fault) { inject_fault(std::move(fault)); }
    ~ScopedFault() { clear_faults(); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
};

}  // namespace prv::platform
