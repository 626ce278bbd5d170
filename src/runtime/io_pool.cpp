/*
 * Runs blocking file operations on a lazily built thread pool while the calling thread waits. Each
 * public read or write wraps its arguments in a job and passes it to one shared helper, which
 * queues it and blocks on a future for the result. The thread count comes from the hardware tier.
 */
#include "runtime/io_pool.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <future>
#include <mutex>
#include <string>

#include "platform/file_ops.h"
#include "runtime/detail/fatal.h"
#include "util/sys_error.h"
#include "util/thread_pool.h"

namespace prv::runtime {

namespace {

std::once_flag g_build_once;
util::ThreadPool* g_pool = nullptr;  // written once under g_build_once, never freed

// Returning from call_once makes the write to g_pool visible here, so the pointer is read without
// a lock. A failed build leaves it null.
util::ThreadPool& io_pool() {
    std::call_once(g_build_once, [] {
        util::ThreadPoolOptions options;
        options.threads = io_pool_thread_count(hardware_profile());
        options.thread_name = [](std::size_t index) { return "prv-io-" + std::to_string(index); };
        auto built = util::ThreadPool::create(std::move(options));
        if (built) g_pool = built->release();  // lives until the process ends
    });
    if (g_pool == nullptr) detail::fatal("failed to build blocking I/O pool");
    return *g_pool;
}

// Must not run on a pool thread: with one thread (tier low) the job would wait behind its own
// caller.
template <typename T>
Result<T> submit_and_wait(std::function<Result<T>()> job, const char* disconnected) {
    auto reply = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> answer = reply->get_future();
    const bool queued = io_pool().submit([reply, job = std::move(job)]() mutable {
        // The reply is sent from here; an escaping exception would leave the
        // promise broken, which the submitter treats as a lost worker. A file
        // too large to hold in memory is an ordinary failure, not a lost worker.
        try {
            reply->set_value(job());
        } catch (const std::bad_alloc&) {
            // Gives running out of memory the same error form as a failed system call.
            reply->set_value(fail(util::os_error(ENOMEM)));
        }
    });
    if (!queued) detail::fatal(disconnected);
    try {
        return answer.get();
    } catch (const std::future_error&) {
        detail::fatal(disconnected);
    }
}

}  // namespace

void start_io_pool() { io_pool(); }

std::size_t io_pool_thread_count(const HardwareProfile& profile) {
    switch (profile.tier) {
        case HardwareTier::low: return 1;
        case HardwareTier::mid: return 2;
        case HardwareTier::high: {
            // 7 processors give 7 / 2 = 3 threads; 16 are clamped to 8 and give 4.
            const std::uint64_t cores = std::clamp<std::uint64_t>(profile.cpu_cores, 2, 8);
            return static_cast<std::size_t>(cores / 2);
        }
    }
    // Reached only if the tier holds a value outside the enumerators.
    return 1;
}


Result<std::vector<std::uint8_t>> io_pool_read(const std::filesystem::path& path) {
    return submit_and_wait<std::vector<std::uint8_t>>(
        [owned = path.native()]() { return platform::read_whole_file(owned); },
        "blocking I/O pool read worker disconnected");
}

Result<std::vector<std::uint8_t>> io_pool_read(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return submit_and_wait<std::vector<std::uint8_t>>(
        [owned = path.native(), max_bytes]() { return platform::read_file_at_most(owned, max_bytes); },
        "blocking I/O pool read worker disconnected");
}

Result<std::vector<std::uint8_t>> io_pool_read_open_file(int fd, std::uint64_t max_bytes) {
    // Only the descriptor number is captured, not a duplicate, so the job reads through the
    // caller's open file.
    return submit_and_wait<std::vector<std::uint8_t>>(
        [fd, max_bytes]() { return platform::read_open_file_at_most(fd, max_bytes); },
        "blocking I/O pool read worker disconnected");
}

Result<void> io_pool_write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The bytes are copied on the calling thread before queueing, so the data is in memory twice
    // during the write.
    return submit_and_wait<void>(
        [owned = path.native(), data = std::vector<std::uint8_t>(bytes.begin(), bytes.end())]() {
            return platform::write_whole_file(owned, data);
        },
        "blocking I/O pool write worker disconnected");
}

}  // namespace prv::runtime
