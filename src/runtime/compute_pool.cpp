#include "runtime/compute_pool.h"

#include <utility>

#include "platform/threads.h"
#include "runtime/io_pool.h"
#include "util/thread_pool.h"

namespace prv::runtime {

namespace {
util::ThreadPool* g_compute_pool = nullptr;  // set once by start-up; lives until the process ends
}  // namespace

void start_compute_pool(std::size_t threads) {
    if (g_compute_pool != nullptr) return;
    // The workers below run below normal priority and read files through
    // the I/O pool; built first by one of them, the I/O threads would
    // inherit that priority.
    start_io_pool();
    util::ThreadPoolOptions options;
    options.threads = threads;
    options.on_start = [](std::size_t) { platform::set_current_thread_below_normal_priority(); };
    auto pool = util::ThreadPool::create(std::move(options));
    // Without the pool the batch drivers fall back to their own thread; the
    // start goes on.
    if (pool) g_compute_pool = pool->release();
}

util::ThreadPool* compute_pool() { return g_compute_pool; }

}  // namespace prv::runtime
