#pragma once
// The blocking I/O pool: whole-file reads and writes run on a few dedicated
// threads ("prv-io-0", "prv-io-1", ...) so that at most that many file
// operations run at once, however many threads want them. The caller's
// thread sleeps until its job answers.
// Thread safety: every call may be made from any thread except the pool's
// own; the pool is built by the first call (concurrent first callers wait
// for the one build) and lives until the process ends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "runtime/hardware_profile.h"
#include "util/result.h"

namespace prv::runtime {

// Reads the whole file. On failure the Error carries the system's text
// ("No such file or directory (os error 2)") and `kind` holds the errno
// value, unchanged.
Result<std::vector<std::uint8_t>> io_pool_read(const std::filesystem::path& path);

// Reads the file from its start but never more than `max_bytes` bytes: a
// longer file (one that grew since the caller checked its size included)
// answers its first `max_bytes` bytes, so a caller that asks for one byte
// more than it accepts sees the excess without reading the rest. The buffer
// is sized from the file's length, capped at `max_bytes`. Errors as for the
// whole-file read.
Result<std::vector<std::uint8_t>> io_pool_read(const std::filesystem::path& path, std::uint64_t max_bytes);

// The bounded read for a file the caller has already opened (and checked):
// from its start, never more than `max_bytes` bytes. The descriptor stays
// the caller's, who keeps it open until this answers. Errors as above.
Result<std::vector<std::uint8_t>> io_pool_read_open_file(int fd, std::uint64_t max_bytes);

// Creates or truncates the file and writes all of `bytes` (no fsync, no
// temporary file, no folder created). The job works on copies of both
// arguments. Errors as for io_pool_read; a failure after the open leaves
// the file truncated or partly written.
Result<void> io_pool_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Builds the pool now unless it exists. A thread created on Linux inherits
// its creator's priority, so a job that is about to lower its own thread
// calls this first: the pool's threads must not be built below normal.
// start_compute_pool calls it before it starts its below-normal workers.
void start_io_pool();

// The pool's thread count for a profile: 1 (low), 2 (mid), and for high
// min(max(cores, 2), 8) / 2.
std::size_t io_pool_thread_count(const HardwareProfile& profile);

}  // namespace prv::runtime
