/*
 * Puts a fault check in front of the POSIX file calls and builds the larger jobs on top: bounded
 * reads, folder creation, temporary files and replacing a file in one step. A helper calls an op_
 * function, which asks the table of armed faults first and only then the system. At that level
 * failure is -1 with errno; the helpers turn it into a Result, so errno has to be read before
 * another call can overwrite it. The fault table and its armed flag are the only state shared
 * between calls, and a few direct fstat, fchmod and folder-flush calls bypass them.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include "util/debug_quote.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/uuid.h"

namespace prv::platform {

namespace {

struct FaultTable {
    std::mutex mutex;
    std::vector<InjectedFault> faults;  // guarded by mutex
};

// Built on first use, which the language makes thread-safe, so a fault can be armed before this
// file's other globals matter.
FaultTable& fault_table() {
    static FaultTable table;
    return table;
}

// Set while any fault is armed, so that normal runs skip the lock.
std::atomic<bool> g_faults_armed{false};

// Answers the errno to fail with, or 0 to go ahead.
int armed_fault(FileOp op, const char* path) {
    // A hint only: the table is still read under the lock. The flag stays set when every fault is
    // used up, until clear_faults().
    if (!g_faults_armed.load(std::memory_order_acquire)) return 0;
    FaultTable& table = fault_table();
    std::lock_guard lock(table.mutex);
    // Faults are tried in the order they were armed, and the first one ready to fire decides. One
    // that is still skipping lets the search go on, so a single call can use up a skip in several
    // faults.
    for (InjectedFault& fault : table.faults) {
        if (fault.op != op || fault.times == 0) continue;
        if (!fault.path_contains.empty()) {
            // Calls on descriptors pass no path, so a fault with a path filter never matches them.
            if (path == nullptr || std::string_view(path).find(fault.path_contains) == std::string_view::npos) continue;
        }
        if (fault.skip > 0) {
            // With skip 2 and times 1, two matching calls pass, the third fails, and later ones
            // find times at 0.
            --fault.skip;
            continue;
        }
        // A negative count is left alone and so never runs out. The error must not be 0, which
        // callers read as "go ahead".
        if (fault.times > 0) --fault.times;
        return fault.error;
    }
    return 0;
}

// Returns from the function that uses it, so it fits only functions that report failure as -1 with
// errno.
#define PRV_FAULT_CHECK(op, path)                   \
    do {                                            \
        if (const int injected = armed_fault(op, path)) { \
            errno = injected;                       \
            return -1;                              \
        }                                           \
    } while (false)

// Reads from the start of an open file, never more than `max_bytes` bytes:
// the buffer is sized from the file's length (plus one byte, to notice
// growth), capped at `max_bytes`, and grows only while the file keeps
// growing. `read_some(at, size, offset)` answers like read(2).
template <typename ReadSome>
Result<std::vector<std::uint8_t>> read_bounded(int fd, std::uint64_t max_bytes, ReadSome read_some) {
    // Stays 0 for pipes and for files that report no length; their buffer starts at one byte and
    // grows in the loop.
    std::uint64_t expected = 0;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        expected = static_cast<std::uint64_t>(info.st_size);
    }
    // A 10-byte file gets 11 bytes: the first read can fill 10, and the next has one byte free in
    // which to see the end without growing. With `max_bytes` 0 the buffer is empty and nothing is
    // read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(expected + 1, max_bytes)));
    std::size_t used = 0;
    while (used < max_bytes) {
        // Growing before the read keeps the requested size above 0; a read of size 0 would answer
        // 0 and pass for the end of the file. A full 1-byte buffer grows to 65536, a full
        // 100000-byte one to 200000, unless the cap is lower.
        if (used == bytes.size()) {
            const std::uint64_t grown = std::max<std::uint64_t>(bytes.size() * 2, 65536);
            bytes.resize(static_cast<std::size_t>(std::min(grown, max_bytes)));
        }
        const ssize_t n = read_some(bytes.data() + used, bytes.size() - used, used);
        if (n < 0) return fail(util::os_error(errno));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

int op_open(const char* path, int flags, mode_t mode) {
    PRV_FAULT_CHECK(FileOp::open, path);
    int fd = 0;
    do {
        // Close-on-exec is added for every caller, so the descriptor does not leak into programs
        // the process starts.
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t op_read(int fd, void* buffer, std::size_t size) {
    PRV_FAULT_CHECK(FileOp::read, nullptr);
    ssize_t n = 0;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Unlike op_read, this does not retry EINTR; write_all does so itself.
ssize_t op_write(int fd, const void* data, std::size_t size) {
    PRV_FAULT_CHECK(FileOp::write, nullptr);
    return ::write(fd, data, size);
}

int op_fsync(int fd) {
    PRV_FAULT_CHECK(FileOp::fsync, nullptr);
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

int op_close(int fd) {
    // The shared macro would return before the close and leak the descriptor, so the check is
    // written out here.
    if (const int injected = armed_fault(FileOp::close, nullptr)) {
        // The descriptor is released either way, as close(2) does.
        ::close(fd);
        // Set after the real close, which may change errno itself.
        errno = injected;
        return -1;
    }
    // Not retried on EINTR: Linux has already released the number, and a second close could hit a
    // descriptor another thread has just opened.
    return ::close(fd);
}

int op_rename(const char* from, const char* to) {
    PRV_FAULT_CHECK(FileOp::rename, to);
    return ::rename(from, to);
}

int op_rename_noreplace(const char* from, const char* to) {
    PRV_FAULT_CHECK(FileOp::rename_noreplace, to);
    const long rc = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc == 0) return 0;
    // Only these two codes lead to the fallback; others, such as EEXIST, are the final answer.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without renameat2 flags: a hard link also refuses an
    // existing target, and removing the old name completes the move.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

int op_link(const char* from, const char* to) {
    PRV_FAULT_CHECK(FileOp::link, to);
    return ::link(from, to);
}

int op_unlink(const char* path) {
    PRV_FAULT_CHECK(FileOp::unlink, path);
    return ::unlink(path);
}

int op_stat(const char* path, struct stat* out) {
    PRV_FAULT_CHECK(FileOp::stat, path);
    return ::stat(path, out);
}

int op_lstat(const char* path, struct stat* out) {
    PRV_FAULT_CHECK(FileOp::lstat, path);
    return ::lstat(path, out);
}

ssize_t op_pread(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    PRV_FAULT_CHECK(FileOp::read, nullptr);
    ssize_t n = 0;
    do {
        // Leaves the descriptor's own position where it was.
        n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int op_openat(int dir_fd, const char* name, int flags, mode_t mode) {
    PRV_FAULT_CHECK(FileOp::open, name);
    int fd = 0;
    do {
        fd = ::openat(dir_fd, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int op_fstatat(int dir_fd, const char* name, struct stat* out, int flags) {
    PRV_FAULT_CHECK((flags & AT_SYMLINK_NOFOLLOW) != 0 ? FileOp::lstat : FileOp::stat, name);
    return ::fstatat(dir_fd, name, out, flags);
}

int op_unlinkat(int dir_fd, const char* name, int flags) {
    PRV_FAULT_CHECK(FileOp::unlink, name);
    return ::unlinkat(dir_fd, name, flags);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    return read_file_at_most(path, std::numeric_limits<std::uint64_t>::max());
}

int op_mkdir(const char* path, mode_t mode) {
    PRV_FAULT_CHECK(FileOp::mkdir, path);
    return ::mkdir(path, mode);
}

// The error value is built inside read_bounded, before the close, so closing cannot disturb the
// errno it reports.
Result<std::vector<std::uint8_t>> read_file_at_most(const std::string& path, std::uint64_t max_bytes) {
    const int fd = op_open(path.c_str(), O_RDONLY);
    if (fd < 0) return fail(util::os_error(errno));
    // Sequential reads, so that files without positions (pipes, some
    // kernel files) read too.
    auto bytes = read_bounded(fd, max_bytes,
                              [fd](std::uint8_t* at, std::size_t size, std::uint64_t) { return op_read(fd, at, size); });
    op_close(fd);
    return bytes;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_fd >= 0) op_close(m_fd);
}

// The source is left with -1, so just one object closes the descriptor.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // Without this test a self-move would close the descriptor the object is about to keep.
    if (this != &other) {
        if (m_fd >= 0) op_close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

namespace {

// Checks a descriptor just opened for reading, and owns it from here.
Result<ReadOnlyFile> regular_file_from(int fd) {
    if (fd < 0) return fail(util::os_error(errno));
    ReadOnlyFile file(fd, 0);  // closes the descriptor on the failures below
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(util::os_error(errno));
    if (!S_ISREG(info.st_mode)) return fail(Error{"Not a regular file", EINVAL});
    // release() leaves -1 in the local object, whose destructor then closes nothing.
    return ReadOnlyFile(file.release(), static_cast<std::uint64_t>(info.st_size));
}

// O_NONBLOCK keeps the open of a FIFO without a writer from waiting, and O_NOCTTY keeps a terminal
// from becoming the controlling one.
constexpr int k_read_only_flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;

}  // namespace

Result<ReadOnlyFile> open_regular_file(const std::string& path) {
    return regular_file_from(op_open(path.c_str(), k_read_only_flags));
}

Result<ReadOnlyFile> open_regular_file_at(int dir_fd, const std::string& name) {
    return regular_file_from(op_openat(dir_fd, name.c_str(), k_read_only_flags));
}

// A count below out.size() means the file ended: 8 bytes asked at offset 6 of a 10-byte file gives
// 4, then 0, and answers 4. An error after a partial read drops the count.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t used = 0;
    while (used < out.size()) {
        const ssize_t n = op_pread(fd, out.data() + used, out.size() - used, offset + used);
        if (n < 0) return fail(util::os_error(errno));
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    return used;
}

// Needs a descriptor with positions, since pread fails on pipes; read_file_at_most covers those.
Result<std::vector<std::uint8_t>> read_open_file_at_most(int fd, std::uint64_t max_bytes) {
    return read_bounded(fd, max_bytes, [fd](std::uint8_t* at, std::size_t size, std::uint64_t offset) {
        return op_pread(fd, at, size, offset);
    });
}

Result<void> create_folder_chain(const std::string& path) {
    if (path.empty()) return {};
    struct stat info {};
    // Ends the recursion at the nearest folder that exists. For /a/b/c with only /a present, the
    // calls go up to /a, then make /a/b and /a/b/c on the way back.
    if (op_stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    if (const auto parent = util::path_parent(path); parent && *parent != path) {
        if (auto made = create_folder_chain(std::string(*parent)); !made) return made;
    }
    if (op_mkdir(path.c_str()) == 0) return {};
    // Kept because the stat below may overwrite errno, and the mkdir failure is the one to report.
    const int error = errno;
    // Someone else may have made it meanwhile.
    if (op_stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(util::os_error(error));
}

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = op_write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(util::os_error(errno));
        }
        // No progress and no error would otherwise loop for ever.
        if (n == 0) return fail(util::os_error(EIO));
        // If 6 of 10 bytes are taken, the next call offers the remaining 4.
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The old content is gone as soon as the open succeeds, so a failed write leaves a partial file;
// replace_file avoids that.
Result<void> write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes) {
    const int fd = op_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return fail(util::os_error(errno));
    auto written = write_all(fd, bytes);
    if (!written) {
        op_close(fd);
        return written;
    }
    // Some file systems report a delayed write error only at close, so its result counts here.
    if (op_close(fd) != 0) return fail(util::os_error(errno));
    return {};
}

std::string at_path(std::string_view text, std::string_view path) {
    return std::string(text) + " at path " + util::debug_quote(path);
}

Result<TempFile> create_temp_file(const std::string& folder, std::string_view prefix, std::string_view suffix) {
    // 62^6 names: a clash is rare, and the bound only stops a folder that
    // answers "exists" to everything.
    constexpr int k_attempts = 65536;
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        std::string name(prefix);
        name += util::random_alphanumeric(6);
        name += suffix;
        std::string path = util::path_join(folder, name);
        // O_EXCL makes the test for a free name and the creation one step, so two processes cannot
        // get the same file.
        const int fd = op_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) return TempFile{std::move(path), fd};
        const int error = errno;
        if (error != EEXIST) return fail(Error(at_path(util::system_error_text(error), path), error));
    }
    return fail(Error(at_path("too many temporary files exist", folder), EEXIST));
}

void inject_fault(InjectedFault fault) {
    FaultTable& table = fault_table();
    std::lock_guard lock(table.mutex);
    table.faults.push_back(std::move(fault));
    // Set after the fault is in the table, so a thread that sees the flag also finds the fault.
    g_faults_armed.store(true, std::memory_order_release);
}

void clear_faults() {
    FaultTable& table = fault_table();
    std::lock_guard lock(table.mutex);
    table.faults.clear();
    g_faults_armed.store(false, std::memory_order_release);
}

Result<void> replace_file(const std::string& path, std::span<const std::uint8_t> bytes,
                          std::optional<mode_t> exact_mode) {
    const std::filesystem::path target(path);
    // The temporary file must share the target's folder, because rename cannot cross file systems.
    // A bare file name has no parent and uses the current folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (folder / (".pravolin_" + util::random_alphanumeric(6) + ".tmp")).string();
        fd = op_open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exact_mode.value_or(0666));
        // Only a taken name is worth another draw; other errors would repeat.
        if (fd < 0 && errno != EEXIST) return fail(util::os_error(errno));
    }
    if (fd < 0) return fail(util::os_error(EEXIST));
    // Holds the first failure. Later steps run only while it is 0, except the close, which must
    // happen regardless.
    int error = 0;
    if (auto written = write_all(fd, bytes); !written) error = written.error().kind;
    // The creation mode passed the umask; an exact mode (an executable's)
    // must not.
    if (error == 0 && exact_mode && ::fchmod(fd, *exact_mode) != 0) error = errno;
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete content.
    if (error == 0 && op_fsync(fd) != 0) error = errno;
    if (op_close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && op_rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        op_unlink(temp.c_str());
        return fail(util::os_error(error));
    }
    // The rename itself survives a power cut only once the folder is flushed.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    // By now the new content is in place, so the outcome of the folder flush does not alter the
    // answer.
    return {};
}

}  // namespace prv::platform
